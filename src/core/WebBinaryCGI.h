#pragma once
// One request to a web service: an HTTP POST of a typed-stream body to a
// service path, whose reply is read back through the same typed stream. The
// caller creates it with new, writes the request fields, calls Send (or
// SendFile) and reads the reply in the callback; the object deletes itself
// after the callback returns (unless the callback sent it again).
//
// Every request carries the User-Agent "OVTA/<version>-<OS type>/<OS version>"
// (optionally led by a brand and ".") and the Content-Type
// "application/binary". HTTPS certificates are checked as for every request.
// GUI thread only.
#include "core/OV_HWND.h"
#include "core/TypeSerializer.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <string>

class QNetworkReply;

class CWebBinaryCGI_NB : public QObject, public CTypeSerializer
{
    Q_OBJECT
public:
    static constexpr int kMaxPut = 1000000;
    // How long a file post may go without a byte moving: the service may work
    // on a large exchange for a while before it answers.
    static constexpr int kFileTransferTimeoutMs = 120000;

    CWebBinaryCGI_NB(const char *host, const char *path, bool unused, bool https, int port);
    ~CWebBinaryCGI_NB() override;

    // Appends to the body; a null block or one over kMaxPut bytes is left out.
    void put_data(const void *data, int length) override;
    // Copies the next `length` reply bytes; false (nothing copied) when fewer remain.
    bool get_data(void *data, int length) override;

    void Send(std::function<void(CWebBinaryCGI_NB *, bool)> &&callback);
    // Sends the file's content; on success the reply replaces it. The post
    // waits up to kFileTransferTimeoutMs for the first byte of the answer.
    void SendFile(std::string path, const std::function<void(bool)> &&done);
    void ShowBusyDlg(OV_HWND) {}

    static void SetWebUserAgentBrand(const char *brand);
    static const std::string &userAgent();

    QNetworkReply *reply = nullptr;
    QUrl address;
    QByteArray body;
    int32_t readPosition = 0;
    std::function<void(CWebBinaryCGI_NB *, bool)> callback;
    bool ok = false;
    int transfer_timeout_ms = 0; // 0: the shared manager's time-out

public Q_SLOTS:
    void httpFinished();
};
