// Marks and routes: the two files saved and loaded with 100,000 marks and
// 10,000 routes of 20 waypoints; a 1920 x 1080 frame of 20,000 marks with
// icons; the 8 nearest of 100,000 marks.
//
// Targets: save and load <= 1 s each (the save includes fsync and the
// rename); the frame <= 4 ms; the nearest 8 <= 5 ms. The frame is drawn as
// the chart view draws it: unchanged, just after one mark moved, and after
// a change that draws every mark again; it has a
// reference beside it: the same icons drawn whole by plain pixmap calls.
// Each frame is drawn on the picture of either scene graph: the software
// one's RGB pixmap (argument 0) and the OpenGL one's RGBA image (argument
// 1), which the painted chart item paints into;
// the nearest 8 one: every mark ranked and the whole list sorted.
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"
#include "charts/Graphics_Draw.h"
#include "charts/ZentileView.h"
#include "overlays/MarkManager.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

QTemporaryDir *g_dir = nullptr;

void fill(int marks, int routes)
{
    CMarkManager &m = g_mark_manager;
    m.ClearAll();
    QRandomGenerator rng(7);
    for (int i = 0; i < marks; ++i) {
        auto *mark = new COverlayMark;
        mark->lat = 50 + rng.bounded(1.0);
        mark->lon = -1 + rng.bounded(1.0);
        mark->name = "Mark " + std::to_string(i);
        m.marks.push_back(mark);
        mark->description = "a mark among many";
    }
    for (int r = 0; r < routes; ++r) {
        auto *route = new COverlayRoute;
        route->name = "Route " + std::to_string(r);
        for (int w = 0; w < 20; ++w) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = 50 + rng.bounded(1.0);
            wp->lon = -1 + rng.bounded(1.0);
            wp->name = route->name + "P" + std::to_string(w + 1);
            route->addWaypoint(wp);
        }
        m.routes.push_back(route);
    }
}

