#pragma once
// The C++ side of the local test server (tests/rig/rig_server.py): starts it
// on free ports of 127.0.0.1 serving a fixture folder, tells it what to do and
// reads back what it was asked. One server per Rig object; it stops with it.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include "support/TestSupport.h"

#include <functional>
#include <string>

namespace ovtest {

class Rig
{
public:
    struct Request
    {
        QString method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool tls = false;
        // What the emulated directions service read from the body: "mode"
        // and "points" ([longitude, latitude] pairs), or "error".
        QJsonObject directions;
        QByteArray header(const QByteArray &name) const;
    };

    // `names`: extra DNS names the server's certificate is made for.
    explicit Rig(const QString &root, const QStringList &names = {});
    // The HTTP server on `address` (a loopback address) and `httpPort`.
    Rig(const QString &root, const QStringList &names, const QString &address, int httpPort);
    ~Rig();
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    bool isRunning() const { return m_httpPort > 0; }
    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    QString caFile() const { return m_caFile; }
    QString url(const QString &path, bool tls = false) const;
    // Sends the program's requests for `host` here (the HTTPS port when
    // `tls`, else the HTTP port) and trusts the test CA, so that TLS host
    // checks stay real; false when the CA cannot be trusted.
    bool routeHost(const std::string &host, bool tls = true);

    // A fault rule (see rig_server.py: path, status, ignore_range,
    // bad_content_range, short_body, no_content_length, stall, trickle, drop,
    // drop_after, tamper, hold, method, range_start, range, count).
    bool fault(const QJsonObject &rule);
    // Lets the requests held by rules with {"hold": name} go on; clear()
    // releases every hold.
    bool release(const QString &name);
    // A file of `size` bytes computed from the offset (virtualByte); sliced:
    // served as 2 GiB slices "path", "path.1", ...
    bool addVirtual(const QString &path, qint64 size, bool sliced);
    QList<Request> requests();
    // Body bytes the server has written for `path` (all requests) since the
    // last clear().
    qint64 bytesSent(const QString &path);
    void clear();
    QJsonObject command(const QJsonObject &cmd);

    static quint8 virtualByte(quint64 offset)
    {
        return quint8((offset * 7 + (offset >> 20) * 13 + (offset >> 31) * 101) & 0xFF);
    }

private:
    QProcess m_process;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    QString m_caFile;
};

// Mounts a tmpfs of `bytes` on `folder`, seen only by this thread and the
// threads it starts afterwards (a private mount namespace): a real full disk.
// False where the process may not mount (then use RLIMIT_FSIZE instead).
bool mountSmallTmpfs(const QString &folder, qint64 bytes);

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
bool waitUntil(const std::function<bool()> &done, int ms = kHangMs);

} // namespace ovtest
