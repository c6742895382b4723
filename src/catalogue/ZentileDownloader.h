#pragma once
// The download commands of chunked charts: they open the chart, check that
// its store can be written, close the charts on screen while the progress
// dialog shows the download (CZT3Downloader), then reopen them and report.
// One command runs at a time.
// GUI thread only.
#include "charts/ZT3Downloader.h"
#include "core/OV_HWND.h"

#include <cstdint>
#include <functional>
#include <string>

// The commands. `vertices` are degrees (x longitude, y latitude): the area
// inside them when `is_area`, else the corridor `width` metres each side.
// `done` runs exactly once: true when the download ended without a cancel
// or a failure.
void DownloadMapForPolyline(OV_HWND anchor, const std::string &chart_path, const CPolyline &vertices, bool is_area,
                            double width, const std::function<void(bool)> &done);
void DownloadWholeActivatedMap(OV_HWND anchor, const std::string &chart_path, const std::function<void(bool)> &done);
// Shows the progress dialog and starts the download; `size` is the expected
// download in bytes, 0 or less when unknown.
void callback_after_size(OV_HWND anchor, int64_t size, const std::function<void(bool)> &done);
// Whether a download command is running (from its start to its report).
bool isMapDownloadRunning();
