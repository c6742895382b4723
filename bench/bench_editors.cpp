// The property editors: from the opening call (COVDialog::ShowDialog) to the
// first frame, with the component cache warm, for the mark and the route
// editor beside an empty fixed-size dialog timed the same way in the same
// window; and the multi-edit's OK that renames 2,000 of 20,000 marks from a
// "#" template beside one GetNameFromTemplate pass over the 20,000 names.
// Run under a real X server (xvfb-run); QT_QUICK_BACKEND=software for the
// software renderer's figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/MultiEdit.h"
#include "overlays/MarkManager.h"
#include "ui/Dialog.h"

#include <QGuiApplication>

namespace {

COverlayMark *g_mark = nullptr;
COverlayRoute *g_route = nullptr;

COVDialog *openEmpty()
{
    const DialogBench &b = dialogBench();
    return COVDialog::ShowDialogFrom<CDlg_Rename>(b.emptyUrl.constData(), b.anchor, QPointF(), [](CDlg_Rename *) {});
}
COVDialog *openMark() { return CDlg_edit_mark::open(g_mark, dialogBench().anchor, false, {}); }
COVDialog *openRoute() { return CDlg_edit_route::open(g_route, dialogBench().anchor, false, {}); }

BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openEmpty)
    ->Name("ShowDialogWarm/EmptyFixedSize")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openMark)
    ->Name("ShowDialogWarm/MarkEditor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openRoute)
    ->Name("ShowDialogWarm/RouteEditor")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr int kMarks = 20000;
constexpr int kSelected = 2000;

void fillMarks()
{
    if (int(g_mark_manager.marks.size()) >= kMarks)
        return;
    for (int i = int(g_mark_manager.marks.size()); i < kMarks; ++i) {
        auto *mark = new COverlayMark;
        mark->name = "P" + std::to_string(i);
        mark->lat = 45 + i * 1e-5;
        mark->lon = 13;
        g_mark_manager.marks.push_back(mark);
    }
}

// The reference: one numbering pass over every mark's name.
void BM_NameFromTemplateOnePass(benchmark::State &state)
{
    fillMarks();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetNameFromTemplate("P#", g_mark_manager.marks, 0));
}
BENCHMARK(BM_NameFromTemplateOnePass)->Unit(benchmark::kMillisecond);

// OK of a multi-edit whose name is "W#": every tenth mark renamed.
void BM_MultiEditRename(benchmark::State &state)
{
    fillMarks();
    std::vector<COverlayMark *> selected;
    for (int i = 0; i < kMarks && int(selected.size()) < kSelected; i += kMarks / kSelected)
        selected.push_back(g_mark_manager.marks[size_t(i)]);
    COverlayMark combined;
    combined.name = "W#";
    combined.category = "-";
    combined.link = "-";
    combined.visible = combined.locked = combined.do_not_sync = 1;
    combined.color = GraphicsColor(0, 0, 0, 0);
    combined.icon.clear();
    combined.anchor_radius = combined.proximity_radius = -1;
    for (auto _ : state)
        applyMultiEdit(combined, selected);
    if (selected.back()->name != "W2000")
        state.SkipWithError("the names are not W1 to W2000");
}
BENCHMARK(BM_MultiEditRename)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    PersistantData::LoadAll("bench");
    if (!openDialogBench())
        return 1;
    theAppEngine = dialogBench().engine;
    g_mark = new COverlayMark;
    g_mark->name = "Harbour";
    g_mark->lat = 45.08;
    g_mark->lon = 13.63;
    g_mark->proximity_radius = 200;
    g_mark_manager.marks.push_back(g_mark);
    g_route = new COverlayRoute;
    g_route->name = "Coast";
    for (int i = 0; i < 5; ++i) {
        COverlayMark::creating_route = true;
        auto *w = new COverlayMark;
        COverlayMark::creating_route = false;
        w->lat = 45.1 + 0.02 * i;
        w->lon = 13.6 + 0.01 * (i % 2);
        g_route->addWaypoint(w);
    }
    g_mark_manager.routes.push_back(g_route);
    return runBenchmarks(argc, argv);
}
