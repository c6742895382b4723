/*
 * Provides the program's one shared QNetworkAccessManager and the CWebServer_NB client built on
 * it. A client can download a whole file through a temporary file beside the target, written in
 * chunks and synced and renamed on success (GetFile). It can ask only for a size (GetSizeOnly) or
 * copy one byte range into a caller's buffer (ReadPartialFileSlice_NB). The file and range
 * handlers release the reply before calling back, so the callback may start the next request on
 * the same client. CWebServer_NB_sliced chains range reads across numbered slice files, and the
 * GetFileProgressDlg functions run a download under a progress dialog.
 */
#include "core/WebServer.h"

#include "core/NetworkTestHooks.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcNet, "ov.core")

namespace {

QNetworkAccessManager *g_nam = nullptr;

// A download reaches its temporary file in writes of this size: the network
// layer hands the body over in pieces of 64 to 512 KiB. Far fewer calls than
// with small writes, and still cheaper for the page cache than 1 MiB ones.
constexpr size_t kWriteChunk = size_t(256) * 1024;
// Every this many bytes written, the disk is asked to start writing them
// back, so that the fsync at the end finds little left to do.
constexpr int64_t kWriteBackStep = int64_t(8) << 20;

// "bytes 100-199/5000" → first and last byte.
bool parseContentRange(const QByteArray &value, long long &first, long long &last)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    // Searches start at 6, just past "bytes ". "bytes 100-199/5000" gives dash 9 and slash 13, so
    // first is "100" and last is "199".
    const qsizetype dash = v.indexOf('-', 6);
    const qsizetype slash = v.indexOf('/', 6);
    if (dash < 0 || slash < dash)
        return false;
    bool ok1 = false, ok2 = false;
    first = v.mid(6, dash - 6).trimmed().toLongLong(&ok1);
    last = v.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&ok2);
    return ok1 && ok2 && first <= last;
}

} // namespace

QNetworkAccessManager *getGlobalNetworkAccessManager()
{
    // Created on first use and never deleted.
    if (!g_nam) {
        g_nam = new QNetworkAccessManager();
        // Requests that set no transfer time-out of their own are cancelled once 4000 ms pass with
        // no data moving.
        g_nam->setTransferTimeout(4000);
    }
    return g_nam;
}

QNetworkRequest makeNetworkRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    CNetworkTestHooks::apply(request);
    return request;
}

CWebServer_NB::CWebServer_NB(const char *host, bool, bool https, int port)
{
    SetServer(host, https, port);
}

