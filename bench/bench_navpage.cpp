// The "Nav data" page of the main window at 1920 x 1080, following a route
// of three waypoints ahead, fed the IJsselmeer capture one fix (an RMC and
// the sentences up to the next one) every 100 ms:
// - NavPageAt10Hz: each fix timed from its dispatch to the frame that shows
//   it, p50, p95 and p99, and the GUI thread's time of the dispatch;
// - BareTextAt10Hz: the reference of the same run, a bare Qt Quick window
//   of the same size with as many fitted Text elements as the page shows,
//   every one changed as often (target: the page's p95 <= 16.7 ms and
//   <= 1.5x this one's); both also give the GUI thread's CPU time from a
//   change to its frame (gui_cpu_p50_ms: the dispatch, the texts' layout
//   when the frame is made, and whatever else that thread does meanwhile),
//   and the medians of the frames' sync, render and swap (sync_p50_ms,
//   render_p50_ms, swap_p50_ms);
// - CaptureFix: the GUI-thread time of one fix through the dispatcher with
//   the page detached (arg 0), attached (arg 1), and attached with the
//   texts the fix changed laid out at once (arg 2: the work the next frame
//   does for them on this thread, counted in the fix): the items may add at
//   most the fix's own cost (arg 2 <= 2x arg 0).
// Run it on a real window: QT_QPA_PLATFORM=xcb under Xvfb with a screen of
// at least 1920 x 1080 (xvfb-run -s "-screen 0 1920x1200x24"); on a smaller
// screen, or the offscreen platform (800 x 600), the window cannot take its
// size and the page is never laid out at 1920 pixels.
#include "app/OrvaneAppModel.h"
#include "input/NMEASentence.h"
#include "overlays/MarkManager.h"
#include "views/DisplayViewPage.h"
#include "views/ViewAdaptors.h"

#include "MainWindowBench.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "BenchMain.h"

namespace {

// The capture's fixes: each an RMC line and the lines after it up to the
// next RMC.
std::vector<std::vector<QByteArray>> g_fixes;

bool readCapture()
{
    QFile f(QString(ORVANTA_SHARED_DIR) + "/testdata/nmea/gpsd_bundg_zeus_9.nmea");
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (QByteArray line : f.readAll().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.mid(3, 3) == "RMC")
            g_fixes.emplace_back();
        if (!g_fixes.empty())
            g_fixes.back().push_back(line);
    }
    return g_fixes.size() > 100;
}

void dispatchFix(size_t n)
{
    for (const QByteArray &l : g_fixes[n % g_fixes.size()]) {
        char line[128];
        qstrncpy(line, l.constData(), sizeof line);
        CNMEASentence::DispatchSentence(line, nullptr);
    }
}

// The "Nav data" page of the page set on show.
CDisplayView *navPage()
{
    CDisplayViewPageSet *set = theApp->arrangementSet().currentPageSet();
    if (!set)
        return nullptr;
    for (CDisplayView *page : set->pages())
        if (page->name == "Nav data")
            return page;
    return nullptr;
}

bool ensureNavPage()
{
    if (!g_window) {
        if (!readCapture()) {
            qWarning("the capture did not read");
            return false;
        }
        if (!openMainWindow() || !waitFor([] { return navPage() != nullptr; })) {
            qWarning("no main window with a Nav data page");
            return false;
        }
        // The window takes its saved size as it shows: size it again and
        // wait until the page is laid out at that width.
        g_window->resize(1920, 1080);
        if (!waitFor([] { return g_window->width() == 1920 && theApp->currentPageItem()->width() >= 1900; })) {
            qWarning("the main window did not take 1920 x 1080");
            return false;
        }
        dispatchFix(0);
        // A route of three waypoints ahead of the first fix along 230°,
        // 400 m apart, followed.
        auto *route = new COverlayRoute;
        route->name = "Ahead";
        const double lat0 = 52.85016, lon0 = 5.31362, a = 230 * M_PI / 180;
        for (int i = 1; i <= 3; ++i) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = lat0 + 400.0 * i * std::cos(a) / 111200;
            wp->lon = lon0 + 400.0 * i * std::sin(a) / (111200 * std::cos(lat0 * M_PI / 180));
            wp->name = "WP" + std::to_string(i);
            route->addWaypoint(wp);
        }
        g_mark_manager.routes.push_back(route);
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        g_mark_manager.SetFollowRoute(route);
    }
    CDisplayView *page = navPage();
    if (!page) {
        CDisplayViewPageSet *set = theApp->arrangementSet().currentPageSet();
        qWarning() << "no Nav data page in" << (set ? set->name.c_str() : "no page set");
        return false;
    }
    CDisplayViewPageSet *set = theApp->arrangementSet().currentPageSet();
    if (theApp->currentPageItem() && theApp->currentPageItem()->page() != page) {
        set->setPage(page);
        theApp->onChangedCurrentPage();
    }
    const bool shown = waitFor([&] {
        CDisplayViewPage *item = theApp->currentPageItem();
        return item && item->page() == page && item->width() > 0;
    });
    if (!shown) {
        CDisplayViewPage *item = theApp->currentPageItem();
        qWarning() << "page shown:" << (item && item->page() ? item->page()->name.c_str() : "none")
                   << (item ? item->width() : -1);
    }
    return shown;
}

