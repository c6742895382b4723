// The map dialogs through their real QML:
// - Find Place over a world place-name file (the repository tool's file from
//   Debian's gazetteers, about 51,000 places): one keystroke, from the
//   changed text to the first frame that shows the new tree (target
//   <= 20 ms); and the reader's matching walk over the whole file beside
//   memmem over the same names, each name's bytes found beforehand (target
//   <= 2x).
// - The map list with 2,000 charts, every chart listed: from the opening
//   call to its first frame, warm (target <= 150 ms); and the dialog's own
//   work on the list at its opening (init: catalogue check, package files,
//   tree, sort, model) beside CChartList::CreateTypeTree alone over the same
//   charts (target <= 3x).
// Run under a real X server (xvfb-run, QT_QPA_PLATFORM=xcb) for the frame
// figures. ORVANTA_PLACE_FILE names a world file to use; without it the
// file is made at start with tools/placenames/make_placenames.py (Rscript
// and libgweather's Locations.xml).
#include "BenchCharts.h"
#include "BenchMain.h"
#include "QuickBench.h"

#include "catalogue/ChartList.h"
#include "core/GraphicsResolution.h"
#include "core/GeoNameDatabase.h"
#include "core/PersistantData.h"
#include "core/treeviewnode.h"
#include "dialogs/DlgFindPlace.h"
#include "dialogs/Dlg_map_list.h"
#include "ui/OVDialog.h"
#include "ui/TreeModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;
std::string g_placeFile;

void dispose(QObject *object) { disposeNow(object); }

// ---- Find Place

// The place file's names, found once: what memmem searches.
std::vector<std::string_view> placeNames(const CGeoNameDatabase &db)
{
    std::vector<std::string_view> names;
    const CGeoNameDatabase::geo_name_entry *e = nullptr;
    for (db.GetNextEntry(e); e; db.GetNextEntry(e))
        names.emplace_back(e->name());
    return names;
}

// The texts a user types, in the reader's upper case, and as the names
// spell them (memmem's needle); "POR" lists the most.
const char *const kTexts[] = {"POR", "PORT", "PORTSM", "SAN", "NEW YORK"};
const char *const kSpelt[] = {"Por", "Port", "Portsm", "San", "New York"};

void BM_PlaceWalk(benchmark::State &state)
{
    CGeoNameDatabase db;
    if (!db.Open(g_placeFile.c_str())) {
        state.SkipWithError("no place file");
        return;
    }
    const char *text = kTexts[state.range(0)];
    int matches = 0;
    for (auto _ : state) {
        matches = 0;
        const CGeoNameDatabase::geo_name_entry *e = nullptr;
        for (db.GetNextMatchingEntry(e, -1, text); e; db.GetNextMatchingEntry(e, -1, text))
            ++matches;
    }
    state.SetLabel(text);
    state.counters["matches"] = matches;
}
BENCHMARK(BM_PlaceWalk)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The reference: memmem over every name, case as typed in the file (the
// walk also folds lower-case letters).
void BM_PlaceMemmem(benchmark::State &state)
{
    CGeoNameDatabase db;
    if (!db.Open(g_placeFile.c_str())) {
        state.SkipWithError("no place file");
        return;
    }
    const std::vector<std::string_view> names = placeNames(db);
    const std::string text = kSpelt[state.range(0)];
    int matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (std::string_view name : names)
            matches += memmem(name.data(), name.size(), text.data(), text.size()) != nullptr;
        benchmark::DoNotOptimize(matches);
    }
    state.SetLabel(text);
    state.counters["matches"] = matches;
    state.counters["names"] = double(names.size());
}
BENCHMARK(BM_PlaceMemmem)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

int rowsUnder(const TreeViewNode *node)
{
    int n = 0;
    for (const TreeViewNode *c : node->children)
        n += 1 + rowsUnder(c);
    return n;
}

