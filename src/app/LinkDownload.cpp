#include "app/LinkDownload.h"

#include "core/WebServer.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

namespace activity {

bool downloadFits(int64_t received, int64_t total, int64_t freeBytes)
{
    if (freeBytes < 0)
        return true;
    // What is still to come: the announced rest, else at least the next
    // stretch of the stream.
    const int64_t rest = total > 0 ? std::max<int64_t>(total - received, 0) : 0;
    return freeBytes - rest >= kDownloadReserveBytes;
}

bool downloadLinkFile(OV_HWND anchor, const std::string &host, int port, bool https, const std::string &remote,
                      const std::string &local, const std::function<void(bool)> &done)
{
    if (!anchor)
        return false;
    const std::string message = "Downloading file";
    auto *data = new CWebProgressDialogData(host.c_str(), remote, local, https, port, done);
    data->anchor = anchor;
    const std::string folder = dirname(local);
    data->client.progressCallback = [data, folder](int64_t received, int64_t total) {
        data->bytesDone = received;
        data->bytesTotal = total;
        if (data->cancelled)
            return false;
        if (!downloadFits(received, total, getFreeDiskSpace(folder))) {
            // Read by the dialog as the reason once the download has ended.
            data->client.errorText = "Not enough free space for this download.";
            return false;
        }
        return true;
    };
    return ShowWebProgressDialog(anchor, data, message);
}

} // namespace activity
