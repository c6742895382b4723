#include "catalogue/ZentileDownloader.h"

#include "core/MessageBox.h"
#include "core/AppShell.h"
#include "ui/Dialog.h"
#include "catalogue/ChartList.h"
#include "charts/Zentile3.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcAreaDownload)

// ---------------------------------------------------------------------------
// The commands

namespace {

// What a running command works on. One command at a time: a second one is
// refused while this is in use.
struct AreaDownload
{
    CPolygon xy_polygon;    // chart pixels
    bool closed = true;     // area (set) or route (clear)
    bool whole = false;     // the whole chart: xy_polygon is not used
    CProgressDialogData prog_data;
    std::string ztlfilename;
    CZentile *area_ztl = nullptr;
    double route_width_meters = 1000;
    OV_HWND anchor;
    bool running = false;
};

AreaDownload &state()
{
    static AreaDownload s;
    return s;
}

void resetProgress()
{
    CProgressDialogData &p = state().prog_data;
    p.bytesDone = 0;
    p.bytesTotal = 0;
    p.cancelled = false;
    p.finished = false;
    p.restartEstimate = false;
    p.pendingMessage.clear();
    p.errorMessage.clear();
    p.cancelAction = nullptr;
}

// Ends a command before anything was shown: the chart reference goes back.
void endEarly(const std::function<void(bool)> &done)
{
    AreaDownload &s = state();
    if (s.area_ztl)
        s.area_ztl->Destroy();
    s.area_ztl = nullptr;
    s.xy_polygon.polyline.clear();
    s.running = false;
    done(false);
}

// Takes the module state for a new command; refuses (done(false)) while
// another one runs.
bool beginCommand(const OV_HWND &anchor, const std::string &chart_path, bool whole,
                  const std::function<void(bool)> &done)
{
    AreaDownload &s = state();
    if (s.running) {
        MessageBoxOK(anchor, "Problem", "A map download is already running.");
        done(false);
        return false;
    }
    s.running = true;
    s.whole = whole;
    s.anchor = anchor;
    s.ztlfilename = chart_path;
    resetProgress();
    s.prog_data.anchor = anchor;
    s.xy_polygon.polyline.clear();
    return true;
}

// Opens the command's chart (one reference, kept in the state) and goes on
// with `then`; a chart that does not open ends the command.
void openChart(const OV_HWND &messages, const std::function<void(bool)> &done,
               const std::function<void(CZentile *)> &then)
{
    CZentile::Create(messages, state().ztlfilename, [done, then](CZentile *chart, bool ok) {
        state().area_ztl = chart;
        if (!chart || !ok || !chart->isOpen()) {
            endEarly(done);
            return;
        }
        then(chart);
    });
}

void storageCheck(const OV_HWND &anchor, const std::function<void(bool)> &done)
{
    AreaDownload &s = state();
    if (!s.area_ztl || !s.area_ztl->is_writable()) {
        MessageBoxOK(anchor, "Problem", "Map storage is not writable!");
        endEarly(done);
        return;
    }
    if (!s.whole) {
        callback_after_size(anchor, 0, done);
        return;
    }
    s.area_ztl->estimate_whole_map_size([anchor, done](long size) { callback_after_size(anchor, size, done); });
}

// When the progress dialog has gone: reopen the charts, report, fetch the
// chart's place names and give the chart back.
void completion(const std::function<void(bool)> &done)
{
    AreaDownload &s = state();
    if (!s.area_ztl)
        return;
    if (!s.prog_data.finished) {
        // The dialog was closed by the program while the download ran: the
        // chart is given back only once the jobs have stopped.
        if (s.prog_data.cancelAction)
            s.prog_data.cancelAction();
        s.prog_data.cancelled = true;
        QTimer::singleShot(50, QCoreApplication::instance(), [done] { completion(done); });
        return;
    }
    CZentile *chart = s.area_ztl;
    const OV_HWND anchor = s.anchor;
    const std::string path = s.ztlfilename;
    const bool ok = !s.prog_data.cancelled;

    chart->invalidate_read_cache();
    if (appShell())
        appShell()->reopenAllMapsAfterDownload();
    s.xy_polygon.polyline.clear();
    if (p_chart_list)
        p_chart_list->getAssocFileForZtl(anchor, path, "ovi", [](const std::string &) {});
    chart->Destroy();
    s.area_ztl = nullptr;
    if (!BackgroundActivityReasons.empty())
        BackgroundActivityReasons.pop_front();
    DeviceBatteryState::UpdateScreenState();
    s.running = false;
    qCInfo(lcAreaDownload) << "map download of" << path.c_str() << (ok ? "done" : "not completed");
    done(ok);
}

} // namespace

bool isMapDownloadRunning()
{
    return state().running;
}

void DownloadMapForPolyline(OV_HWND anchor, const std::string &chart_path, const CPolyline &vertices, bool is_area,
                            double width, const std::function<void(bool)> &done)
{
    if (vertices.empty()) {
        done(false);
        return;
    }
    if (!beginCommand(anchor, chart_path, false, done))
        return;
    state().closed = is_area;
    state().route_width_meters = width;
    openChart(anchor, done, [anchor, degrees = vertices, done](CZentile *chart) {
        for (const Vertex &v : degrees) {
            double x = 0, y = 0;
            chart->latlong_to_xy(v.y, v.x, x, y);
            state().xy_polygon.polyline.emplace_back(x, y);
        }
        storageCheck(anchor, done);
    });
}

void DownloadWholeActivatedMap(OV_HWND anchor, const std::string &chart_path, const std::function<void(bool)> &done)
{
    if (!beginCommand(anchor, chart_path, true, done))
        return;
    openChart(OV_HWND(), done, [anchor, done](CZentile *) { storageCheck(anchor, done); });
}

void callback_after_size(OV_HWND anchor, int64_t size, const std::function<void(bool)> &done)
{
    AreaDownload &s = state();
    if (!s.area_ztl) {
        endEarly(done);
        return;
    }
    std::string title = "Downloading map data...";
    if (size > 0)
        title += " (Total size " + format_filesize(size) + ". Space available " +
                 format_filesize(getFreeDiskSpace(s.ztlfilename)) + ")";
    if (appShell())
        appShell()->closeAllMapsPendingDownload();
    auto *dialog = COVDialog::ShowDialog<CDlg_progress>(anchor, QPointF(), [&](CDlg_progress *dlg) {
        dlg->setProgressData(&s.prog_data);
        dlg->setMessage(title);
        BackgroundActivityReasons.push_front(title);
        DeviceBatteryState::UpdateScreenState();
        dlg->setDismissFunction([done](CProgressDialogData *) { completion(done); });
    });
    if (!dialog) {
        // The window that asked is gone: nothing is started.
        if (appShell())
            appShell()->reopenAllMapsAfterDownload();
        endEarly(done);
        return;
    }
    if (s.whole)
        s.area_ztl->DownloadWholeMap(&s.prog_data);
    else if (s.closed)
        s.area_ztl->DownloadPolygon(&s.xy_polygon, &s.prog_data);
    else
        s.area_ztl->DownloadRoute(&s.xy_polygon.polyline, s.route_width_meters, &s.prog_data);
}
