// The chart page of the main window at 1920 x 1080 (the chart that comes with
// the program, the default layout's first page):
// - FlingFrames, PinchFrames: the time from one scripted input step, sent
//   through the chart window's slots as the QML sends it, to the frame that
//   shows it on screen; p50, p95 and p99 over the run (target p95 <= 16.7 ms);
// - ReferenceFrames: the same window and page, the chart's painting replaced
//   by a painted item set up as the chart window is that only moves a
//   picture of the chart's frame format, stepped the same way: what a frame
//   of this page costs without the chart's own work, in the same run;
// - BareWindowFrames, BareWindowPaintedFrames: what any frame of a window of
//   the chart window's size costs on this scene graph, in the same run: an
//   empty window of that size, and the same window covered by one painted
//   item that only blits a picture (the floor under ReferenceFrames);
// - FlingPaint, PinchPaint, ReferencePaint: the same steps, each timed to the
//   end of its paint into the picture the painted item's node paints it
//   into before the scene graph uploads it (the window's device pixels, of
//   the backend's own format, scaled from item units, cleared, with the
//   item's render hints); the reference blits a picture that size (the
//   chart window's device pixels where a window is open, else 1920 x 1080);
//   beside each, the painting thread's own processor time per frame;
// - MarksPanFrames, MarksPinchFrames, MarksPanPaint, MarksPinchPaint: the
//   same for a drag and for a pinch with its eased zoom over 20,000 marks
//   and 1,000 tracks of 1,000 points, on a window of 1920 x 1080 device
//   pixels at the screen's pixel ratio (run with QT_SCALE_FACTOR=2 for a
//   ratio of 2: the window is then 960 x 540); targets p95 <= 8 ms for the
//   drag's paint and frames, <= 16.7 ms for the pinch's;
// - IdleCpu: the share of a core the program's process takes while nothing
//   moves (target <= 1 %), with its resident memory;
// - ChartMemory: the resident memory of this process with the chart complete
//   on the page, and what each 1,000 more squares in the view's cache add.
// Run it on a real window: QT_QPA_PLATFORM=xcb under Xvfb (the default is the
// offscreen platform, which draws too, but shows nothing).
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "MainWindowBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QQmlApplicationEngine>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

