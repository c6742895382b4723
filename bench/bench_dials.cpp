// The dials and the profile item:
// - 24 dials (12 wind dials, 12 speedometers) on one 1920 x 1080 page, fed
//   from the data bus at 10 Hz: frame times of the rounds and the GUI
//   thread's time per round (the publications and what the dials do with
//   them), beside a bare Qt Quick scene of 24 Rectangle needles turned at
//   10 Hz in the same window, each over the window's colour (page:0) and
//   over the program's page background (page:1); and the process's CPU
//   time per frame (every thread's, software GL's rasteriser among them),
//   which a busy machine stretches less than the frame times.
// - Attaching a page of 12 wind dials up to its first frame, beside the same
//   page of 12 text items.
// - Dragging the marker across a 1920-pixel profile item with two track
//   graphs: GUI time per move, beside a bare QPainter fill of the graphs'
//   polygons.
// Targets: p95 <= 16.7 ms and <= 2x the bare scene's, GUI <= 2 ms per round;
// attach <= 150 ms and <= 6x the text page; drag <= 0.2 ms per move.
// Run under a real X server (xvfb-run) for the software renderer's figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "core/Units.h"
#include "input/NMEASentence.h"
#include "instruments/Dials.h"
#include "instruments/ProfileItem.h"
#include "overlays/TrackManager.h"
#include "views/DisplayViewPage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;

// A page of `count` items of `kind` in a 6-column grid over the window.
struct Page
{
    CDisplayViewArrangementSet layout;
    CDisplayViewPageSet *set;
    CDisplayView *view;
    CDisplayViewPage *item;
    Page(const std::vector<int> &kinds, int columns, int rows)
    {
        set = new CDisplayViewPageSet(&layout);
        layout.pageSets().push_back(set);
        view = new CDisplayView(set);
        set->appendPage(view);
        set->setPage(view);
        view->arrangement().columns = columns;
        view->arrangement().rows = rows;
        for (size_t i = 0; i < kinds.size(); ++i) {
            auto *s = dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(kinds[i]));
            s->setRect(int(i) / columns, int(i) % columns, 1, 1);
            view->arrangement().items.push_back(s);
        }
        item = new CDisplayViewPage(g_window->contentItem());
        item->setSize(QSizeF(1920, 1080));
    }
    void attach() { item->AttachData(view); }
    ~Page()
    {
        delete item;
        QCoreApplication::processEvents();
    }
};

// The CPU time the whole process (GUI, render and rasteriser threads) spends
// from each round's step to the first frame synchronised after it, while the
// GUI thread only waits: the work a frame costs, which a loaded machine
// stretches far less than it stretches the frame's time. Reported as the
// median, cpu_ms. And the frame's time in two parts: from the step to the
// start of that frame's synchronisation (the render loop waits for its next
// frame slot, wait_p50_ms and wait_p95_ms) and from there until the frame is
// shown (synchronising, drawing and the swap, which with software GL is
// where the rasteriser works: draw_p50_ms and draw_p95_ms).
class FrameCpu
{
public:
    explicit FrameCpu(QQuickWindow *window)
    {
        m_sync = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this] {
                if (m_armed && !m_synced)
                    m_syncedAt = wallNow();
                m_synced = m_armed.load();
            },
            Qt::DirectConnection);
        m_swap = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                if (m_synced && m_armed.exchange(false)) {
                    m_synced = false;
                    const double shown = wallNow();
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_spent.push_back(now() - m_start);
                    m_wait.push_back(m_syncedAt - m_startedAt);
                    m_draw.push_back(shown - m_syncedAt);
                }
            },
            Qt::DirectConnection);
    }
    ~FrameCpu()
    {
        QObject::disconnect(m_sync);
        QObject::disconnect(m_swap);
    }
    // At the start of a round's step.
    void start()
    {
        m_start = now();
        m_startedAt = wallNow();
        m_synced = false;
        m_armed = true;
    }
    void report(benchmark::State &state)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spent.empty())
            return;
        const auto at = [](std::vector<double> &v, double q) {
            std::sort(v.begin(), v.end());
            return v[std::min(v.size() - 1, size_t(q * v.size()))];
        };
        state.counters["cpu_ms"] = at(m_spent, 0.5);
        state.counters["wait_p50_ms"] = at(m_wait, 0.5);
        state.counters["wait_p95_ms"] = at(m_wait, 0.95);
        state.counters["draw_p50_ms"] = at(m_draw, 0.5);
        state.counters["draw_p95_ms"] = at(m_draw, 0.95);
    }

