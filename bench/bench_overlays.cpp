// Marks and routes: the two files saved and loaded with 100,000 marks and
// 10,000 routes of 20 waypoints; a 1920 x 1080 frame of 20,000 marks with
// icons; the 8 nearest of 100,000 marks.
//
// Targets: save and load <= 1 s each (the save includes fsync and the
// rename); the frame <= 4 ms; the nearest 8 <= 5 ms. The frame is drawn as
// the chart view draws it: unchanged, just after one mark moved, and after
// a change that draws every mark again; it has a
// reference beside it: the same icons drawn whole by plain pixmap calls
// (the change <= 1.0x that: FrameAfterChangeBesideWholeIcons draws the two
// in turn and gives their ratio).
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
#include <vector>

#include <sched.h>
#include <time.h>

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

// Puts the pixels of `picture` out of every cache level before a timed
// frame, so that each frame starts from the same place. 20,000 icons over
// the frame touch each line of its 8 MB several times: drawn on a picture
// the caches hold (the frame before was the same one, and nothing else
// went through them meanwhile) they take about half the time they take on
// one they do not, and which of the two a frame met changed with whatever
// else ran on the machine, or on the core, between two frames. In the
// program the chart's squares and the scene graph's upload go through the
// caches between two overlay frames.
void evict(const QImage &picture)
{
#if defined(__x86_64__) || defined(__i386__)
    const auto *bits = reinterpret_cast<const char *>(picture.constBits());
    const qsizetype size = picture.sizeInBytes();
    for (qsizetype at = 0; at < size; at += 64)
        __builtin_ia32_clflush(bits + at);
    __builtin_ia32_mfence();
#else
    // Elsewhere: writes enough other memory to push the picture out.
    Q_UNUSED(picture);
    static std::vector<char> other(size_t(128) << 20);
    static char value = 0;
    std::fill(other.begin(), other.end(), ++value);
    benchmark::DoNotOptimize(other.data());
#endif
}

// The view's first frame, left out of every frame benchmark: it builds the
// view's index of the objects and each icon's trimmed picture, and it
// touches the picture's pages for the first time (some hundred ms, which
// as the benchmark's one iteration on a slow machine would be its result).
void firstFrame(CZentileView &view, QImage &frame)
{
    QPainter p(&frame);
    view.drawOverlays(&p);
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
    firstFrame(*view, frame);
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
    firstFrame(*view, frame);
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

// The same 20,000 icons in the same places drawn whole, one plain pixmap
// call each, with no mark code around them.
void drawIconsWhole(QImage &frame, const std::vector<COverlayObject::CMapping> &mappings)
{
    QPainter p(&frame);
    for (size_t i = 0; i < mappings.size(); ++i) {
        const COverlayMark *mark = g_mark_manager.marks[i];
        const FPoint &at = mappings[i].screen.front();
        DrawIcon(&p, float(at.x - mark->icon_hotspot.x), float(at.y - mark->icon_hotspot.y), mark->icon_cache);
    }
}

// Reference for the frame, run beside it so the machine's load can be told
// apart: the icons drawn whole.
void BM_FrameOfWholeIconsReference(benchmark::State &state)
{
    std::vector<COverlayObject::CMapping> mappings = frameOfMarks();
    QImage frame = framePicture(state);
    drawIconsWhole(frame, mappings);
    for (auto _ : state)
        drawIconsWhole(frame, mappings);
}
BENCHMARK(BM_FrameOfWholeIconsReference)->Apply(byBackend);


// The frame after a change beside the icons drawn whole, frame for frame:
// each iteration draws one of each, on pictures of their own, and times
// each by this thread's processor time, on the one core the thread started
// on, so that both meet the same machine. Run apart, their wall times tell
// the machine more than the drawing (a process that shares the core doubles
// whichever runs meanwhile), and on a virtual machine one core can draw the
// icons at less than half the speed of another (the marks, whose target
// rows are fetched ahead, at two thirds): a thread that the scheduler moves
// between two such cores meets either. Reports the median of each
// (marks_ms, icons_ms), their ratio (marks_vs_icons) and the core (cpu);
// run under taskset -c <core> to choose it.
void BM_FrameAfterChangeBesideWholeIcons(benchmark::State &state)
{
    cpu_set_t allowed, one;
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int cpu = sched_getcpu();
    CPU_ZERO(&one);
    if (cpu >= 0 && cpu < CPU_SETSIZE) {
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    std::vector<COverlayObject::CMapping> mappings = frameOfMarks();
    auto view = viewOver(mappings);
    QImage marksFrame = framePicture(state), iconsFrame = framePicture(state);
    firstFrame(*view, marksFrame);
    drawIconsWhole(iconsFrame, mappings);
    std::vector<double> marks, icons;
    for (auto _ : state) {
        evict(marksFrame);
        evict(view->overlayLayer().image());
        double before = threadCpuMs();
        view->invalidateOverlayLayer();
        {
            QPainter p(&marksFrame);
            view->drawOverlays(&p);
        }
        marks.push_back(threadCpuMs() - before);
        evict(iconsFrame);
        before = threadCpuMs();
        drawIconsWhole(iconsFrame, mappings);
        icons.push_back(threadCpuMs() - before);
    }
    view.reset();
    const double m = median(marks), i = median(icons);
    state.counters["marks_ms"] = m;
    state.counters["icons_ms"] = i;
    state.counters["marks_vs_icons"] = i > 0 ? m / i : 0;
    state.counters["cpu"] = cpu;
    sched_setaffinity(0, sizeof allowed, &allowed);
}
BENCHMARK(BM_FrameAfterChangeBesideWholeIcons)->ArgName("gl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
