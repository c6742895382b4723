/*
 * Carries one binary POST. put_data gathers the request body, Send posts it on the shared network
 * manager, and httpFinished swaps the reply into the same body buffer for get_data to read before
 * handing control to the callback. The User-Agent text is built once into a file-level string and
 * reused by every request. SendFile adds a file round trip: the file's bytes become the body, and
 * the reply is written back over the file.
 */
#include "core/WebBinaryCGI.h"

#include "core/WebServer.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string platform_with_version;

} // namespace

void CWebBinaryCGI_NB::SetWebUserAgentBrand(const char *brand)
{
    platform_with_version.clear();
    if (brand)
        platform_with_version = std::string(brand) + ".";
    // With brand "X" the text is "X.OVTA/" followed by the bundle version, the product type and
    // the product version; without a brand the "X." part is left out.
    platform_with_version += std::string("OVTA/") + kBundleResourceVersion + "-" + QSysInfo::productType().toStdString()
                             + "/" + QSysInfo::productVersion().toStdString();
}

const std::string &CWebBinaryCGI_NB::userAgent()
{
    if (platform_with_version.empty())
        SetWebUserAgentBrand(nullptr);
    return platform_with_version;
}

CWebBinaryCGI_NB::CWebBinaryCGI_NB(const char *host, const char *path, bool, bool https, int port)
{
    address.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    address.setHost(QString::fromUtf8(host ? host : ""), QUrl::DecodedMode);
    // Port 0 leaves the scheme's default port.
    if (port != 0)
        address.setPort(port);
    address.setPath(QString::fromUtf8(path ? path : ""), QUrl::DecodedMode);
    mode = Writing;
    count = 0;
    m_good = true;
}

CWebBinaryCGI_NB::~CWebBinaryCGI_NB()
{
    // Disconnected first so that the abort's finished signal does not reach httpFinished on an
    // object being destroyed. The reply itself is freed later by the event loop.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void CWebBinaryCGI_NB::put_data(const void *data, int length)
{
    if (!data || length < 0 || length > kMaxPut)
        return;
    body.append(static_cast<const char *>(data), length);
}

bool CWebBinaryCGI_NB::get_data(void *data, int length)
{
    // Compared in 64 bits so that a large length cannot overflow. For example, with 10 body bytes
    // and readPosition 8, asking for 4 bytes fails and copies nothing.
    if (length < 0 || int64_t(body.size()) - readPosition < length) {
        // A reply shorter than its fields ends the stream (sticky).
        m_good = false;
        return false;
    }
    if (length > 0)
        std::memcpy(data, body.constData() + readPosition, size_t(length));
    readPosition += length;
    return true;
}

void CWebBinaryCGI_NB::Send(std::function<void(CWebBinaryCGI_NB *, bool)> &&cb)
{
    QNetworkAccessManager *nam = getGlobalNetworkAccessManager();
    callback = std::move(cb);
    QNetworkRequest request = makeNetworkRequest(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(userAgent()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/binary"));
    if (transfer_timeout_ms > 0)
        request.setTransferTimeout(transfer_timeout_ms);
    reply = nam->post(request, body);
    connect(reply, &QNetworkReply::finished, this, &CWebBinaryCGI_NB::httpFinished);
}

void CWebBinaryCGI_NB::httpFinished()
{
    body.clear();
    mode = Reading;
    count = 0;
    m_good = true;
    if (reply) {
        ok = reply->error() == QNetworkReply::NoError;
        body = reply->readAll();
        if (!ok)
            body.append('\0');
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
    }
    // Moved out first so the callback may call Send again, which stores a new callback and reply.
    // That non-null reply then keeps this object from deleting itself below.
    const std::function<void(CWebBinaryCGI_NB *, bool)> cb = std::move(callback);
    callback = nullptr;
    if (cb)
        cb(this, ok);
    if (!reply)
        deleteLater();
}

void CWebBinaryCGI_NB::SendFile(std::string path, const std::function<void(bool)> &&done)
{
    std::vector<uint8_t> bytes;
    read_whole_file(path, bytes);
    body = QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    transfer_timeout_ms = kFileTransferTimeoutMs;
    Send([path, done](CWebBinaryCGI_NB *request, bool ok) {
        bool written = false;
        if (ok && !request->body.isEmpty()) {
            // Written beside the file first, so a failed write leaves it as it was.
            const std::string tmp = path + ".tmp";
            FILE *f = std::fopen(tmp.c_str(), "wb");
            if (f) {
                const size_t n = std::fwrite(request->body.constData(), 1, size_t(request->body.size()), f);
                // fclose is checked too, since buffered data may only fail to write there. An
                // empty reply or any failed step reports false and leaves the original file in
                // place.
                written = std::fclose(f) == 0 && n == size_t(request->body.size());
                written = written && std::rename(tmp.c_str(), path.c_str()) == 0;
                if (!written)
                    std::remove(tmp.c_str());
            }
        }
        if (done)
            done(written);
    });
}