void BM_SaveMarksAndRoutes(benchmark::State &state)
{
    fill(100000, 10000);
    for (auto _ : state) {
        g_mark_manager.marks_changed = true;
        g_mark_manager.routes_changed = true;
        if (!g_mark_manager.SaveIfNeeded())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveMarksAndRoutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadMarksAndRoutes(benchmark::State &state)
{
    fill(100000, 10000);
    g_mark_manager.marks_changed = true;
    g_mark_manager.routes_changed = true;
    g_mark_manager.SaveIfNeeded();
    for (auto _ : state)
        if (!g_mark_manager.LoadFromFile())
            state.SkipWithError("load failed");
    state.counters["marks"] = double(g_mark_manager.marks.size());
}
BENCHMARK(BM_LoadMarksAndRoutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20,000 marks with four icons in three colours, spread over the frame.
std::vector<COverlayObject::CMapping> frameOfMarks()
{
    fill(20000, 0);
    const char *icons[] = {"Flag", "Dot", "Anchor", "Square"};
    QRandomGenerator rng(3);
    std::vector<COverlayObject::CMapping> mappings(g_mark_manager.marks.size());
    for (size_t i = 0; i < mappings.size(); ++i) {
        COverlayMark *mark = g_mark_manager.marks[i];
        mark->SetIcon(icons[i % 4], GraphicsColor(float(i % 3) / 2, 0.2f, 0.5f, 1));
        mark->LoadIcon();
        mappings[i].object = mark;
        mappings[i].screen.push_back(FPoint{rng.bounded(1920.0), rng.bounded(1080.0)});
    }
    return mappings;
}

// The picture the painted chart item paints into on the software scene
// graph (0) or on the OpenGL one (1).
QImage framePicture(const benchmark::State &state)
{
    return QImage(1920, 1080, state.range(0) ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

void byBackend(benchmark::internal::Benchmark *b)
{
    b->ArgName("gl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// A chart view of 1920 x 1080 at level 0 over the marks of `mappings`,
// their image points where the frame shows them.
std::unique_ptr<CZentileView> viewOver(const std::vector<COverlayObject::CMapping> &mappings)
{
    auto view = std::make_unique<CZentileView>(OV_HWND());
    view->setScreenRect(0, 0, 1920, 1080);
    view->setView(0, 0, 0);
    for (const auto &m : mappings) {
        COverlayObject::CMapping &mapping = view->mappings()[m.object->GetKey()];
        mapping.object = m.object;
        mapping.image = m.screen;
        mapping.count = 1;
        mapping.kind = COverlayObject::CMapping::HIT_POINTS;
        mapping.set_bounds();
    }
    return view;
}

// The frame as the chart view draws it, frame after frame, with the marks
// unchanged since the last one (the view redraws on every position fix,
// chart square delivered and timer step): its overlay layer laid over the
// chart.
void BM_FrameOf20000Marks(benchmark::State &state)
{
    std::vector<COverlayObject::CMapping> mappings = frameOfMarks();
    auto view = viewOver(mappings);
    QImage frame = framePicture(state);
    for (auto _ : state) {
        QPainter p(&frame);
        view->drawOverlays(&p);
    }
    view.reset();
}
BENCHMARK(BM_FrameOf20000Marks)->Apply(byBackend);

// The frame after a change to the marks that the view cannot place (an
// import, another look): it draws every mark again.
void BM_FrameOf20000MarksAfterChange(benchmark::State &state)
{
    std::vector<COverlayObject::CMapping> mappings = frameOfMarks();
    auto view = viewOver(mappings);
    QImage frame = framePicture(state);
    for (auto _ : state) {
        view->invalidateOverlayLayer();
        QPainter p(&frame);
        view->drawOverlays(&p);
    }
    view.reset();
}
BENCHMARK(BM_FrameOf20000MarksAfterChange)->Apply(byBackend);

// The frame after one mark moved, as a user drags or edits one among
// 20,000: the view on a real chart, the marks mapped through it, one moved
// to another place each frame; the kept layer is drawn again only where the
// mark was and where it is.
void BM_FrameOf20000MarksAfterOneMoves(benchmark::State &state)
{
    std::vector<COverlayObject::CMapping> mappings = frameOfMarks();
    auto view = std::make_unique<CZentileView>(OV_HWND());
    view->setScreenRect(0, 0, 1920, 1080);
    bool done = false, ok = false;
    const std::string chart = qEnvironmentVariable("ORVANTA_SOURCE_DIR").toStdString() +
                              "/tests/data/charts/solent_coastal.ztl";
    view->onOpen(OV_HWND(), chart.c_str(), false, [&](bool r) {
        done = true;
        ok = r;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!ok) {
        state.SkipWithError("the chart did not open");
        return;
    }
    view->setView(0, 0, 0);
    for (size_t i = 0; i < mappings.size(); ++i) {
        COverlayMark *mark = g_mark_manager.marks[i];
        view->ScreenTolatlong(mappings[i].screen.front().x, mappings[i].screen.front().y, mark->lat, mark->lon);
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    QImage frame = framePicture(state);
    {
        QPainter p(&frame);
        view->drawOverlays(&p);
    }
    QRandomGenerator rng(11);
    COverlayMark *moving = g_mark_manager.marks[mappings.size() / 2];
    for (auto _ : state) {
        view->ScreenTolatlong(rng.bounded(1920.0), rng.bounded(1080.0), moving->lat, moving->lon);
        moving->Dispatch(COverlayObject::ADDED_OR_MOVED);
        QPainter p(&frame);
        view->drawOverlays(&p);
    }
    state.counters["pixels_drawn"] = double(view->overlayLayer().lastDrawnPixels());
    view.reset();
}
BENCHMARK(BM_FrameOf20000MarksAfterOneMoves)->Apply(byBackend);

// Reference for the frame, run beside it so the machine's load can be told
// apart: the same 20,000 icons in the same places drawn whole, one plain
// pixmap call each, with no mark code around them.
void BM_FrameOfWholeIconsReference(benchmark::State &state)
{
    std::vector<COverlayObject::CMapping> mappings = frameOfMarks();
    QImage frame = framePicture(state);
    for (auto _ : state) {
        QPainter p(&frame);
        for (size_t i = 0; i < mappings.size(); ++i) {
            const COverlayMark *mark = g_mark_manager.marks[i];
            const FPoint &at = mappings[i].screen.front();
            DrawIcon(&p, float(at.x - mark->icon_hotspot.x), float(at.y - mark->icon_hotspot.y), mark->icon_cache);
        }
    }
}
BENCHMARK(BM_FrameOfWholeIconsReference)->Apply(byBackend);

void BM_Nearest8Of100000(benchmark::State &state)
{
    fill(100000, 0);
    std::vector<COverlayMark *> list;
    for (auto _ : state) {
        g_mark_manager.FindNearestVisibleMarks(50.5, -0.5, 8, list);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_Nearest8Of100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference for the nearest 8, run beside it: every visible mark ranked by
// the same distance and the whole list sorted.
void BM_NearestBySortingAllReference(benchmark::State &state)
{
    fill(100000, 0);
    std::vector<COverlayMark *> list;
    for (auto _ : state) {
        CSimpleGrid grid;
        grid.SetOrigin(50.5, -0.5);
        std::vector<std::pair<double, COverlayMark *>> ranked;
        for (COverlayMark *mark : g_mark_manager.marks)
            if (mark->isVisible())
                ranked.emplace_back(grid.distance_squared(mark->lat, mark->lon), mark);
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        list.clear();
        for (size_t i = 0; i < std::min<size_t>(8, ranked.size()); ++i)
            list.push_back(ranked[i].second);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_NearestBySortingAllReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    g_mark_manager.folder = dir.path().toStdString();
    PersistantData::LoadAll("bench_overlays");
    const int result = runBenchmarks(argc, argv);
    g_mark_manager.ClearAll();
    return result;
}
