/*
 * Runs the local test server as a child Python process and talks to it over its standard streams,
 * one compact JSON object per line each way. The constructor reads the server's first line, which
 * gives the ports and the CA file; every later call writes one command line and reads back exactly
 * one reply line. The destructor asks the server to quit. Two free helpers sit beside it: one
 * mounts a small tmpfs in a private mount namespace, and one runs the event loop until a condition
 * holds.
 */
#include "support/Rig.h"

#include "support/TestSupport.h"

#include "core/NetworkTestHooks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <sched.h>
#include <sys/mount.h>

namespace ovtest {

namespace {

// Waits for a whole line on stdout and parses it. It returns an empty object when the deadline
// passes or the process stops first, so an error shows up as missing keys rather than as a hang.
QJsonObject readReply(QProcess &p, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!p.canReadLine()) {
        if (deadline.hasExpired() || p.state() != QProcess::Running)
            return {};
        // The wait is never shorter than 1 ms, so the loop blocks on the pipe instead of spinning
        // with zero timeouts.
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QJsonDocument::fromJson(p.readLine()).object();
}

} // namespace

// Header names match without regard to case, and the first match wins; a missing header gives an
// empty array.
QByteArray Rig::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

Rig::Rig(const QString &root, const QStringList &names) : Rig(root, names, QString(), 0) {}

// If no hello line comes within kHangMs, both ports stay 0, so isRunning() is false and the
// server's stderr is logged.
Rig::Rig(const QString &root, const QStringList &names, const QString &address, int httpPort)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    // The system's Python: the test's private HOME hides any per-user one.
    const QString python = ovtest::python();
    QStringList args{sourceDir() + "/tests/rig/rig_server.py", "--root", root, "--names", names.join(',')};
    if (!address.isEmpty())
        args << "--address" << address << "--http-port" << QString::number(httpPort);
    inOwnProcessGroup(m_process);
    m_process.start(python, args);
    m_process.waitForStarted(kHangMs);
    // The hello is the server's first line and must be read before any command, or the first
    // command would read it as its reply.
    const QJsonObject hello = readReply(m_process, kHangMs);
    m_httpPort = hello.value("http_port").toInt();
    m_httpsPort = hello.value("https_port").toInt();
    m_caFile = hello.value("ca_cert").toString();
    if (!isRunning())
        qWarning("rig server did not start: %s", m_process.readAllStandardError().constData());
}

Rig::~Rig()
{
    if (m_process.state() == QProcess::Running) {
        // Closing the write channel also gives the server end-of-file after the quit command.
        m_process.write("{\"cmd\":\"quit\"}\n");
        m_process.closeWriteChannel();
        // If the server has not exited within 5 s, its process group is ended instead.
        if (!m_process.waitForFinished(5000))
            endProcessGroup(m_process);
    }
}

QString Rig::url(const QString &path, bool tls) const
{
    return QString("%1://127.0.0.1:%2%3").arg(tls ? "https" : "http").arg(tls ? m_httpsPort : m_httpPort).arg(path);
}

bool Rig::routeHost(const std::string &host, bool tls)
{
    // The host is mapped whether or not the CA can be trusted; only the CA result is returned.
    CNetworkTestHooks::mapHostToLoopback(host, tls ? m_httpsPort : m_httpPort);
    return CNetworkTestHooks::trustCaFile(m_caFile.toStdString());
}

// It returns an empty object when the server is not running or gives no reply in time, so each
// wrapper's value("ok").toBool() is then false.
QJsonObject Rig::command(const QJsonObject &cmd)
{
    if (m_process.state() != QProcess::Running)
        return {};
    m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + "\n");
    m_process.waitForBytesWritten(5000);
    return readReply(m_process, kHangMs);
}

bool Rig::fault(const QJsonObject &rule)
{
    QJsonObject cmd = rule;
    // This overwrites any "cmd" key that the rule carries.
    cmd["cmd"] = "fault";
    return command(cmd).value("ok").toBool();
}

bool Rig::release(const QString &name)
{
    return command({{"cmd", "release"}, {"name", name}}).value("ok").toBool();
}

bool Rig::addVirtual(const QString &path, qint64 size, bool sliced)
{
    // The size goes out as a double, the only JSON number type, and so stays exact up to 2^53
    // bytes.
    return command({{"cmd", "virtual"}, {"path", path}, {"size", double(size)}, {"sliced", sliced}})
        .value("ok")
        .toBool();
}

QList<Rig::Request> Rig::requests()
{
    QList<Request> out;
    const QJsonArray list = command({{"cmd", "requests"}}).value("requests").toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        Request r;
        r.method = o.value("method").toString();
        r.path = o.value("path").toString();
        // Each header arrives as a [name, value] array, and the body arrives as base64.
        for (const QJsonValue &h : o.value("headers").toArray())
            r.headers.append({h.toArray().at(0).toString().toUtf8(), h.toArray().at(1).toString().toUtf8()});
        r.body = QByteArray::fromBase64(o.value("body").toString().toLatin1());
        r.tls = o.value("tls").toBool();
        r.directions = o.value("directions").toObject();
        out.append(r);
    }
    return out;
}

qint64 Rig::bytesSent(const QString &path)
{
    return qint64(command({{"cmd", "sent"}, {"path", path}}).value("bytes").toDouble());
}

void Rig::clear()
{
    command({{"cmd", "clear"}});
}

bool mountSmallTmpfs(const QString &folder, qint64 bytes)
{
    // Being static, the unshare and the switch to private propagation run once per process, and
    // the result is kept. Private propagation keeps later mounts from reaching the parent
    // namespace.
    static bool privateNamespace = unshare(CLONE_NEWNS) == 0
                                   && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!privateNamespace)
        return false;
    // For example, a size of 1048576 bytes gives the option "size=1048576".
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // As QTest::qWait does: objects given to deleteLater() go now, since
        // no event loop that runs afterwards would ever delete them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The short sleep keeps the loop from spinning at full speed when no events are waiting.
        QThread::msleep(1);
    }
    return true;
}

} // namespace ovtest
