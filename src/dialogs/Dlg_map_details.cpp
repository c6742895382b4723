/*
 * Implements the map-details and bulk-download dialogs over copied catalogue entries. The details
 * dialog formats text for the first copy, sums cached sizes over all copies and shows chunk
 * outlines as temporary tracks that the Done button removes. After a confirmation it deletes the
 * charts, with the app shell closing and reopening maps around the deletion. The bulk-download
 * dialog downloads a whole chart, marks its catalogue entry on success, then closes itself, the
 * details dialog and the map list. Closing the map list always goes through close_map_list, which
 * first takes the list's origin.
 */
#include "dialogs/Dlg_map_details.h"

#include "dialogs/Dlg_map_list.h"

#include "catalogue/ChartList.h"
#include "catalogue/ZentileDownloader.h"
#include "charts/Zentile.h"
#include "core/AppShell.h"
#include "core/MessageBox.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"

#include <QColor>
#include <QTimer>

#include <memory>
#include <set>

#include <unistd.h>

namespace {

// The catalogue's entry of a path; null when it is not listed.
const CChartOutline *listedChart(const std::string &path)
{
    // With no catalogue nothing is listed; otherwise a linear search for an exact path match.
    if (!p_chart_list)
        return nullptr;
    for (const CChartOutline &chart : p_chart_list->charts())
        if (chart.path == path)
            return &chart;
    return nullptr;
}

} // namespace

CDlg_map_details::CDlg_map_details(QQuickItem *parent) : COVDialog(parent) {}

void CDlg_map_details::init(const std::vector<const CChartOutline *> &list, CDlg_map_list *opener)
{
    charts.clear();
    // Null pointers are skipped; every other entry is copied by value, so a rescan of the
    // catalogue leaves no dangling pointer here.
    for (const CChartOutline *chart : list)
        if (chart)
            charts.push_back(*chart);
    mapList = opener;
}

QString CDlg_map_details::getDetails() const
{
    const CChartOutline *chart = first();
    if (!chart)
        return {};
    QString text;
    // Three charts, for example, give "3 Maps, including..." followed by the first chart's title,
    // type and other details.
    if (charts.size() > 1)
        text = QString("%1 Maps, including...\n").arg(charts.size());
    text += QString::fromStdString(chart->title) + "\nType: " + QString::fromStdString(chart->map_type) + "\n" +
            QString::fromStdString(chart->getMiscDetails());
    return text;
}

QString CDlg_map_details::getPath() const
{
    const CChartOutline *chart = first();
    if (!chart)
        return {};
    const std::string app = getAppDirectory();
    std::string where = chart->path;
    // With app directory "/a/", the path "/a/maps/x.ztl" is shown as "App:maps/x.ztl"; a path
    // outside the app directory is shown whole.
    if (!app.empty() && where.compare(0, app.size(), app) == 0)
        where = "App:" + where.substr(app.size());
    return "Path: " + QString::fromStdString(where);
}

QString CDlg_map_details::getSizeOnDisk() const
{
    if (charts.empty())
        return {};
    int64_t total = 0;
    // Sums over every copied chart, not just the first one that the details text describes.
    for (const CChartOutline &chart : charts)
        total += CZentile::getZtlFileSize(chart.path);
    return "Size cached on device: " + QString::fromStdString(FormatDataSize(total));
}

bool CDlg_map_details::getBulkDownloadVisible() const
{
    return charts.size() == 1 && charts.front().is_chunked && !fileIsBundledWithApp(charts.front().path);
}

// With no charts the delete button still shows; deleteMaps then has nothing to delete.
bool CDlg_map_details::getDeleteVisible() const { return !first() || !fileIsBundledWithApp(first()->path); }

void CDlg_map_details::close_map_list(int code)
{
    // The list pointer is taken before this dialog closes; the list then closes with the same
    // code, after this dialog.
    QPointer<CDlg_map_list> list = mapList;
    if (list) {
        origin = list->origin;
        Q_EMIT originChanged();
    }
    closeDialog(code);
    if (list)
        list->closeDialog(code);
}

