// The overlay list through its real QML, over 20,000 marks, 2,000 routes and
// 500 tracks in 300 categories (20 regions of 15 bays), with a few
// categories open as a user leaves them:
// - one keystroke in the search field: the tree rebuilt from the managers
//   (the call, target <= 40 ms and <= 5x a bare std::sort of the same
//   labels by CompareAlphaNumeric, timed in the same run), and from the
//   changed text to the first frame that shows it;
// - the opening, from the opening call to its first frame, warm (target
//   <= 150 ms), beside an empty dialog of the same variable-size frame
//   opened the same way.
// Run under a real X server (xvfb-run, QT_QPA_PLATFORM=xcb) for the frame
// figures; QT_QUICK_BACKEND=software for the software renderer.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "core/TreeOutlineNode.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "dialogs/Dlg_overlay_list.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"
#include "ui/Dlg_Rename.h"
#include "ui/TreeModel.h"

#include <QGuiApplication>
#include <QQuickItem>

#include <random>

namespace {

constexpr int kMarks = 20000, kRoutes = 2000, kTracks = 500;
constexpr int kRegions = 20, kBays = 15; // 300 categories

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;
QByteArray g_emptyUrl;

std::string categoryOf(int i)
{
    const int c = i % (kRegions * kBays);
    return "Region " + std::to_string(c / kBays) + ":Bay " + std::to_string(c % kBays);
}

// The user's objects, spread over 20 x 20 degrees, made and changed over a
// year; every 17th without a category.
void fillManagers()
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> at(0, 20), when(1.7e9, 1.7e9 + 3.15e7);
    for (int i = 0; i < kMarks; ++i) {
        auto *mark = new COverlayMark;
        mark->name = "Mark " + std::to_string(i);
        mark->category = i % 17 ? categoryOf(i) : std::string();
        mark->lat = 40 + at(rng);
        mark->lon = at(rng);
        mark->created_time = when(rng);
        mark->modified_time = mark->created_time + 60;
        g_mark_manager.marks.push_back(mark);
    }
    for (int i = 0; i < kRoutes; ++i) {
        auto *route = new COverlayRoute;
        route->name = "Route " + std::to_string(i);
        route->category = i % 17 ? categoryOf(i * 7) : std::string();
        route->created_time = route->modified_time = when(rng);
        const double lat = 40 + at(rng), lon = at(rng);
        for (int k = 0; k < 6; ++k) {
            COverlayMark::creating_route = true;
            auto *w = new COverlayMark;
            COverlayMark::creating_route = false;
            w->lat = lat + 0.01 * k;
            w->lon = lon + 0.005 * (k % 2);
            route->addWaypoint(w);
        }
        g_mark_manager.routes.push_back(route);
    }
    for (int i = 0; i < kTracks; ++i) {
        auto *track = new COverlayTrack;
        track->name = "Track " + std::to_string(i);
        track->category = i % 17 ? categoryOf(i * 13) : std::string();
        track->created_time = track->modified_time = when(rng);
        const double lat = 40 + at(rng), lon = at(rng), start = when(rng);
        for (int k = 0; k < 200; ++k)
            track->addPoint(CTrackPoint{lat + k * 1e-4, lon + k * 5e-5, start + 10 * k, 2.0f, 0}, false);
        g_track_manager.push_back(track);
    }
}

// Two regions open, and two bays of the first: about 130 rows in the tree.
void writeOutline()
{
    TreeOutlineNode root;
    auto *region = new TreeOutlineNode;
    region->label = "Region 0";
    for (const char *bay : {"Bay 0", "Bay 1"}) {
        auto *b = new TreeOutlineNode;
        b->label = bay;
        region->children.push_back(b);
    }
    root.children.push_back(region);
    auto *second = new TreeOutlineNode;
    second->label = "Region 1";
    root.children.push_back(second);
    root.WriteFile(getAppDirectory() + "/" + CDlg_overlay_list::kOutlineFile);
}

int rowsUnder(const TreeViewNode *node)
{
    int n = 0;
    for (const TreeViewNode *c : node->children)
        n += 1 + rowsUnder(c);
    return n;
}

CDlg_overlay_list *openList() { return CDlg_overlay_list::showOverlayList(OV_HWND(g_anchor)); }