CWebServer_NB::~CWebServer_NB()
{
    // Disconnected before the abort so the finished handlers, which use this object, do not run
    // during its destruction. discardTmpFile then closes and deletes any partial download.
    if (reply) {
        reply->disconnect(this);
        m_aborting = true;
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    discardTmpFile();
}

void CWebServer_NB::SetServer(const char *host, bool https, int port)
{
    server.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    server.setHost(QString::fromUtf8(host ? host : ""), QUrl::DecodedMode);
    if (port != 0)
        server.setPort(port);
}

QUrl CWebServer_NB::addressFor(const std::string &path) const
{
    // Any query on the server address is cleared; GetFile puts the caller's query back afterwards.
    QUrl url = server;
    url.setPath(QString::fromUtf8(path.c_str()), QUrl::DecodedMode);
    url.setQuery(QString());
    return url;
}

void CWebServer_NB::abortReply()
{
    if (!reply)
        return;
    // Set before the abort because abort can emit finished at once. The handlers then tell this
    // requested cancel apart from a time-out.
    m_aborting = true;
    reply->abort();
}

void CWebServer_NB::releaseReply()
{
    if (reply) {
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
    }
    m_aborting = false;
}

void CWebServer_NB::discardTmpFile()
{
    if (tmpFd >= 0) {
        ::close(tmpFd);
        tmpFd = -1;
        // The partial file is deleted only while it is still open; once onFileFinished has closed
        // it, that handler removes the file itself.
        std::remove((localPath + ".tmp").c_str());
    }
    m_buffered = 0;
}

// Writes the gathered body bytes; on failure errorText tells why.
bool CWebServer_NB::writeBuffered()
{
    errno = 0;
    // errno is cleared first so the reported number comes from this write.
    if (!writeAll(tmpFd, readBuffer.data(), m_buffered)) {
        errorText = stringprintf("Write error: errno %d", errno);
        return false;
    }
    m_written += int64_t(m_buffered);
    m_buffered = 0;
    // With 256 KiB chunks this starts write-back every 32 chunks. After 8 MiB, the range from 0 to
    // 8 MiB goes to the disk and the next start becomes 8 MiB.
    if (m_written - m_writeBackStart >= kWriteBackStep) {
        ::sync_file_range(tmpFd, m_writeBackStart, m_written - m_writeBackStart, SYNC_FILE_RANGE_WRITE);
        m_writeBackStart = m_written;
    }
    return true;
}

// The data is on the disk before the rename makes it the local file, so a
// crash leaves the old file or the whole new one, never a torn one.
bool CWebServer_NB::syncTmpFile()
{
    // With syncBeforeRename off, the data may still be in the page cache at the rename.
    if (syncBeforeRename && ::fsync(tmpFd) != 0) {
        errorText = stringprintf("Write error: errno %d", errno);
        return false;
    }
    return true;
}

void CWebServer_NB::GetFile(const std::string &remote, const std::string &local)
{
    localPath = local;
    errorText.clear();
    failed = false;
    const std::string tmpPath = local + ".tmp";
    // O_TRUNC drops any temporary file left by an earlier attempt; O_CLOEXEC keeps the descriptor
    // out of child processes.
    tmpFd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (tmpFd < 0) {
        errorText = "Could not open tmp file for writing: " + tmpPath;
        // -1 reports a request that never started; the finished handler uses 0 for a failed
        // transfer and 1 for success.
        callCallback(-1);
        return;
    }
    m_buffered = 0;
    m_written = 0;
    m_writeBackStart = 0;

    // "tiles/a.bin?v=2" becomes the path "tiles/a.bin" and the query "v=2"; TolerantMode accepts
    // characters that would otherwise need encoding.
    const size_t mark = remote.find('?');
    QUrl url = addressFor(remote.substr(0, mark));
    if (mark != std::string::npos)
        url.setQuery(QString::fromUtf8(remote.substr(mark + 1).c_str()), QUrl::TolerantMode);
    QNetworkRequest request = makeNetworkRequest(url);
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    reply = getGlobalNetworkAccessManager()->get(request);
    if (!reply) {
        errorText = "Request failed";
        discardTmpFile();
        callCallback(-1);
        return;
    }
    // The buffer holds one full write chunk, which onFileReadyRead fills before each write.
    readBuffer.resize(kWriteChunk);
    connect(reply, &QNetworkReply::readyRead, this, [this] { onFileReadyRead(); });
    if (progressCallback) {
        // A false return from progressCallback aborts the download. It then ends as an own abort,
        // failed with result 0 and no error text added.
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (progressCallback && !progressCallback(received, total))
                abortReply();
        });
    }
    connect(reply, &QNetworkReply::finished, this, [this] { onFileFinished(); });
}

void CWebServer_NB::onFileReadyRead()
{
    // Reads until the reply is empty and writes only when the buffer is full. A partly filled
    // buffer waits for more data or for the final flush in onFileFinished.
    while (reply && tmpFd >= 0 && reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(readBuffer.data() + m_buffered, qint64(readBuffer.size() - m_buffered));
        if (n <= 0)
            break;
        m_buffered += size_t(n);
        if (m_buffered == readBuffer.size() && !writeBuffered()) {
            // writeBuffered's errno text survives the abort, because onFileFinished adds no text
            // for its own abort.
            abortReply();
            return;
        }
    }
}