private:
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    static double wallNow()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    QMetaObject::Connection m_sync, m_swap;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_synced{false};
    // Written by start() before m_armed is set, read where the frame is
    // drawn after it has seen m_armed.
    std::atomic<double> m_start{0};
    std::atomic<double> m_startedAt{0};
    std::atomic<double> m_syncedAt{0};
    std::mutex m_mutex;
    std::vector<double> m_spent;
    std::vector<double> m_wait;
    std::vector<double> m_draw;
};

void publishRound(int round)
{
    const float a = float(round % 360);
    CDataTrueWind wind(10, 600);
    wind.damping.Set(a, 12, 1e9 + round);
    Listener<CDataTrueWind>::Publish(wind);
    char mwv[64];
    std::snprintf(mwv, sizeof mwv, "$IIMWV,%.1f,R,%.1f,N,A", double(a), 10.0 + round % 7);
    int sum = 0;
    for (const char *c = mwv + 1; *c; ++c)
        sum ^= *c;
    char line[80];
    std::snprintf(line, sizeof line, "%s*%02X", mwv, sum);
    CNMEASentence::DispatchSentence(line, nullptr);
    CDataSpeedDirection d;
    d.direction_source = CDataSpeedDirection::SOURCE_GPS;
    d.gps_speed = 3 + float(round % 10);
    d.gps_course = a;
    Listener<CDataSpeedDirection>::Publish(d);
}

// With the argument 1, the program's page background beneath what a
// benchmark shows (a window-filling Rectangle of the theme's background
// tinted grey, as the main window has it); with 0, the window's own colour.
class PageBackground
{
public:
    explicit PageBackground(benchmark::State &state)
    {
        if (state.range(0) == 0)
            return;
        QQmlComponent c(g_engine);
        c.setData("import QtQuick\nimport QtQuick.Controls.Material\n"
                  "Rectangle { color: Qt.tint(Material.backgroundColor, \"#40808080\") }",
                  QUrl());
        m_item.reset(qobject_cast<QQuickItem *>(c.create()));
        if (!m_item) {
            state.SkipWithError("the page background did not load");
            return;
        }
        m_item->setParentItem(g_window->contentItem());
        m_item->setSize(QSizeF(g_window->width(), g_window->height()));
    }

private:
    std::unique_ptr<QQuickItem> m_item;
};

void BM_TwentyFourDialsAt10Hz(benchmark::State &state)
{
    std::vector<int> kinds;
    for (int i = 0; i < 24; ++i)
        kinds.push_back(i % 2 ? 99 + (i / 2) % 2 : 102);
    const PageBackground background(state);
    if (state.error_occurred())
        return;
    Page page(kinds, 6, 4);
    page.attach();
    waitNextFrame(g_window);
    FrameCpu cpu(g_window);
    const PacedRounds rounds = runPacedRounds(state, g_window, [&](int round) {
        cpu.start();
        publishRound(round);
    });
    grabIfAsked(g_window, "dials");
    reportPacedRounds(state, rounds);
    cpu.report(state);
}
BENCHMARK(BM_TwentyFourDialsAt10Hz)->ArgName("page")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_BareNeedlesAt10Hz(benchmark::State &state)
{
    const PageBackground background(state);
    if (state.error_occurred())
        return;
    std::vector<QQuickItem *> needles;
    auto *root = new QQuickItem(g_window->contentItem());
    for (int i = 0; i < 24; ++i) {
        QQmlComponent c(g_engine);
        c.setData("import QtQuick\nRectangle { width: 12; height: 130; color: \"orange\"; antialiasing: true }",
                  QUrl());
        auto *r = qobject_cast<QQuickItem *>(c.create());
        r->setParentItem(root);
        r->setPosition(QPointF(160 + 320 * (i % 6), 5 + 270 * (i / 6)));
        r->setTransformOrigin(QQuickItem::Bottom);
        needles.push_back(r);
    }
    waitNextFrame(g_window);
    grabIfAsked(g_window, "needles");
    FrameCpu cpu(g_window);
    reportPacedRounds(state, runPacedRounds(state, g_window, [&](int round) {
                          cpu.start();
                          for (QQuickItem *n : needles)
                              n->setRotation((round + 1) % 360);
                      }));
    cpu.report(state);
    delete root;
}
BENCHMARK(BM_BareNeedlesAt10Hz)->ArgName("page")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100);

