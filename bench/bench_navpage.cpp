// The "Nav data" page of the main window at 1920 x 1080, following a route
// of three waypoints ahead, fed the IJsselmeer capture one fix (an RMC and
// the sentences up to the next one) every 100 ms:
// - NavPageAt10Hz: each fix timed from its dispatch to the frame that shows
//   it, p50, p95 and p99, and the GUI thread's time of the dispatch;
// - BareTextAt10Hz: the reference of the same run, a bare Qt Quick window
//   of the same size with as many fitted Text elements as the page shows,
//   every one changed as often (target: the page's p95 <= 16.7 ms and
//   <= 1.5x this one's);
// - CaptureFix: the GUI-thread time of one fix through the dispatcher with
//   the page attached (arg 1) and detached (arg 0): the items may add at
//   most the fix's own cost (attached <= 2x detached).
// Run it on a real window: QT_QPA_PLATFORM=xcb under Xvfb with a screen of
// at least 1920 x 1080 (xvfb-run -s "-screen 0 1920x1200x24"); on a smaller
// screen, or the offscreen platform (800 x 600), the window cannot take its
// size and the page is never laid out at 1920 pixels.
#include "app/OrvaneAppModel.h"
#include "input/NMEASentence.h"
#include "overlays/MarkManager.h"
#include "views/DisplayViewPage.h"

#include "MainWindowBench.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>

#include <cmath>
#include <cstring>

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

// The Text items the page shows.
int textsOnPage()
{
    int n = 0;
    for (QQuickItem *item : theApp->currentPageItem()->findChildren<QQuickItem *>())
        n += item->isVisible() && item->inherits("QQuickText");
    return n;
}

int g_texts = 0;

void BM_NavPageAt10Hz(benchmark::State &state)
{
    if (!ensureNavPage()) {
        state.SkipWithError("no Nav data page");
        return;
    }
    for (int i = 0; i < 10; ++i)
        dispatchFix(size_t(i));
    waitNextFrame(g_window);
    const PacedRounds rounds = runPacedRounds(state, g_window, [](int round) { dispatchFix(size_t(round) + 10); });
    g_texts = textsOnPage();
    grabIfAsked(g_window, "navpage");
    reportPacedRounds(state, rounds);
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
    reportFrameTimes(state, runPacedRounds(state, window, [&](int round) {
                         window->setProperty("round", round + 1);
                     }).frames);
    state.counters["texts"] = count;
    root.reset();
    if (g_window)
        g_window->show();
}
BENCHMARK(BM_BareTextAt10Hz)->Unit(benchmark::kMillisecond)->Iterations(100);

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
    // The fix through the dispatcher and the items' work on it; what the
    // frame then costs is NavPageAt10Hz's business. Events (the frames the
    // new values ask for) are run between timings.
    size_t n = 0;
    for (auto _ : state) {
        dispatchFix(n++);
        if (n % 16 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    if (!state.range(0))
        item->AttachData(page);
    waitNextFrame(g_window);
}
BENCHMARK(BM_CaptureFix)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules("ov.nmea.debug=false");
    return runMainWindowBenchmarks(argc, argv);
}
