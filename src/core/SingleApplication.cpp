#include "core/SingleApplication.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "ov.instance")

namespace {

constexpr char kAck = 0x06;
// A command line is far below this; anything longer is not ours.
constexpr quint32 kMaxMessage = 4u << 20;

// The user's private runtime folder. Qt checks that XDG_RUNTIME_DIR belongs to
// the user; the fallback in the temporary folder is used only when it is the
// user's own and nobody else may enter it.
QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty())
        return dir;
    dir = QDir::tempPath() + QStringLiteral("/orvanta-%1").arg(::getuid());
    QDir().mkdir(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileInfo info(dir);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid() || (info.permissions() & others)) {
        qCWarning(lcInstance) << "no private runtime folder:" << dir;
        return {};
    }
    return dir;
}

QByteArray lengthPrefixed(const QByteArray &body)
{
    QByteArray out;
    const quint32 n = quint32(body.size());
    out.append(char(n & 0xff)).append(char((n >> 8) & 0xff)).append(char((n >> 16) & 0xff)).append(char(n >> 24));
    return out + body;
}

} // namespace

QString SingleApplication::instanceKey(int argc, char **argv)
{
    QByteArray profile = "default";
    for (int i = 0; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-profile") == 0)
            profile = argv[i + 1];
    QByteArray seed = "orvanta|" + QByteArray::number(::getuid()) + "|" + profile + "|" + qgetenv("ORVANTA_INSTANCE_KEY");
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(16));
}

SingleApplication::SingleApplication(int &argc, char **argv, int timeoutMs, const QString &key)
    : QApplication(argc, argv), m_timeoutMs(timeoutMs)
{
    const QString id = key.isEmpty() ? instanceKey(argc, argv) : key;
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) {
        // Without a private folder there is no safe rendezvous: run alone.
        m_primary = true;
        return;
    }
    m_serverName = folder + QStringLiteral("/orvanta-%1.sock").arg(id);
    m_lock = std::make_unique<QLockFile>(folder + QStringLiteral("/orvanta-%1.lock").arg(id));
    m_lock->setStaleLockTime(0); // stale only when its owner is gone
    if (m_lock->tryLock(0)) {
        m_primary = true;
        startServer();
    } else if (m_lock->error() != QLockFile::LockFailedError) {
        qCWarning(lcInstance) << "cannot take the instance lock in" << folder << "- running alone";
        m_primary = true;
    }
}

SingleApplication::~SingleApplication()
{
    stopServer();
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

void SingleApplication::startServer()
{
    // The server and its sockets live on the hand-over thread: a start is
    // answered there whatever the GUI thread is doing.
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("hand-over"));
    auto *owner = new QObject;
    owner->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::started, owner, [this, owner] { listen(owner); });
    connect(m_thread.get(), &QThread::finished, owner, &QObject::deleteLater);
    m_thread->start();
    // A command line handed over once the program is ending would be
    // answered and never acted on: the server goes with the event loop, and
    // a later start says that it was not handed over.
    connect(this, &QCoreApplication::aboutToQuit, this, &SingleApplication::stopServer);
}

void SingleApplication::stopServer()
{
    if (!m_thread)
        return;
    // The server, and with it its socket file, goes as the thread ends.
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

void SingleApplication::listen(QObject *owner)
{
    QLocalServer::removeServer(m_serverName);
    auto *server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName))
        qCWarning(lcInstance) << "cannot listen on" << m_serverName << server->errorString();
    connect(server, &QLocalServer::newConnection, owner, [this, server] { acceptConnections(server); });
}

void SingleApplication::acceptConnections(QLocalServer *server)
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        const quint32 instanceId = m_nextInstanceId++;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto onData = [this, socket, buffer, instanceId] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4)
                return;
            const auto *b = reinterpret_cast<const uchar *>(buffer->constData());
            const quint32 n = b[0] | (b[1] << 8) | (b[2] << 16) | (quint32(b[3]) << 24);
            if (n > kMaxMessage) {
                qCDebug(lcInstance) << "hand-over of" << n << "bytes refused";
                buffer->clear();
                socket->abort();
                return;
            }
            if (quint32(buffer->size() - 4) < n)
                return;
            const QByteArray message = buffer->mid(4, qsizetype(n));
            buffer->clear();
            socket->write(&kAck, 1);
            socket->flush();
            if (socket->state() != QLocalSocket::ConnectedState) {
                // The sender gave up waiting and told its user so: keep to that.
                qCDebug(lcInstance) << "hand-over from a start that is gone dropped";
                return;
            }
            // Queued: the GUI thread acts on it once it is free, after the
            // hand-overs that came before it.
            QMetaObject::invokeMethod(
                this, [this, instanceId, message] { received(instanceId, message); }, Qt::QueuedConnection);
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, onData);
        if (socket->bytesAvailable() > 0)
            onData();
    }
}

void SingleApplication::received(quint32 instanceId, const QByteArray &message)
{
    m_held.emplace_back(instanceId, message);
    if (m_ready)
        deliverMessages();
}

void SingleApplication::deliverMessages()
{
    m_ready = true;
    // A receiver that runs an event loop of its own may see the next
    // hand-over arrive: it is taken by the loop below, after this one.
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_held.empty()) {
        const auto [instanceId, message] = std::move(m_held.front());
        m_held.pop_front();
        Q_EMIT receivedMessage(instanceId, message);
    }
    m_delivering = false;
}

bool SingleApplication::sendMessage(const QByteArray &message, int timeoutMs)
{
    if (m_primary)
        return false;
    QDeadlineTimer connectDeadline(std::max(timeoutMs, m_timeoutMs));
    QLocalSocket socket;
    // The first instance may hold the lock but not listen yet: retry briefly.
    for (;;) {
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(int(std::max<qint64>(1, connectDeadline.remainingTime()))))
            break;
        if (connectDeadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(lengthPrefixed(message));
    if (!socket.waitForBytesWritten(std::max(timeoutMs, 1)))
        return false;
    QDeadlineTimer ackDeadline(std::max(timeoutMs, m_timeoutMs));
    while (socket.bytesAvailable() < 1) {
        if (ackDeadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(1, ackDeadline.remainingTime()))))
            return false;
    }
    return socket.read(1) == QByteArray(1, kAck);
}

QByteArray SingleApplication::encodeArguments(const std::vector<std::string> &arguments)
{
    QByteArray out;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            out += '\n';
        for (char c : arguments[i]) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
    }
    return out;
}

std::vector<std::string> SingleApplication::decodeArguments(const QByteArray &message)
{
    std::vector<std::string> args(1);
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\n') {
            args.emplace_back();
        } else if (c == '\\' && i + 1 < message.size()) {
            const char next = message[++i];
            args.back() += next == 'n' ? '\n' : next;
        } else {
            args.back() += c;
        }
    }
    return args;
}