void CWebServer_NB::onFileFinished()
{
    int result = 1;
    if (reply->error() != QNetworkReply::NoError) {
        // OperationCanceledError after abortReply is the requested cancel. Other errors append
        // their text after any write error already recorded.
        const bool ownAbort = m_aborting && reply->error() == QNetworkReply::OperationCanceledError;
        if (!ownAbort) {
            // A cancellation nobody asked for is the transfer time-out.
            if (reply->error() == QNetworkReply::OperationCanceledError)
                errorText += "Transfer timed out";
            else
                errorText += reply->errorString().toStdString();
        }
        failed = true;
        result = 0;
    } else {
        // Drains bytes still waiting in the reply before they are counted.
        onFileReadyRead();
        // A connection closed early can end without an error; the body must
        // then still be as long as the server announced. (With a compressed
        // body the network layer drops the announced length.)
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const QByteArray encoding = reply->rawHeader("Content-Encoding");
        // Example: a Content-Length of 5000 with 4096 bytes received gives "The server sent 4096
        // of 5000 bytes" and fails the download.
        if (errorText.empty() && announced.isValid() && (encoding.isEmpty() || encoding == "identity") &&
            announced.toLongLong() != m_written + int64_t(m_buffered))
            errorText = stringprintf("The server sent %lld of %lld bytes",
                                     static_cast<long long>(m_written + int64_t(m_buffered)),
                                     static_cast<long long>(announced.toLongLong()));
        if (!errorText.empty()) {
            failed = true;
            result = 0;
        }
    }
    const std::string tmpPath = localPath + ".tmp";
    if (tmpFd >= 0) {
        // Only a successful transfer flushes the last partial chunk and syncs; a failed one is
        // just closed and deleted below.
        if (result == 1 && !(writeBuffered() && syncTmpFile())) {
            failed = true;
            result = 0;
        }
        errno = 0;
        // The close is checked because a write error can first appear when the file is closed.
        const bool closed = ::close(tmpFd) == 0;
        tmpFd = -1;
        m_buffered = 0;
        if (result == 1 && !closed) {
            errorText = stringprintf("Write error: errno %d", errno);
            failed = true;
            result = 0;
        }
    }
    if (result == 1) {
        // The temporary file sits beside the target, so this is a plain rename.
        if (!commit_temporary_file(tmpPath, localPath)) {
            errorText = stringprintf("Could not move the download into place: errno %d", errno);
            failed = true;
            result = 0;
        }
    }
    // Every failure removes the temporary file, so none is left beside the target.
    if (result != 1)
        std::remove(tmpPath.c_str());
    // Released before the callback so the callback can start another request on this client.
    releaseReply();
    callCallback(result);
}

void CWebServer_NB::GetSizeOnly(const std::string &remote, const std::function<void(long)> &done)
{
    errorText.clear();
    failed = false;
    QNetworkRequest request = makeNetworkRequest(addressFor(remote));
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    // A HEAD request returns only headers; the size is read from Content-Length.
    reply = getGlobalNetworkAccessManager()->head(request);
    if (!reply) {
        errorText = "Request failed";
        if (done)
            done(-1);
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, done] {
        // -1 stands for an error or for a reply without Content-Length. This request reports to
        // done, not through callCallback.
        long value = -1;
        if (reply->error() != QNetworkReply::NoError) {
            errorText = reply->errorString().toStdString();
            failed = true;
        } else {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid())
                value = long(length.toLongLong());
            else
                errorText = "Unknown size";
        }
        releaseReply();
        if (done)
            done(value);
    });
}

void CWebServer_NB::ReadPartialFileSlice_NB(const std::string &remote, long offset, int length, void *destination)
{
    dest = static_cast<char *>(destination);
    remaining = length;
    m_rangeOffset = offset;
    m_rangeLength = length;
    m_rangeMismatch = false;
    m_rangeChecked = false;
    errorText.clear();
    failed = false;
    char value[64];
    // The HTTP range end is inclusive: offset 1000 and length 500 give "bytes=1000-1499".
    std::snprintf(value, sizeof value, "bytes=%ld-%ld", offset, offset + long(length) - 1);
    rangeValue = value;
    QNetworkRequest request = makeNetworkRequest(addressFor(remote));
    request.setRawHeader("Range", rangeValue);
    reply = getGlobalNetworkAccessManager()->get(request);
    if (!reply) {
        errorText = "Request failed";
        failed = true;
        callCallback(-1);
        return;
    }
    connect(reply, &QNetworkReply::readyRead, this, [this] { onRangeReadyRead(); });
    connect(reply, &QNetworkReply::finished, this, [this] { onRangeFinished(); });
}

