#pragma once
// The download of a file that a link or argument names, under the progress
// dialog (which shows bytes done and total and offers Cancel). The file goes
// to "<local>.tmp" and replaces `local` only when complete, so a failed or
// cancelled download leaves an older file as it was. A download is stopped
// with a message when what is left of it would not fit on the disk with a
// reserve to spare, so that neither a huge file nor an endless stream can
// fill the disk.
// GUI thread only.
#include "core/OV_HWND.h"

#include <cstdint>
#include <functional>
#include <string>

namespace activity {

// Free space that a download always leaves on the disk of its file.
constexpr int64_t kDownloadReserveBytes = int64_t(16) << 20;

// Whether a download that has `received` of `total` bytes (total <= 0:
// unknown) may go on with `freeBytes` left on its disk (-1: unknown).
bool downloadFits(int64_t received, int64_t total, int64_t freeBytes);

// Starts the download; `done(ok)` runs once at its end. False, and `done`
// never runs, when no dialog could be shown (the anchor is gone).
bool downloadLinkFile(OV_HWND anchor, const std::string &host, int port, bool https, const std::string &remote,
                      const std::string &local, const std::function<void(bool)> &done);

} // namespace activity