namespace {

bool ensureWindow()
{
    if (g_window)
        return true;
    if (!openMainWindow())
        return false;
    return waitForChartWindow();
}

// A fling: a finger drags 24 pixels a frame for 60 frames, lifts, and the
// chart coasts on the heartbeat until it stops.
void BM_FlingFrames(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    CZentileView *view = w->mapItem()->view();
    std::vector<double> frames;
    for (auto _ : state) {
        double x = 600, y = 500;
        w->onSingleTouchDown(x, y);
        for (int i = 0; i < 60; ++i) {
            const double dx = (i / 15) % 2 ? -24 : 24;
            frames.push_back(timedFrame(g_window, [&] {
                x += dx;
                y += dx / 3;
                w->onSingleTouchMove(x, y);
            }));
        }
        w->onSingleTouchUp();
        for (int i = 0; i < 60 && view->isEasing(); ++i)
            frames.push_back(timedFrame(g_window, [&] { w->mapItem()->OnHeartbeat(); }));
    }
    reportFrameTimes(state, frames);
}
BENCHMARK(BM_FlingFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// A pinch: two fingers spread from 200 to 560 pixels apart and close again,
// 10 pixels a frame, then the zoom eases back.
void BM_PinchFrames(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    std::vector<double> frames;
    for (auto _ : state) {
        const double cx = 960, cy = 540;
        double d = 200;
        w->onPinchBegin(cx, cy, d * d);
        for (int i = 0; i < 72; ++i) {
            d += i < 36 ? 10 : -10;
            frames.push_back(timedFrame(g_window, [&] { w->onPinchMove(cx, cy, d * d); }));
        }
        w->onPinchEnd();
        for (int i = 0; i < 20 && w->mapItem()->view()->isEasing(); ++i)
            frames.push_back(timedFrame(g_window, [&] { w->mapItem()->OnHeartbeat(); }));
    }
    reportFrameTimes(state, frames);
}
BENCHMARK(BM_PinchFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// The picture a painted item paints into on this window's scene graph: the
// software backend's surface is an opaque pixmap, the others' a
// premultiplied ARGB image that is then uploaded (Qt 6.4's painter node; a
// picture of RGBA bytes here would take the chart's paths for another
// layout than the program's).
QImage paintTarget(QSize size)
{
    const bool software = g_window && g_window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    return QImage(size, software ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
}

// The picture the scene graph's painter node paints the chart window into:
// the window's size in device pixels (the item's size times the window's
// pixel ratio), itself of pixel ratio 1.
QSize nodeSize(const CDVI_Zentile_Window *w)
{
    const qreal r = w->window() ? w->window()->devicePixelRatio() : 1;
    return QSize(int(std::lround(w->width() * r)), int(std::lround(w->height() * r)));
}

QImage nodeTarget(CDVI_Zentile_Window *w) { return paintTarget(nodeSize(w)); }

// The processor time of the calling thread, ms.
double paintingThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The painting thread's own processor time per frame beside the wall time
// (thread_cpu_p50_ms, thread_cpu_p95_ms): on a loaded machine the wall time
// is mostly waiting for a core.
void reportThreadCpu(benchmark::State &state, std::vector<double> cpu)
{
    if (cpu.empty())
        return;
    std::sort(cpu.begin(), cpu.end());
    state.counters["thread_cpu_p50_ms"] = cpu[cpu.size() / 2];
    state.counters["thread_cpu_p95_ms"] = cpu[std::min(cpu.size() - 1, size_t(0.95 * cpu.size()))];
}

// The frames a window started (synchronised) and showed, counted on the
// thread that renders them.
class WindowFrames
{
public:
    explicit WindowFrames(QQuickWindow *window)
    {
        m_sync = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [this] { ++m_started; }, Qt::DirectConnection);
        m_swap = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                ++m_shown;
                if (QEventLoop *loop = m_waiting.load())
                    QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    ~WindowFrames()
    {
        QObject::disconnect(m_sync);
        QObject::disconnect(m_swap);
    }
    WindowFrames(const WindowFrames &) = delete;
    WindowFrames &operator=(const WindowFrames &) = delete;

    // The frames shown so far.
    int shown() const { return m_shown.load(); }

    // Returns once every frame started has been shown (at most a second).
    void waitUntilShown()
    {
        QElapsedTimer t;
        t.start();
        while (m_shown.load() < m_started.load() && t.elapsed() < 1000) {
            QEventLoop loop;
            m_waiting = &loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            if (m_shown.load() < m_started.load())
                loop.exec();
            m_waiting = nullptr;
        }
    }

private:
    QMetaObject::Connection m_sync, m_swap;
    std::atomic<int> m_started{0}, m_shown{0};
    std::atomic<QEventLoop *> m_waiting{nullptr};
};

// The frames of the main window, counted from the first call on (none
// without one).
WindowFrames *windowFrames()
{
    static WindowFrames *frames = nullptr;
    if (!frames && g_window)
        frames = new WindowFrames(g_window);
    return frames;
}

// Lets the frames of the main window under way end.
void waitForWindowFrames()
{
    if (WindowFrames *frames = windowFrames())
        frames->waitUntilShown();
}

// One step and the chart window's paint into its node's picture, prepared
// as the node prepares it: scaled from item units to the picture's pixels,
// cleared, with the item's hints. With `cpu`, the thread's processor time
// of it is added there. A frame of the window still under way is let end
// first: in the program the chart paints while the thread that renders
// synchronises with the window, never beside one of its frames (a render
// thread drawing the window meanwhile would share the machine with the
// paint timed here, which the software scene graph, drawing on this thread,
// never does).
double timedPaint(CDVI_Zentile_Window *w, QImage &target, const std::function<void()> &step,
                  std::vector<double> *cpu = nullptr)
{
    waitForWindowFrames();
    const double cpuBefore = cpu ? paintingThreadMs() : 0;
    QElapsedTimer t;
    t.start();
    step();
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform,
                           w->antialiasing());
    painter.scale(target.width() / w->width(), target.height() / w->height());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, w->width(), w->height()), w->fillColor());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    w->paint(&painter);
    painter.end();
    const double ms = t.nsecsElapsed() / 1e6;
    if (cpu)
        cpu->push_back(paintingThreadMs() - cpuBefore);
    return ms;
}

void BM_FlingPaint(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    CZentileView *view = w->mapItem()->view();
    QImage target = nodeTarget(w);
    std::vector<double> frames, cpu;
    for (auto _ : state) {
        double x = 600, y = 500;
        w->onSingleTouchDown(x, y);
        for (int i = 0; i < 60; ++i) {
            const double dx = (i / 15) % 2 ? -24 : 24;
            frames.push_back(timedPaint(
                w, target,
                [&] {
                    x += dx;
                    y += dx / 3;
                    w->onSingleTouchMove(x, y);
                },
                &cpu));
            // Squares decoded meanwhile join the cache, as between frames.
            QCoreApplication::processEvents();
            view->onTimer();
        }
        w->onSingleTouchUp();
        for (int i = 0; i < 60 && view->isEasing(); ++i)
            frames.push_back(timedPaint(w, target, [&] { w->mapItem()->OnHeartbeat(); }, &cpu));
    }
    reportFrameTimes(state, frames);
    reportThreadCpu(state, cpu);
}
BENCHMARK(BM_FlingPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PinchPaint(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    QImage target = nodeTarget(w);
    std::vector<double> frames, cpu;
    for (auto _ : state) {
        const double cx = 960, cy = 540;
        double d = 200;
        w->onPinchBegin(cx, cy, d * d);
        for (int i = 0; i < 72; ++i) {
            d += i < 36 ? 10 : -10;
            frames.push_back(timedPaint(w, target, [&] { w->onPinchMove(cx, cy, d * d); }, &cpu));
            QCoreApplication::processEvents();
            w->mapItem()->view()->onTimer();
        }
        w->onPinchEnd();
        for (int i = 0; i < 20 && w->mapItem()->view()->isEasing(); ++i)
            frames.push_back(timedPaint(w, target, [&] { w->mapItem()->OnHeartbeat(); }, &cpu));
    }
    reportFrameTimes(state, frames);
    reportThreadCpu(state, cpu);
}
BENCHMARK(BM_PinchPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Marks and tracks -----------------------------------------------------------

// The window sized to 1920 x 1080 device pixels with the chart on it and
// 20,000 marks and 1,000 tracks of 1,000 points spread over the chart's
// view and a screen beyond each edge, all mapped; made once.
bool ensureMarksWindow()
{
    static bool made = false;
    if (made)
        return chartWindow() != nullptr;
    // Not ensureWindow: at a ratio of 2 a window of 1920 x 1080 units may
    // not fit the screen.
    if (!g_window && !openMainWindow())
        return false;
    const qreal r = g_window->devicePixelRatio();
    g_window->resize(int(std::lround(1920 / r)), int(std::lround(1080 / r)));
    // The chart item takes what the page's layout gives it at that size.
    if (!waitFor([r] {
            CDVI_Zentile_Window *w = chartWindow();
            return w && w->mapItem() && w->mapItem()->view() && std::lround(g_window->width() * r) == 1920 &&
                   std::lround(w->width() * r) <= 1920;
        }))
        return false;
    waitNextFrame(g_window);
    CZentileView *view = chartWindow()->mapItem()->view();
    const FRect screen = view->screenRect();
    const double w = screen.right - screen.left, h = screen.bottom - screen.top;
    QRandomGenerator rng(5);
    const auto at = [&](double sx, double sy) {
        double lat = 0, lon = 0;
        view->ScreenTolatlong(sx, sy, lat, lon);
        return std::pair{lat, lon};
    };
    const char *icons[] = {"Flag", "Dot", "Anchor", "Square"};
    for (int i = 0; i < 20000; ++i) {
        auto [lat, lon] = at(rng.bounded(3 * w) - w, rng.bounded(3 * h) - h);
        auto *mark = new COverlayMark;
        mark->lat = lat;
        mark->lon = lon;
        mark->name = "Mark " + std::to_string(i);
        mark->SetIcon(icons[i % 4], GraphicsColor(float(i % 3) / 2, 0.2f, 0.5f, 1));
        g_mark_manager.marks.push_back(mark);
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    for (int t = 0; t < 1000; ++t) {
        auto *track = new COverlayTrack;
        track->name = "Track " + std::to_string(t);
        double sx = rng.bounded(3 * w) - w, sy = rng.bounded(3 * h) - h, heading = rng.bounded(6.28);
        for (int i = 0; i < 1000; ++i) {
            heading += rng.bounded(0.6) - 0.3;
            sx += 3 * std::cos(heading);
            sy += 3 * std::sin(heading);
            auto [lat, lon] = at(sx, sy);
            track->addPoint(CTrackPoint{lat, lon, 1.7e9 + i * 10, 0, 0}, false);
        }
        g_track_manager.push_back(track);
        track->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    made = true;
    waitNextFrame(g_window);
    return true;
}

// A drag of 60 steps of 12 item units (24 device pixels at ratio 2), to and
// fro; a pinch spreading from 100 to 280 item units and back, 5 a step,
// then its eased zoom; `frame` times each step.
void dragSteps(CDVI_Zentile_Window *w, std::vector<double> &frames,
               const std::function<double(const std::function<void()> &)> &frame)
{
    double x = 300, y = 250;
    w->onSingleTouchDown(x, y);
    for (int i = 0; i < 60; ++i) {
        const double dx = (i / 15) % 2 ? -12 : 12;
        frames.push_back(frame([&] {
            x += dx;
            y += dx / 3;
            w->onSingleTouchMove(x, y);
        }));
    }
    w->onSingleTouchUp();
    // The chart stops before the pinch: no fling left.
    w->onSingleTouchDown(x, y);
    w->onSingleTouchUp();
}

void pinchSteps(CDVI_Zentile_Window *w, std::vector<double> &frames,
                const std::function<double(const std::function<void()> &)> &frame)
{
    const double cx = 480, cy = 270;
    double d = 100;
    w->onPinchBegin(cx, cy, d * d);
    for (int i = 0; i < 72; ++i) {
        d += i < 36 ? 5 : -5;
        frames.push_back(frame([&] { w->onPinchMove(cx, cy, d * d); }));
    }
    w->onPinchEnd();
    for (int i = 0; i < 20 && w->mapItem()->view()->isEasing(); ++i)
        frames.push_back(frame([&] { w->mapItem()->OnHeartbeat(); }));
}

void marksFrames(benchmark::State &state,
                 void (*steps)(CDVI_Zentile_Window *, std::vector<double> &,
                               const std::function<double(const std::function<void()> &)> &))
{
    if (!ensureMarksWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    std::vector<double> frames;
    for (auto _ : state)
        steps(w, frames, [](const std::function<void()> &step) { return timedFrame(g_window, step); });
    reportFrameTimes(state, frames);
    state.counters["pixel_ratio"] = g_window->devicePixelRatio();
    state.counters["device_width"] = std::lround(w->width() * g_window->devicePixelRatio());
}

void marksPaint(benchmark::State &state,
                void (*steps)(CDVI_Zentile_Window *, std::vector<double> &,
                              const std::function<double(const std::function<void()> &)> &))
{
    if (!ensureMarksWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    QImage target = nodeTarget(w);
    std::vector<double> frames;
    // Only this paint draws the view meanwhile: the window's own frames
    // would draw its layer for their picture in between.
    w->setVisible(false);
    // What the mark layer drew on each frame: all of it, a part (the strips
    // a pan uncovered), or nothing (a kept picture moved or scaled).
    const COverlayLayer &layer = w->mapItem()->view()->overlayLayer();
    const qint64 whole = qint64(target.width()) * target.height();
    double drawn = 0, wholeFrames = 0, partFrames = 0;
    std::vector<double> cpu;
    const int framesBefore = windowFrames()->shown();
    for (auto _ : state)
        steps(w, frames, [&](const std::function<void()> &step) {
            const double before = paintingThreadMs();
            const double ms = timedPaint(w, target, step);
            cpu.push_back(paintingThreadMs() - before);
            const qint64 px = layer.lastDrawnPixels();
            drawn += double(px);
            wholeFrames += px >= whole ? 1 : 0;
            partFrames += px > 0 && px < whole ? 1 : 0;
            // Squares decoded meanwhile join the cache, as between frames.
            QCoreApplication::processEvents();
            return ms;
        });
    w->setVisible(true);
    reportFrameTimes(state, frames);
    state.counters["window_frames"] = windowFrames()->shown() - framesBefore;
    if (!frames.empty()) {
        state.counters["layer_px_per_frame"] = drawn / double(frames.size());
        state.counters["layer_whole_frames"] = wholeFrames;
        state.counters["layer_part_frames"] = partFrames;
    }
    reportThreadCpu(state, std::move(cpu));
    state.counters["pixel_ratio"] = g_window->devicePixelRatio();
    state.counters["device_width"] = target.width();
}

void BM_MarksPanFrames(benchmark::State &state) { marksFrames(state, dragSteps); }
BENCHMARK(BM_MarksPanFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_MarksPinchFrames(benchmark::State &state) { marksFrames(state, pinchSteps); }
BENCHMARK(BM_MarksPinchFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_MarksPanPaint(benchmark::State &state) { marksPaint(state, dragSteps); }
BENCHMARK(BM_MarksPanPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_MarksPinchPaint(benchmark::State &state) { marksPaint(state, pinchSteps); }
BENCHMARK(BM_MarksPinchPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReferencePaint(benchmark::State &state)
{
    // The size of the chart window's picture where there is one (at a ratio
    // of 2 the fling's window has four times the pixels of the marks').
    const CDVI_Zentile_Window *w = g_window ? chartWindow() : nullptr;
    const QSize size = w ? nodeSize(w) : QSize(1920, 1080);
    QImage picture(size, QImage::Format_RGB32), target = paintTarget(size);
    state.counters["device_width"] = size.width();
    picture.fill(0x6699cc);
    std::vector<double> frames, cpu;
    waitForWindowFrames();
    for (auto _ : state)
        for (int i = 0; i < 120; ++i) {
            const double cpuBefore = paintingThreadMs();
            QElapsedTimer t;
            t.start();
            QPainter painter(&target);
            painter.drawImage(QPointF(i % 8, 0), picture);
            painter.end();
            frames.push_back(t.nsecsElapsed() / 1e6);
            cpu.push_back(paintingThreadMs() - cpuBefore);
        }
    reportFrameTimes(state, frames);
    reportThreadCpu(state, cpu);
}
BENCHMARK(BM_ReferencePaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: a painted item set up as the chart window is (the same
// size, the same painting hints and fill, opaque) that only blits a picture
// of the chart's own frame format. It lies on the chart window, beneath the
// chart's buttons, so that the frame is the chart page's frame with the same
// controls on it and only the chart's painting is replaced.
class BlitItem : public QQuickPaintedItem
{
public:
    explicit BlitItem(QQuickPaintedItem *chart)
        : QQuickPaintedItem(chart), m_picture(chart->size().toSize(), QImage::Format_RGB32)
    {
        m_picture.fill(0x6699cc);
        setOpaquePainting(chart->opaquePainting());
        setAntialiasing(chart->antialiasing());
        setSmooth(chart->smooth());
        setMipmap(chart->mipmap());
        setFillColor(chart->fillColor());
        setRenderTarget(chart->renderTarget());
        setSize(chart->size());
        const QList<QQuickItem *> children = chart->childItems();
        if (children.constFirst() != this)
            stackBefore(children.constFirst());
    }
    void paint(QPainter *painter) override { painter->drawImage(QPointF(m_shift, 0), m_picture); }
    int m_shift = 0;

private:
    QImage m_picture;
};

void BM_ReferenceFrames(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    auto *item = new BlitItem(w);
    waitNextFrame(g_window);
    std::vector<double> frames;
    for (auto _ : state)
        for (int i = 0; i < 120; ++i)
            frames.push_back(timedFrame(g_window, [&] {
                item->m_shift = (item->m_shift + 1) % 8;
                item->update();
            }));
    delete item;
    reportFrameTimes(state, frames);
}
BENCHMARK(BM_ReferenceFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// A window of its own, the chart window's size, empty or covered by a
// painted item that blits a picture, updated 120 times a round.
void bareWindowFrames(benchmark::State &state, bool painted)
{
    if (!ensureWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    const QSize size = chartWindow()->size().toSize();
    QQuickWindow window;
    window.resize(size);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(0x6699cc);
    class Blit : public QQuickPaintedItem
    {
    public:
        using QQuickPaintedItem::QQuickPaintedItem;
        void paint(QPainter *painter) override { painter->drawImage(QPointF(shift, 0), *picture); }
        const QImage *picture = nullptr;
        int shift = 0;
    };
    Blit *item = nullptr;
    if (painted) {
        item = new Blit(window.contentItem());
        item->picture = &picture;
        item->setOpaquePainting(true);
        item->setSize(QSizeF(size));
    }
    window.show();
    if (!waitFor([&] { return window.isExposed(); })) {
        state.SkipWithError("the window did not show");
        return;
    }
    waitNextFrame(&window);
    std::vector<double> frames;
    for (auto _ : state)
        for (int i = 0; i < 120; ++i)
            frames.push_back(timedFrame(&window, [&] {
                if (item) {
                    item->shift = (item->shift + 1) % 8;
                    item->update();
                }
            }));
    reportFrameTimes(state, frames);
}

void BM_BareWindowFrames(benchmark::State &state) { bareWindowFrames(state, false); }
BENCHMARK(BM_BareWindowFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_BareWindowPaintedFrames(benchmark::State &state) { bareWindowFrames(state, true); }
BENCHMARK(BM_BareWindowPaintedFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident bytes of this process, once the allocator has handed back what
// it holds free.
double residentMiB()
{
    malloc_trim(0);
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// Cached squares that hold decoded pixels.
int decodedSquares(CZentileView *view)
{
    int n = 0;
    for (const CCachedZentile::DIB_square *s = view->squares().front(); s; s = s->next)
        n += s->pixels ? 1 : 0;
    return n;
}

// The view's last drawn grid has squares and waits for none (cells off the
// chart have none).
bool gridComplete(const CCachedZentile::square_map &grid)
{
    return std::any_of(grid.current.begin(), grid.current.end(), [](auto *s) { return s != nullptr; }) &&
           std::none_of(grid.in_progress.begin(), grid.in_progress.end(), [](uint8_t b) { return b != 0; });
}

// The memory of the chart page with the chart complete on screen, and what
// 1,000 more cached squares add: the view's cache holds three squares for
// each cell of the largest frame it drew, so it grows when the view draws a
// larger frame; here one of about 1,000 cells more than the window's, at the
// deepest zoom, while the window itself does not paint.
void BM_ChartMemory(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    CZentileView *view = w->mapItem()->view();
    for (auto _ : state) {
        // A frame of the window's full size, complete. On the software
        // backend the window here does not paint again by itself when the
        // squares come, so this frame is painted as the window paints it.
        const bool software = g_window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        QImage frame = paintTarget(QSize(int(w->width()), int(w->height())));
        w->update();
        const auto whole = [&] {
            if (software) {
                QPainter painter(&frame);
                w->paint(&painter);
            }
            const CCachedZentile::square_map &grid = view->grid();
            const FRect &screen = view->screenRect();
            return grid.columns * 256 >= screen.right - screen.left && grid.rows * 256 >= screen.bottom - screen.top &&
                   gridComplete(grid);
        };
        if (!waitFor(whole, 60000)) {
            state.SkipWithError("the chart did not complete within 60 s");
            return;
        }
        QCoreApplication::processEvents();
        const double before = residentMiB();
        const int squares = decodedSquares(view);
        const int cells = int(view->grid().current.size());
        w->setVisible(false);
        QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
        const auto draw = [&] {
            QPainter painter(&target);
            view->Draw(&painter, FRect{0, 0, 32 * 256, 33 * 256}, FPoint(0, 0), -2);
        };
        const bool grown = waitFor([&] {
            draw();
            return gridComplete(view->grid());
        }, 120000);
        draw(); // the last squares' first draw
        const double after = residentMiB();
        const int more = decodedSquares(view) - squares;
        w->setVisible(true);
        w->update();
        if (!grown || more < 1000) {
            state.SkipWithError("the cache did not grow by 1,000 squares within 120 s");
            return;
        }
        state.counters["rss_MiB"] = before;
        state.counters["window_cells"] = cells;
        state.counters["squares"] = squares;
        state.counters["more_squares"] = more;
        state.counters["MiB_per_1000_squares"] = (after - before) * 1000 / more;
    }
}
BENCHMARK(BM_ChartMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

double residentMiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// The program on a fresh profile, left alone once its chart is complete.
void BM_IdleCpu(benchmark::State &state)
{
    const QString program = qEnvironmentVariable("ORVANTA_BINARY");
    if (program.isEmpty()) {
        state.SkipWithError("set ORVANTA_BINARY to the program");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            env.insert(name, home.path() + "/" + name);
        env.insert("ORVANTA_INSTANCE_KEY", "bench-idle");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {});
        QByteArray log;
        QElapsedTimer limit;
        limit.start();
        while (!log.contains("first complete chart frame") && limit.elapsed() < 60000 &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(5);
            log += process.readAllStandardError();
        }
        if (!log.contains("first complete chart frame")) {
            state.SkipWithError("no chart frame within 60 s");
            return;
        }
        // The start's own work settles first (the controls fade after 5 s).
        QThread::msleep(8000);
        const double before = cpuSeconds(process.processId());
        QElapsedTimer wall;
        wall.start();
        QThread::msleep(10000);
        const double used = cpuSeconds(process.processId()) - before;
        state.counters["cpu_percent"] = 100 * used / (wall.nsecsElapsed() / 1e9);
        state.counters["rss_MiB"] = residentMiB(process.processId());
        process.terminate();
        process.waitForFinished(30000);
    }
}
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runMainWindowBenchmarks(argc, argv);
}