void attachPage(benchmark::State &state, int kind)
{
    for (auto _ : state) {
        Page page(std::vector<int>(12, kind), 4, 3);
        state.SetIterationTime(timedFrame(g_window, [&] { page.attach(); }) / 1000);
    }
}

void BM_AttachTwelveWindDials(benchmark::State &state) { attachPage(state, 99); }
BENCHMARK(BM_AttachTwelveWindDials)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_AttachTwelveTextItems(benchmark::State &state) { attachPage(state, 69); }
BENCHMARK(BM_AttachTwelveTextItems)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// A track of `n` points wandering east with a varying height and speed.
COverlayTrack *makeTrack(int n, double phase)
{
    auto *track = new COverlayTrack;
    for (int i = 0; i < n; ++i) {
        CTrackPoint p;
        p.lat = 50 + 0.0001 * std::sin(i * 0.01 + phase);
        p.lon = -4 + 0.0002 * i * (1 + 0.3 * std::sin(i * 0.05));
        p.time = 1e9 + 10 * i;
        p.altitude = float(100 + 50 * std::sin(i * 0.02 + phase));
        track->addPoint(p, false);
    }
    track->SetGridOrigin();
    g_track_manager.push_back(track);
    return track;
}

struct ProfileFixture
{
    std::unique_ptr<Page> page;
    CDisplayProfileItem *item = nullptr;
    ProfileFixture()
    {
        page = std::make_unique<Page>(std::vector<int>{}, 1, 4);
        page->attach();
        item = CDisplayProfileItem::findProfileItemToUse(page->set);
        COverlayTrack *a = makeTrack(5000, 0);
        COverlayTrack *b = makeTrack(5000, 1);
        item->addProfile(new CTrackAltitudeProfile(item, a));
        item->addProfile(new CTrackSpeedProfile(item, b));
        item->profileWindow()->Move(0, 0, 1920, 250);
        QImage image(1920, 250, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        item->onDraw(&painter, 1920, 250);
        waitFor([&] { return !item->refreshPending(); });
    }
    ~ProfileFixture()
    {
        page.reset();
        g_track_manager.ClearAll();
    }
};

void BM_ProfileDrag(benchmark::State &state)
{
    ProfileFixture f;
    CDVI_ProfileWindow *window = f.item->profileWindow();
    window->onPressed(Qt::LeftButton, 0, 240);
    double x = 0;
    for (auto _ : state) {
        window->onMouseDragged(x, 240);
        x = x >= 1919 ? 0 : x + 1;
    }
    state.counters["points"] = double(f.item->profiles()[0]->polygon.size() + f.item->profiles()[1]->polygon.size());
}
BENCHMARK(BM_ProfileDrag)->Unit(benchmark::kMicrosecond);

void BM_BarePolygonFill(benchmark::State &state)
{
    ProfileFixture f;
    QImage image(1920, 250, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(0, 0, 128), 1));
        painter.setBrush(QColor(189, 255, 184, 200));
        for (COverlayProfile *p : f.item->profiles())
            painter.drawPolygon(p->polygon.data(), int(p->polygon.size()), Qt::OddEvenFill);
    }
}
BENCHMARK(BM_BarePolygonFill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    BenchProfile profile;
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    g_engine = new QQmlApplicationEngine();
    theAppEngine = g_engine;
    installDialAndProfileKinds();
    CUnits::Default->speed = 1;
    g_window = new QQuickWindow();
    showForBench(g_window);
    const int result = runBenchmarks(argc, argv);
    delete g_window;
    theAppEngine = nullptr;
    delete g_engine;
    return result;
}
