// The selection bubble on the chart page of the main window at 1920 x 1080
// (the chart that comes with the program), with 20,000 marks in view:
// - BubbleDrag: a mark pressed with the mouse, so that its bubble shows, and
//   dragged 6 pixels a step for 40 steps and back; each step timed from the
//   mouse move to the frame that shows it; p50, p95 and p99 over the run
//   (target p95 <= 16.7 ms);
// - PlainPan: the same page and marks, the chart panned by a finger the same
//   steps, nothing selected: the reference of the same run.
// Run it on a real window: QT_QPA_PLATFORM=xcb under Xvfb with a screen of
// at least 1920 x 1080 (xvfb-run -s "-screen 0 1920x1200x24"); on a smaller
// screen, or the offscreen platform (800 x 600), the window cannot take its
// size and the page is never laid out at 1920 pixels.
#include "app/OrvaneAppModel.h"
#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "dialogs/SelectionTools.h"
#include "overlays/MarkManager.h"
#include "views/DisplayViewZentile.h"

#include "MainWindowBench.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr int kMarks = 20000;
constexpr int kSteps = 40;
constexpr double kStep = 6;

CZentileView *view() { return chartWindow()->mapItem()->view(); }

QPointF windowPointOf(double lat, double lon)
{
    double sx = 0, sy = 0;
    view()->LatLongToScreen(lat, lon, sx, sy);
    return chartWindow()->mapToScene(QPointF(sx / graphicsResolution, sy / graphicsResolution));
}

// Opens the window and puts 20,000 marks over what the chart shows, the
// first one at the middle of the window.
bool ensureWindowWithMarks()
{
    if (!g_window) {
        if (!openMainWindow() || !waitForChartWindow())
            return false;
        CDVI_Zentile_Window *w = chartWindow();
        const double width = w->width() * graphicsResolution, height = w->height() * graphicsResolution;
        QRandomGenerator rng(5);
        const char *const icons[] = {"Flag", "Dot", "Anchor", "Square"};
        for (int i = 0; i < kMarks; ++i) {
            const double sx = i ? rng.bounded(width) : width / 2, sy = i ? rng.bounded(height) : height / 2;
            double lat = 0, lon = 0;
            if (!view()->ScreenTolatlong(sx, sy, lat, lon))
                return false;
            auto *mark = new COverlayMark;
            mark->name = "Mark " + std::to_string(i);
            mark->lat = lat;
            mark->lon = lon;
            mark->SetIcon(icons[i % 4], GraphicsColor(float(i % 3) / 2, 0.2f, 0.5f, 1));
            g_mark_manager.marks.push_back(mark);
            mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        }
        waitNextFrame(g_window);
        waitNextFrame(g_window);
    }
    return true;
}

void BM_BubbleDrag(benchmark::State &state)
{
    if (!ensureWindowWithMarks()) {
        state.SkipWithError("no chart window");
        return;
    }
    COverlayMark *mark = g_mark_manager.marks.front();
    std::vector<double> frames;
    for (auto _ : state) {
        QPoint at = windowPointOf(mark->lat, mark->lon).toPoint();
        QTest::mousePress(g_window, Qt::LeftButton, Qt::NoModifier, at);
        auto *tool = dynamic_cast<CMarkTool *>(COverlayTool::the_tool);
        if (!tool || tool->bubble() == nullptr) {
            state.SkipWithError("the press did not select the mark");
            return;
        }
        waitNextFrame(g_window);
        for (int i = 0; i < 2 * kSteps; ++i) {
            const double d = i < kSteps ? kStep : -kStep;
            frames.push_back(timedFrame(g_window, [&] {
                at += QPoint(int(d), int(d / 2));
                QTest::mouseMove(g_window, at);
            }));
        }
        QTest::mouseRelease(g_window, Qt::LeftButton, Qt::NoModifier, at);
        waitNextFrame(g_window);
    }
    reportFrameTimes(state, frames);
}
BENCHMARK(BM_BubbleDrag)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainPan(benchmark::State &state)
{
    if (!ensureWindowWithMarks()) {
        state.SkipWithError("no chart window");
        return;
    }
    CDVI_Zentile_Window *w = chartWindow();
    // Nothing selected: a click on the empty margin would do; here the tool
    // is let go directly.
    if (COverlayTool::the_tool)
        COverlayTool::Deselect();
    std::vector<double> frames;
    for (auto _ : state) {
        double x = 400, y = 300;
        w->onSingleTouchDown(x, y);
        for (int i = 0; i < 2 * kSteps; ++i) {
            const double d = i < kSteps ? kStep : -kStep;
            frames.push_back(timedFrame(g_window, [&] {
                x += d;
                y += d / 2;
                w->onSingleTouchMove(x, y);
            }));
        }
        w->onSingleTouchUp();
        for (int i = 0; i < 60 && view()->isEasing(); ++i)
            w->mapItem()->OnHeartbeat();
        waitNextFrame(g_window);
    }
    reportFrameTimes(state, frames);
}
BENCHMARK(BM_PlainPan)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runMainWindowBenchmarks(argc, argv);
}