// The texts the page shows: Text items and the values' own text items.
int textsOnPage()
{
    int n = 0;
    for (QQuickItem *item : theApp->currentPageItem()->findChildren<QQuickItem *>())
        n += item->isVisible() && (item->inherits("QQuickText") || item->inherits("CValueText"));
    return n;
}

int g_texts = 0;

// Where a window's frames spend their time, from the render loop's signals
// (on whichever thread renders): the sync (the GUI thread blocked while the
// items hand over their nodes), the render (the scene graph's draw calls)
// and the swap (from the end of rendering to the frame's presentation,
// where a software rasteriser finishes its work). Medians in ms over the
// frames seen while it lives.
class FramePhases
{
public:
    explicit FramePhases(QQuickWindow *window)
    {
        m_clock.start();
        const auto at = [this](std::atomic<qint64> &mark) {
            return [this, &mark] { mark = m_clock.nsecsElapsed(); };
        };
        m_connections << QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, at(m_syncStart),
                                          Qt::DirectConnection)
                      << QObject::connect(window, &QQuickWindow::afterSynchronizing, window, at(m_syncEnd),
                                          Qt::DirectConnection)
                      << QObject::connect(window, &QQuickWindow::beforeRendering, window, at(m_renderStart),
                                          Qt::DirectConnection)
                      << QObject::connect(window, &QQuickWindow::afterRendering, window, at(m_renderEnd),
                                          Qt::DirectConnection)
                      << QObject::connect(
                             window, &QQuickWindow::frameSwapped, window,
                             [this] {
                                 const qint64 now = m_clock.nsecsElapsed();
                                 std::lock_guard<std::mutex> lock(m_mutex);
                                 m_sync.push_back((m_syncEnd - m_syncStart) / 1e6);
                                 m_render.push_back((m_renderEnd - m_renderStart) / 1e6);
                                 m_swap.push_back((now - m_renderEnd) / 1e6);
                             },
                             Qt::DirectConnection);
    }
    ~FramePhases()
    {
        for (const QMetaObject::Connection &c : m_connections)
            QObject::disconnect(c);
    }
    void report(benchmark::State &state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        state.counters["sync_p50_ms"] = middle(m_sync);
        state.counters["render_p50_ms"] = middle(m_render);
        state.counters["swap_p50_ms"] = middle(m_swap);
    }

private:
    static double middle(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    QElapsedTimer m_clock;
    std::atomic<qint64> m_syncStart{0}, m_syncEnd{0}, m_renderStart{0}, m_renderEnd{0};
    std::mutex m_mutex;
    std::vector<double> m_sync, m_render, m_swap;
    QList<QMetaObject::Connection> m_connections;
};



