#pragma once
// The asynchronous HTTP file client. A CWebServer_NB is bound to one server
// (scheme, host, port), has at most one request in flight and reports every
// outcome through a callback: whole-file downloads go to "<local>.tmp" and are
// moved into place only when complete and flushed to the disk; size queries
// use HEAD; byte-range reads copy straight into the caller's memory and accept
// only a 206 reply whose Content-Range is the range asked for.
// CWebServer_NB_sliced reads ranges of server files stored as consecutive
// 2 GiB slices ("path", "path.1", ...).
// All requests share the program's one network access manager, whose transfer
// time-out (4000 ms without progress) aborts a stalled request.
// GUI thread only: requests, notices and callbacks all run there.
#include "core/CProgressDialogData.h"

#include <QObject>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one network access manager of the program, created on first use with a
// 4000 ms transfer time-out; never destroyed.
QNetworkAccessManager *getGlobalNetworkAccessManager();
// A request for `url` as every client of the program builds it.
QNetworkRequest makeNetworkRequest(const QUrl &url);

class CWebServer_NB : public QObject
{
public:
    // Size query result when the server sends no Content-Length.
    static constexpr long kUnknownSize = -1;

    CWebServer_NB(const char *host, bool unused, bool https, int port);
    ~CWebServer_NB() override;

    void SetServer(const char *host, bool https, int port);

    // Result through resultCallback: 1 done, 0 failed or aborted, -1 not started.
    void GetFile(const std::string &remote, const std::string &local);
    // `done` gets the length in bytes, or -1 on failure or when the server
    // does not say (errorText then tells which).
    void GetSizeOnly(const std::string &remote, const std::function<void(long)> &done);
    // Result through resultCallback: bytes placed (at most `length`), or -1.
    void ReadPartialFileSlice_NB(const std::string &remote, long offset, int length, void *dest);
    // Aborts the request in flight; its result arrives before this returns.
    void Cancel();
    void callCallback(int result);

    bool busy() const { return reply != nullptr; }

    std::function<bool(int64_t received, int64_t total)> progressCallback;
    std::string errorText;
    QUrl server;
    std::string localPath;
    int tmpFd = -1;
    // Body bytes gathered for the next write to the temporary file.
    std::vector<char> readBuffer;
    char *dest = nullptr;
    int32_t remaining = 0;
    QNetworkReply *reply = nullptr;
    bool cancelled = false;
    bool failed = false;
    bool releaseCallbackBeforeCall = false;
    // Whether GetFile puts the file's data on the disk before the rename.
    // Off only for files that can be fetched again and are checked when
    // read (cache tiles): the rename alone keeps a crashed process from
    // leaving a torn file under the name, a power cut may not.
    bool syncBeforeRename = true;
    std::function<void(int)> resultCallback;
    QByteArray rangeValue;

private:
    QUrl addressFor(const std::string &path) const;
    void abortReply();
    void releaseReply();
    void discardTmpFile();
    bool writeBuffered();
    bool syncTmpFile();
    bool rangeReplyMatches() const;
    void onFileReadyRead();
    void onFileFinished();
    void onRangeReadyRead();
    void onRangeFinished();

    // Set while this client itself aborts its reply (Cancel, progress
    // callback, write error, a wrong range reply): the cancellation that
    // follows is not a network failure.
    bool m_aborting = false;
    size_t m_buffered = 0;
    int64_t m_written = 0;
    int64_t m_writeBackStart = 0;
    bool m_rangeMismatch = false;
    bool m_rangeChecked = false;
    long m_rangeOffset = 0;
    int m_rangeLength = 0;
};

class CWebServer_NB_sliced : public CWebServer_NB
{
public:
    using CWebServer_NB::CWebServer_NB;

    static constexpr int64_t kSliceSize = int64_t(1) << 31;

    // Reads sliceRemaining bytes from sliceOffset of the whole file into
    // sliceTarget; sliceCallback gets the bytes read, or -1.
    void ReadSlices();

    std::string slicePath;
    int64_t sliceOffset = 0;
    int32_t sliceRemaining = 0;
    int32_t sliceDone = 0;
    uint8_t *sliceTarget = nullptr;
    std::function<void(int)> sliceCallback;

private:
    void finishSlices(int result);
};

// One whole-file download under the progress dialog. Lives from
// GetFileProgressDlg until its dialog closes.
class CWebProgressDialogData : public QObject, public CProgressDialogData
{
public:
    CWebProgressDialogData(const char *host, const std::string &remote, const std::string &local, bool https,
                           int port, const std::function<void(bool)> &done);

    CWebServer_NB client;
    std::function<void(bool)> done;
};

// Shows the progress dialog for `data`'s download with `message`; the dialog
// owns `data` from then on. False (the download cancelled and `data` gone,
// no callback) when the dialog could not be shown.
bool ShowWebProgressDialog(OV_HWND anchor, CWebProgressDialogData *data, const std::string &message);

// Downloads one file while the progress dialog shows it; done(true) only on
// success. Nothing happens (no download, no callback) when the anchor is gone.
void GetFileProgressDlg(OV_HWND anchor, const char *host, const std::string &remote, const std::string &local,
                        const std::string &message, const std::function<void(bool)> &done, bool https, int port);
// The same from a full address ("https://host[:port]/path?query": the query is
// not used).
void GetFileProgressDlg(OV_HWND anchor, const std::string &address, const std::string &local,
                        const std::string &message, const std::function<void(bool)> &done);