// One keystroke in the open dialog: the text before it, then the text with
// the key, timed to the frame that shows the new tree. Also the rebuild
// alone, without the frame, and a frame of the same window with nothing
// changed (what any frame costs here).
void BM_FindPlaceKeystroke(benchmark::State &state)
{
    const QString text = QString::fromLatin1(kTexts[state.range(0)]).toLower();
    CDlgFindPlace::m_searchString = text.left(text.size() - 1);
    auto *dlg = COVDialog::ShowDialog<CDlgFindPlace>(g_anchor, QPointF(), [](CDlgFindPlace *d) { d->init(g_placeFile); });
    if (!dlg || !dlg->hasDatabase()) {
        state.SkipWithError("the dialog did not open with the place file");
        dispose(dlg);
        return;
    }
    waitFor([&] { return false; }, 500); // the opening transition
    std::vector<double> rebuilds, idle;
    for (auto _ : state) {
        state.PauseTiming();
        dlg->onChangedSearch(text.left(text.size() - 1));
        waitNextFrame(g_window);
        state.ResumeTiming();
        const double ms = timedFrame(g_window, [&] {
            QElapsedTimer t;
            t.start();
            dlg->onChangedSearch(text);
            rebuilds.push_back(t.nsecsElapsed() / 1e6);
        });
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        idle.push_back(timedFrame(g_window, [] {}));
        state.ResumeTiming();
    }
    std::sort(rebuilds.begin(), rebuilds.end());
    std::sort(idle.begin(), idle.end());
    state.counters["rebuild_ms"] = rebuilds[rebuilds.size() / 2];
    state.counters["idle_frame_ms"] = idle[idle.size() / 2];
    state.counters["rows"] = dlg->treeModel() ? double(rowsUnder(&dlg->treeModel()->root)) : 0;
    state.SetLabel(text.toStdString());
    dispose(dlg);
}
BENCHMARK(BM_FindPlaceKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// ---- Map list

constexpr int kCharts = 2000;
// The dialog's own work on the list at its opening, without the QML: the
// catalogue checked for changes, the package files found, the tree made,
// sorted and handed to the view (target <= 3x CreateTypeTree alone).

// 2,000 one-tile charts of four map types in 40 folders, over 20 x 20
// degrees at scales over two orders of magnitude.
struct Charts
{
    QTemporaryDir dir;
    std::unique_ptr<CChartList> list;
    Charts()
    {
        const QString root = dir.path() + "/charts";
        writeBenchCharts(root, kCharts, 40, {"Nautical|Charts", "Nautical|Coastal", "Topo", "Satellite"});
        list = std::make_unique<CChartList>();
        list->add_to_folders(root.toStdString(), 0);
        list->Refresh();
        p_chart_list = list.get();
    }
    ~Charts() { p_chart_list = nullptr; }
};

Charts &charts()
{
    static Charts c;
    return c;
}

CDlg_map_list *openMapList()
{
    return CDlg_map_list::showMapList(OV_HWND(g_anchor), CBounds(), std::string(), [](const std::string &) {});
}

void BM_MapListOpen(benchmark::State &state)
{
    charts();
    dispose(openMapList()); // warm: the component compiled, the outlines read
    size_t listed = 0;
    for (auto _ : state) {
        CDlg_map_list *dlg = nullptr;
        state.SetIterationTime(timedFrame(g_window, [&] { dlg = openMapList(); }) / 1000);
        state.PauseTiming();
        listed = dlg ? CDlg_map_list::chartsUnder(&dlg->treeModel->root).size() : 0;
        dispose(dlg);
        state.ResumeTiming();
    }
    if (listed != size_t(kCharts))
        state.SkipWithError("not every chart is listed");
    state.counters["charts"] = double(listed);
}
BENCHMARK(BM_MapListOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_MapListInit(benchmark::State &state)
{
    charts();
    CDlg_map_list *dlg = openMapList();
    if (!dlg) {
        state.SkipWithError("the map list did not open");
        return;
    }
    waitNextFrame(g_window);
    for (auto _ : state) {
        dlg->init(CBounds(), std::string());
        benchmark::DoNotOptimize(dlg->treeModel->root.children.size());
    }
    dispose(dlg);
}
BENCHMARK(BM_MapListInit)->Unit(benchmark::kMillisecond);

// The reference: the tree of every chart by type, alone.
void BM_CreateTypeTree(benchmark::State &state)
{
    CChartList &list = *charts().list;
    for (auto _ : state) {
        TreeViewNode root;
        list.CreateTypeTree(&root, std::string(), false);
        benchmark::DoNotOptimize(root.children.size());
    }
}
BENCHMARK(BM_CreateTypeTree)->Unit(benchmark::kMillisecond);

bool makeWorldFile(const QString &folder)
{
    const char *source = std::getenv("ORVANTA_SOURCE_DIR");
    if (!source)
        return false;
    const QString out = folder + "/world.ovi";
    // The system's interpreter: a version manager's "python3" first on the
    // PATH may be a shell script that costs seconds a start.
    const QString python =
        QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    const int code = QProcess::execute(python, {QString(source) + "/tools/placenames/make_placenames.py", out});
    if (code != 0)
        return false;
    g_placeFile = out.toStdString();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    BenchProfile profile;
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    PersistantData::LoadAll("bench");
    QTemporaryDir work;
    g_placeFile = qEnvironmentVariable("ORVANTA_PLACE_FILE").toStdString();
    if (g_placeFile.empty() && !makeWorldFile(work.path()))
        qWarning("no world place file: set ORVANTA_PLACE_FILE");
    g_engine = new QQmlApplicationEngine();
    theAppEngine = g_engine;
    g_window = makeDialogWindow(g_engine, &g_anchor);
    if (!g_window)
        return 1;
    waitNextFrame(g_window);
    const int result = runBenchmarks(argc, argv);
    theAppEngine = nullptr;
    return result;
}