// Only a 206 reply for exactly the bytes asked for (or the start of them, at
// the end of the file) may be copied: a server that ignores the range would
// otherwise fill the buffer with the start of the file.
bool CWebServer_NB::rangeReplyMatches() const
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 206)
        return false;
    long long first = 0, last = 0;
    if (!parseContentRange(reply->rawHeader("Content-Range"), first, last))
        return false;
    // A shorter reply is accepted for a read past the end of the file. Asking for 1000-1499 of a
    // 1200-byte file, "bytes 1000-1199/1200" passes and the read returns 200.
    return first == m_rangeOffset && last <= (long long)m_rangeOffset + m_rangeLength - 1;
}

void CWebServer_NB::onRangeReadyRead()
{
    // An error status brings its own body, which is not ours to copy; the
    // finished notice reports the error.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 300)
        return;
    // The range is checked once, on the first data, before any byte reaches the destination.
    if (!m_rangeChecked) {
        m_rangeChecked = true;
        if (!rangeReplyMatches()) {
            m_rangeMismatch = true;
            qCDebug(lcNet) << "range reply does not match" << rangeValue << "status"
                           << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                           << reply->rawHeader("Content-Range");
            abortReply();
            return;
        }
    }
    while (reply && reply->bytesAvailable() > 0 && remaining > 0) {
        // Reads at most the bytes still wanted; anything beyond that stays unread in the reply.
        const qint64 n = reply->read(dest, remaining);
        if (n <= 0)
            break;
        dest += n;
        remaining -= int32_t(n);
    }
}

void CWebServer_NB::onRangeFinished()
{
    int result;
    if (reply->error() != QNetworkReply::NoError) {
        const bool ownAbort = m_aborting && reply->error() == QNetworkReply::OperationCanceledError;
        if (m_rangeMismatch)
            errorText = "The server did not send the byte range asked for";
        else if (!ownAbort)
            errorText = reply->error() == QNetworkReply::OperationCanceledError
                            ? std::string("Transfer timed out")
                            : reply->errorString().toStdString();
        failed = true;
        result = -1;
    } else {
        // A reply that ended without ever signalling data has not been checked yet, so it is
        // checked here.
        if (!m_rangeMismatch && !m_rangeChecked && !rangeReplyMatches()) {
            errorText = "The server did not send the byte range asked for";
            failed = true;
            result = -1;
        } else {
            onRangeReadyRead();
            // The result is the count of bytes copied, never more than the length asked for.
            result = m_rangeLength - remaining;
        }
    }
    releaseReply();
    callCallback(result);
}

void CWebServer_NB::Cancel()
{
    // Set first: the aborted request answers inside abortReply, and a caller
    // that chains another request from that answer must see the cancel.
    cancelled = true;
    abortReply();
}

void CWebServer_NB::callCallback(int result)
{
    if (!resultCallback)
        return;
    // With this flag the callback is moved out first, so it may install a new resultCallback, as
    // ReadSlices does. Without the flag the callback stays set and answers every later request
    // too.
    if (releaseCallbackBeforeCall) {
        const std::function<void(int)> callback = std::move(resultCallback);
        resultCallback = nullptr;
        callback(result);
        return;
    }
    resultCallback(result);
}

