#pragma once
// One running instance per user and profile. The first start takes a lock
// file and listens on a local socket in the user's private runtime folder; a
// later start finds the lock held, becomes secondary and hands its arguments
// over with sendMessage(). A lock left by a crashed first instance is stale
// and taken over.
// The first instance receives and answers hand-overs on a thread of its own,
// so a start is answered however long the GUI thread is busy; each command
// line reaches the GUI thread in the order received. Everything else here is
// GUI thread only.
#include <QApplication>
#include <QByteArray>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLocalServer;
class QLockFile;
class QThread;

class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    // `key` names the instance; empty derives it from the user, the "-profile"
    // argument and the ORVANTA_INSTANCE_KEY environment variable.
    SingleApplication(int &argc, char **argv, int timeoutMs = 1000, const QString &key = {});
    ~SingleApplication() override;

    bool isPrimary() const { return m_primary; }
    bool isSecondary() const { return !m_primary; }

    // Sends `message` to the first instance and waits for its acknowledgement:
    // up to `timeoutMs` to deliver it, and up to the hand-over time-out for the
    // answer. True only when the first instance confirmed it.
    bool sendMessage(const QByteArray &message, int timeoutMs);

    QString serverName() const { return m_serverName; }

    // The hand-over text: arguments joined with "\n"; a backslash or line
    // break inside an argument is written as "\\" or "\n" so it stays one.
    static QByteArray encodeArguments(const std::vector<std::string> &arguments);
    static std::vector<std::string> decodeArguments(const QByteArray &message);

    static QString instanceKey(int argc, char **argv);

    // Hand-overs received before this call are held; from then on each is
    // emitted as receivedMessage, in the order received. Called once the
    // program has acted on its own command line.
    void deliverMessages();

Q_SIGNALS:
    void receivedMessage(quint32 instanceId, const QByteArray &message);

private:
    void startServer();
    void stopServer();
    // On the hand-over thread.
    void listen(QObject *owner);
    void acceptConnections(QLocalServer *server);
    // On the GUI thread.
    void received(quint32 instanceId, const QByteArray &message);

    int m_timeoutMs;
    bool m_primary = false;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QThread> m_thread;
    quint32 m_nextInstanceId = 1; // hand-over thread only
    std::deque<std::pair<quint32, QByteArray>> m_held;
    bool m_delivering = false;
    bool m_ready = false; // deliverMessages() was called
};