void BM_NavPageAt10Hz(benchmark::State &state)
{
    if (!ensureNavPage()) {
        state.SkipWithError("no Nav data page");
        return;
    }
    for (int i = 0; i < 10; ++i)
        dispatchFix(size_t(i));
    waitNextFrame(g_window);
    FramePhases phases(g_window);
    std::vector<double> frames, gui, cpu;
    size_t n = 10;
    for (auto _ : state) {
        QElapsedTimer pace;
        pace.start();
        const double cpu0 = threadCpuMs();
        frames.push_back(timedFrame(g_window, [&] {
            QElapsedTimer t;
            t.start();
            dispatchFix(n++);
            gui.push_back(t.nsecsElapsed() / 1e6);
        }));
        cpu.push_back(threadCpuMs() - cpu0);
        waitFor([&] { return pace.elapsed() >= 100; }, 200);
    }
    g_texts = textsOnPage();
    grabIfAsked(g_window, "navpage");
    reportFrameTimes(state, frames);
    phases.report(state);
    std::sort(gui.begin(), gui.end());
    state.counters["gui_p50_ms"] = gui[gui.size() / 2];
    state.counters["gui_cpu_p50_ms"] = median(cpu);
    state.counters["texts"] = g_texts;
    state.counters["page_width"] = theApp->currentPageItem()->width();
    state.counters["window_width"] = g_window->width();
}
BENCHMARK(BM_NavPageAt10Hz)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_BareTextAt10Hz(benchmark::State &state)
{
    if (!g_texts && ensureNavPage())
        g_texts = textsOnPage();
    const int count = std::max(g_texts, 1);
    if (g_window)
        g_window->hide();
    QQmlEngine engine;
    QQmlComponent c(&engine);
    c.setData(QByteArray("import QtQuick\nWindow { width: 1920; height: 1080; visible: true; color: \"white\"\n"
                         "  property int round: 0\n"
                         "  Grid { anchors.fill: parent; columns: 4\n"
                         "    Repeater { model: ") +
                  QByteArray::number(count) +
                  "\n      Text { width: 1920 / 4; height: 1080 / Math.ceil(" + QByteArray::number(count) +
                  " / 4); fontSizeMode: Text.Fit; font.pixelSize: 200; minimumPixelSize: 8;\n"
                  "        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter;\n"
                  "        text: (round * 7.3 + index).toFixed(1) + \" kn\" } } } }",
              QUrl());
    std::unique_ptr<QObject> root(c.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        state.SkipWithError("the bare window did not load");
        return;
    }
    waitNextFrame(window);
    FramePhases phases(window);
    std::vector<double> frames, cpu;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer pace;
        pace.start();
        const double cpu0 = threadCpuMs();
        frames.push_back(timedFrame(window, [&] { window->setProperty("round", ++round); }));
        cpu.push_back(threadCpuMs() - cpu0);
        waitFor([&] { return pace.elapsed() >= 100; }, 200);
    }
    reportFrameTimes(state, frames);
    phases.report(state);
    state.counters["gui_cpu_p50_ms"] = median(cpu);
    state.counters["texts"] = count;
    root.reset();
    if (g_window)
        g_window->show();
}
BENCHMARK(BM_BareTextAt10Hz)->Unit(benchmark::kMillisecond)->Iterations(100);

// One fix, and what the frame's polish then does for each text whose value
// changed: the value handed to the QML and the text laid out. Not inlined,
// so that a profiler can be told to count this alone.
__attribute__((noinline)) void oneFix(size_t n, const QList<CTextViewAdaptor *> &texts)
{
    dispatchFix(n);
    for (CTextViewAdaptor *text : texts)
        text->ensurePolished();
}

void BM_CaptureFix(benchmark::State &state)
{
    if (!ensureNavPage()) {
        state.SkipWithError("no Nav data page");
        return;
    }
    CDisplayViewPage *item = theApp->currentPageItem();
    CDisplayView *page = item->page();
    if (!state.range(0))
        item->DetachData();
    QCoreApplication::processEvents();
    const QList<CTextViewAdaptor *> texts =
        state.range(0) == 2 ? item->findChildren<CTextViewAdaptor *>() : QList<CTextViewAdaptor *>();
    // Titles the fixes changed (each one laid out and fitted again); with
    // ORVANTA_BENCH_TITLES set, each change is logged.
    size_t titleChanges = 0;
    const bool logTitles = qEnvironmentVariableIsSet("ORVANTA_BENCH_TITLES");
    QList<QMetaObject::Connection> titleWatch;
    for (CTextViewAdaptor *text : item->findChildren<CTextViewAdaptor *>())
        titleWatch << QObject::connect(text, &CTextViewAdaptor::titleChanged, [&titleChanges, logTitles, text] {
            ++titleChanges;
            if (logTitles)
                qInfo() << "title:" << text->getTitle();
        });
    // The fix through the dispatcher and the items' work on it; what the
    // frame then costs is NavPageAt10Hz's business. Events (the frames the
    // new values ask for, where the texts are laid out) are run between
    // timings; their GUI-thread CPU time per fix is events_cpu_us.
    size_t n = 0;
    double eventsCpu = 0;
    for (auto _ : state) {
        oneFix(n++, texts);
        if (n % 16 == 0) {
            state.PauseTiming();
            const double cpu0 = threadCpuMs();
            QCoreApplication::processEvents();
            eventsCpu += threadCpuMs() - cpu0;
            state.ResumeTiming();
        }
    }
    state.counters["events_cpu_us"] = n ? eventsCpu * 1e3 / double(n) : 0;
    state.counters["title_changes_per_fix"] = n ? double(titleChanges) / double(n) : 0;
    for (const QMetaObject::Connection &c : titleWatch)
        QObject::disconnect(c);
    if (!state.range(0))
        item->AttachData(page);
    waitNextFrame(g_window);
}
BENCHMARK(BM_CaptureFix)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules("ov.nmea.debug=false");
    return runMainWindowBenchmarks(argc, argv);
}