void CWebServer_NB_sliced::ReadSlices()
{
    // Data is stored in slices of 2^31 bytes. Offset 5000000000 gives slice 2, the file slicePath
    // + ".2", read at 705032704 within it. Slice 0 is slicePath itself.
    const int64_t slice = sliceOffset >> 31;
    std::string name = slicePath;
    if (slice >= 1)
        name += "." + std::to_string(slice);
    // A range that stays inside one slice is read whole. One that crosses a slice end is read only
    // up to the end of the current slice, and the callback reads the rest.
    const int32_t count = ((sliceOffset >> 31) == ((sliceOffset + sliceRemaining) >> 31))
                              ? sliceRemaining
                              : int32_t(kSliceSize - (sliceOffset & 0x7FFFFFFF));
    resultCallback = [this, count](int r) {
        // A reply of no bytes, a failure, or more bytes than asked for ends the whole read with
        // -1.
        if (r < 1 || r > count) {
            finishSlices(-1);
            return;
        }
        sliceRemaining -= r;
        sliceDone += r;
        // Only a full read with bytes still left moves on to the next slice. A short read means
        // the data ended, and the total so far is reported.
        if (sliceRemaining > 0 && r == count) {
            sliceTarget += r;
            sliceOffset += r;
            ReadSlices();
            return;
        }
        finishSlices(sliceDone);
    };
    // Each step replaces resultCallback from inside the previous one, so the callback must be
    // released before it is called.
    releaseCallbackBeforeCall = true;
    ReadPartialFileSlice_NB(name, long(sliceOffset & 0x7FFFFFFF), count, sliceTarget);
}

void CWebServer_NB_sliced::finishSlices(int result)
{
    // Moved out so the callback may start another sliced read.
    const std::function<void(int)> callback = std::move(sliceCallback);
    sliceCallback = nullptr;
    if (callback)
        callback(result);
}

CWebProgressDialogData::CWebProgressDialogData(const char *host, const std::string &remote, const std::string &local,
                                               bool https, int port, const std::function<void(bool)> &doneCallback)
    : client(host, false, https, port), done(doneCallback)
{
    // Records the counts for the dialog and aborts the download once cancelled is set.
    client.progressCallback = [this](int64_t received, int64_t total) {
        bytesDone = received;
        bytesTotal = total;
        return !cancelled;
    };
    // The result callback stays installed; ShowWebProgressDialog clears it when the dialog cannot
    // be shown.
    client.releaseCallbackBeforeCall = false;
    client.resultCallback = [this](int result) {
        errorMessage = client.errorText;
        if (done)
            done(result > 0);
        // Stored with release ordering after errorMessage, so a reader that loads finished with
        // acquire ordering also sees the message.
        finished.store(true, std::memory_order_release);
    };
    cancelAction = [this] { client.Cancel(); };
    client.GetFile(remote, local);
}

void GetFileProgressDlg(OV_HWND anchor, const char *host, const std::string &remote, const std::string &local,
                        const std::string &message, const std::function<void(bool)> &done, bool https, int port)
{
    // Without an anchor nothing starts and done is never called.
    if (!anchor)
        return;
    auto *data = new CWebProgressDialogData(host, remote, local, https, port, done);
    data->anchor = anchor;
    ShowWebProgressDialog(anchor, data, message);
}

bool ShowWebProgressDialog(OV_HWND anchor, CWebProgressDialogData *data, const std::string &message)
{
    CProgressDialogRequest request;
    request.anchor = anchor;
    request.data = data;
    request.message = message;
    // The dialog takes over data, which is deleted when the dialog is dismissed. Each dismissal
    // also removes one background-activity entry, matching the one added below.
    request.dismissed = [data](CProgressDialogData *) {
        data->deleteLater();
        if (!BackgroundActivityReasons.empty())
            BackgroundActivityReasons.pop_front();
    };
    if (!ShowProgressDialog(std::move(request))) {
        // The anchor went away in between: nobody would ever close this download.
        data->client.resultCallback = nullptr;
        data->client.Cancel();
        data->deleteLater();
        return false;
    }
    BackgroundActivityReasons.push_front(message);
    return true;
}

void GetFileProgressDlg(OV_HWND anchor, const std::string &address, const std::string &local,
                        const std::string &message, const std::function<void(bool)> &done)
{
    const QUrl url(QString::fromUtf8(address.c_str()), QUrl::TolerantMode);
    // QUrl gives -1 when there is no port, and that becomes 0, the scheme's default. Any scheme
    // containing "s", such as "https", selects HTTPS.
    const int port = url.port() > 0 ? url.port() : 0;
    const bool https = url.scheme().contains(QLatin1Char('s'));
    const std::string host = url.host(QUrl::FullyDecoded).toStdString();
    const std::string path = url.path(QUrl::FullyDecoded).toStdString();
    GetFileProgressDlg(anchor, host.c_str(), path, local, message, done, https, port);
}
