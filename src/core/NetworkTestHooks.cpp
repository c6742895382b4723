#include "core/NetworkTestHooks.h"

#include "core/WebServer.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <map>

namespace {

struct Hooks
{
    QList<QSslCertificate> extraCas;
    // Keyed by lower-cased host name; `apply` lower-cases the request's host the same way.
    std::map<QString, int> loopbackPorts;
    int transferTimeoutMs = 0;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

// Open connections keep the TLS settings they were made with.
void dropOpenConnections()
{
    getGlobalNetworkAccessManager()->clearConnectionCache();
}

} // namespace

bool CNetworkTestHooks::trustCaFile(const std::string &pemPath)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(QString::fromStdString(pemPath));
    if (certs.isEmpty())
        return false;
    hooks().extraCas += certs;
    dropOpenConnections();
    return true;
}

void CNetworkTestHooks::mapHostToLoopback(const std::string &host, int port)
{
    hooks().loopbackPorts[QString::fromStdString(host).toLower()] = port;
    dropOpenConnections();
}

void CNetworkTestHooks::setTransferTimeout(int ms)
{
    // Zero or negative means the program's own limit.
    hooks().transferTimeoutMs = ms > 0 ? ms : 0;
}

void CNetworkTestHooks::clear()
{
    hooks() = Hooks();
    dropOpenConnections();
}

void CNetworkTestHooks::apply(QNetworkRequest &request)
{
    const Hooks &h = hooks();
    QUrl url = request.url();
    const auto mapped = h.loopbackPorts.find(url.host().toLower());
    if (mapped != h.loopbackPorts.end()) {
        const QString name = url.host();
        QByteArray hostHeader = QUrl::toAce(name);
        if (url.port() > 0)
            hostHeader += ':' + QByteArray::number(url.port());
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(mapped->second);
        request.setUrl(url);
        request.setRawHeader("Host", hostHeader);
        request.setPeerVerifyName(name);
    }
    if (h.transferTimeoutMs > 0)
        request.setTransferTimeout(h.transferTimeoutMs);
    if (!h.extraCas.isEmpty()) {
        QSslConfiguration conf = request.sslConfiguration();
        conf.addCaCertificates(h.extraCas);
        request.setSslConfiguration(conf);
    }
}