std::vector<COverlayTrack *> CDlg_map_details::addChunkOutlines(CZentile *chart)
{
    std::vector<COverlayTrack *> made;
    if (!chart)
        return made;
    // An index of -1 starts the chunk walk; each call advances the index and fills the four
    // corners and the downloaded flag.
    int64_t index = -1;
    Vertex corners[4];
    bool downloaded = false;
    while (chart->GetNextChunkInfo(index, corners, downloaded)) {
        if (!downloaded)
            continue;
        auto *track = new COverlayTrack;
        // The Done button's filter tests unsaved together with membership in the made set.
        track->unsaved = true;
        track->name = kChunkCategory;
        track->category = kChunkCategory;
        track->setDoNotSync(true);
        track->line_appearance.color = GraphicsColor(QColor::fromRgba(kChunkColour));
        // Five points, with i % 4, bring the outline back to its first corner so the ring is
        // closed.
        for (int i = 0; i <= 4; ++i) {
            CTrackPoint point;
            point.lon = corners[i % 4].x;
            point.lat = corners[i % 4].y;
            point.time = 0;
            point.altitude = CTrackPoint::kNoAltitude;
            track->addPoint(point, false);
        }
        // Each track goes to the front of the track list, and Dispatch then announces it.
        g_track_manager.insert(g_track_manager.begin(), track);
        track->Dispatch(COverlayObject::ADDED_OR_MOVED);
        made.push_back(track);
    }
    return made;
}

void CDlg_map_details::showChunks()
{
    const CChartOutline *chart = first();
    if (!chart)
        return;
    // The outlines this view makes; Done removes those and nothing else (a
    // user's track of the same category stays), and drops them from the
    // track list at once rather than keeping them as tombstones.
    auto made = std::make_shared<std::set<COverlayTrack *>>();
    // The shared set is reachable both from the Done callback and from the asynchronous Create
    // reply, whichever runs later.
    doneButton().SetDoneButtonCallback([made] {
        ClearStatusMessage();
        g_track_manager.DeleteTracksMatching(
            [&made](COverlayTrack *track) { return track->unsaved && made->count(track) != 0; });
        made->clear();
        // purge runs after the deletion so the removed outlines also leave the track list.
        g_track_manager.purge();
    });
    QPointer<CDlg_map_details> self(this);
    CZentile::Create(OV_HWND(this), chart->path, [self, made](CZentile *zentile, bool ok) {
        if (!zentile)
            return;
        // Given back on the next pass of the event loop, whatever happens here.
        QTimer::singleShot(0, [zentile] { zentile->Destroy(); });
        // A failed open or a closed dialog adds no outlines, but the zentile is still handed to
        // the timer above for destruction.
        if (!ok || !self || self->closed)
            return;
        const std::vector<COverlayTrack *> outlines = addChunkOutlines(zentile);
        made->insert(outlines.begin(), outlines.end());
        // When outlines were added, the status text is set and this dialog and the list close so
        // the map is visible. When none were, a note appears and the dialog stays open.
        if (!outlines.empty()) {
            SetStatusMessage("Chunk outlines are shown on the map.\nPress Done to clear.");
            self->close_map_list(0);
        } else {
            MessageBoxOK(OV_HWND(self.data()), "Note", "None of this map has been downloaded for off-line use.");
        }
    });
}

void CDlg_map_details::bulkDownload(QQuickItem *item)
{
    QPointer<CDlg_map_details> self(this);
    // If the details dialog is gone, init receives a null chart; hasChart is then false and
    // downloadWholeMap does nothing.
    ShowDialog<CDlg_bulk_download>(item, QPointF(), [self](CDlg_bulk_download *d) {
        d->init(self.data(), self ? self->first() : nullptr);
    });
}