COVDialog *openEmpty()
{
    return COVDialog::ShowDialogFrom<CDlg_Rename>(g_emptyUrl.constData(), g_anchor, QPointF(), [](CDlg_Rename *) {});
}

// The texts before and after one keystroke: the first letter (every object
// matches by its category), a name narrowing to about 1,100 objects, a
// category narrowing to a fifteenth, and a text that leaves one object.
const char *const kBefore[] = {"", "mark 1", "bay 1", "mark 1234"};
const char *const kAfter[] = {"a", "mark 12", "bay 14", "mark 12345"};

void BM_SearchKeystroke(benchmark::State &state)
{
    const QString before = QString::fromLatin1(kBefore[state.range(0)]);
    const QString after = QString::fromLatin1(kAfter[state.range(0)]);
    CDlg_overlay_list *dlg = openList();
    if (!dlg || !dlg->treeModel()) {
        state.SkipWithError("the overlay list did not open");
        disposeNow(dlg);
        return;
    }
    waitFor([] { return false; }, 500); // the opening transition
    std::vector<double> rebuilds;
    for (auto _ : state) {
        state.PauseTiming();
        dlg->onSearchChanged(before);
        waitNextFrame(g_window);
        state.ResumeTiming();
        const double ms = timedFrame(g_window, [&] {
            QElapsedTimer t;
            t.start();
            dlg->onSearchChanged(after);
            rebuilds.push_back(t.nsecsElapsed() / 1e6);
        });
        state.SetIterationTime(ms / 1000);
    }
    std::sort(rebuilds.begin(), rebuilds.end());
    state.counters["rebuild_ms"] = rebuilds[rebuilds.size() / 2];
    state.counters["rows"] = rowsUnder(&dlg->treeModel()->root);
    state.SetLabel(after.toStdString());
    disposeNow(dlg);
}
BENCHMARK(BM_SearchKeystroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The reference: the labels of every object sorted by CompareAlphaNumeric,
// from the managers' order each time.
void BM_SortLabels(benchmark::State &state)
{
    std::vector<const std::string *> labels;
    for (COverlayMark *m : g_mark_manager.marks)
        labels.push_back(&m->name);
    for (COverlayRoute *r : g_mark_manager.routes)
        labels.push_back(&r->name);
    for (COverlayTrack *t : g_track_manager)
        labels.push_back(&t->name);
    std::vector<const std::string *> sorted;
    for (auto _ : state) {
        state.PauseTiming();
        sorted = labels;
        state.ResumeTiming();
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string *a, const std::string *b) { return CompareAlphaNumeric(*a, *b) < 0; });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.counters["labels"] = double(labels.size());
}
BENCHMARK(BM_SortLabels)->Unit(benchmark::kMillisecond);

template <class Open>
void timeOpening(benchmark::State &state, Open open)
{
    disposeNow(open()); // warm: the component compiled
    waitNextFrame(g_window);
    for (auto _ : state) {
        COVDialog *dlg = nullptr;
        state.SetIterationTime(timedFrame(g_window, [&] { dlg = open(); }) / 1000);
        state.PauseTiming();
        if (!dlg)
            state.SkipWithError("the dialog did not open");
        disposeNow(dlg);
        waitNextFrame(g_window);
        state.ResumeTiming();
    }
}

void BM_OpenOverlayList(benchmark::State &state) { timeOpening(state, openList); }
BENCHMARK(BM_OpenOverlayList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_OpenEmptyVariableSize(benchmark::State &state) { timeOpening(state, openEmpty); }
BENCHMARK(BM_OpenEmptyVariableSize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    BenchProfile profile;
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    PersistantData::LoadAll("bench");
    QTemporaryDir work;
    g_emptyUrl = writeEmptyDialog(work.path(), "CDlg_Rename", "OVDialogVariableSize",
                                  "        dlgWidth: Math.min(500, availableWidth)\n"
                                  "        dlgHeight: Math.min(700, availableHeight)");
    g_engine = new QQmlApplicationEngine();
    theAppEngine = g_engine;
    g_window = makeDialogWindow(g_engine, &g_anchor);
    if (!g_window || g_emptyUrl.isEmpty())
        return 1;
    fillManagers();
    writeOutline();
    waitNextFrame(g_window);
    const int result = runBenchmarks(argc, argv);
    theAppEngine = nullptr;
    return result;
}