std::vector<std::string> CDlg_map_details::deleteCharts(const std::vector<CChartOutline> &charts)
{
    std::vector<std::string> failed;
    for (const CChartOutline &chart : charts) {
        // Bundled charts are skipped without being reported as failures.
        if (fileIsBundledWithApp(chart.path))
            continue;
        const CChartOutline *entry = listedChart(chart.path);
        if (entry && p_chart_list->DeleteChart(entry))
            continue;
        // Not listed any more: gone already when its file is.
        if (!entry && ::access(chart.path.c_str(), F_OK) != 0)
            continue;
        // Reached for a listed chart whose deletion failed, or an unlisted chart whose file still
        // exists.
        failed.push_back(chart.path);
    }
    return failed;
}

void CDlg_map_details::deleteMaps(QQuickItem *item)
{
    const size_t n = charts.size();
    const std::string note = "The map data can be downloaded again any time it is needed.";
    // For n = 3 the text is "You are deleting 3 maps.", a blank line, then the note; a single map
    // gets only the note.
    const std::string text = n > 1 ? stringprintf("You are deleting %d maps.\n\n", int(n)) + note : note;
    QPointer<CDlg_map_details> self(this);
    MessageBoxYes(OV_HWND(item), n > 1 ? "Delete Maps?" : "Delete Map?", text, [self, item = OV_HWND(item)] {
        if (!self || self->closed)
            return;
        if (IAppShell *shell = appShell())
            shell->closeAllMapsPendingDownload();
        // The map list's tree points at catalogue entries that go now.
        QPointer<CDlg_map_list> list = self->mapList;
        // The copies are cleared after deletion because they describe files that are gone. The
        // list is re-sorted so its tree is rebuilt from the changed catalogue.
        const std::vector<std::string> failed = deleteCharts(self->charts);
        self->charts.clear();
        if (list)
            list->sort_and_show_list();
        if (IAppShell *shell = appShell())
            shell->reopenAllMapsAfterDownload();
        if (!failed.empty()) {
            std::string names;
            for (const std::string &path : failed)
                names += "\n" + path;
            // The failure report is placed on the map list while it is open, otherwise on the
            // pressed button.
            MessageBoxOK(list ? OV_HWND(list.data()) : item, "Delete Map(s)",
                         stringprintf("%d of the maps could not be deleted:", int(failed.size())) + names);
        }
        // After a yes, the details dialog closes with 0 whether or not every deletion worked.
        self->closeDialog(0);
    });
}

CDlg_bulk_download::CDlg_bulk_download(QQuickItem *parent) : COVDialog(parent) {}

void CDlg_bulk_download::init(CDlg_map_details *opener, const CChartOutline *first)
{
    details = opener;
    // chart is held by value, so hasChart records whether it contains a real copy.
    hasChart = first != nullptr;
    if (first)
        chart = *first;
}

void CDlg_bulk_download::downloadWholeMap(QQuickItem *item)
{
    if (!hasChart)
        return;
    QPointer<CDlg_bulk_download> self(this);
    const std::string path = chart.path;
    DownloadWholeActivatedMap(OV_HWND(item), path, [self, path](bool ok) {
        // A failed download changes nothing and the dialog stays open.
        if (!ok)
            return;
        // The catalogue entry is found by path and marked even when this dialog has already
        // closed.
        if (p_chart_list)
            if (CChartOutline *entry = p_chart_list->FindFile(path))
                entry->fully_downloaded = true;
        if (!self || self->closed)
            return;
        QPointer<CDlg_map_details> details = self->details;
        // The bulk dialog takes the map list's origin, closes itself, and then the details dialog
        // closes itself and the list.
        if (details && details->mapList) {
            self->origin = details->mapList->origin;
            Q_EMIT self->originChanged();
        }
        self->closeDialog(0);
        if (details)
            details->close_map_list(0);
    });
}
