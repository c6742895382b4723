// Layout editing on a page of 40 items in the main window at 1920 x 1080:
// - DragFrames: a mouse press on an item, 60 moves of 6 pixels and the
//   release that snaps it, sent to the window as the system sends them; the
//   time from each event to the frame that shows it; p50, p95 and p99 (target
//   p95 <= 16.7 ms);
// - ReferenceFrames: the same window moving a small painted square by the same
//   steps: what any frame of this window costs, measured in the same run.
// Run it on a real window: QT_QPA_PLATFORM=xcb under Xvfb.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "core/GraphicsResolution.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"

#include "MainWindowBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

CDisplayView *page() { return theApp && theApp->currentPageItem() ? theApp->currentPageItem()->page() : nullptr; }

// The main window with a page of 40 text items in 8 columns of 5, arranging.
bool ensureWindow()
{
    if (g_window)
        return true;
    if (!openMainWindow())
        return false;
    if (!waitFor([] { return page() && theApp->currentPageItem()->width() >= 1900; }))
        return false;
    theApp->setUiControlsTimeout(2147483647);
    CDisplayView::CItemArrangement &grid = page()->arrangement();
    for (CDisplayView::CItemSettings *s : std::list(grid.items))
        grid.RemoveItem(s);
    const int kinds[] = {22, 23, 24, 25, 57, 58, 59, 60};
    const int w = grid.columns / 8, h = (grid.rows - 8) / 5;
    for (int i = 0; i < 40; ++i)
        page()->AddItem(CDisplayView::CItemSettingsType::findType(kinds[i % 8]), 8 + (i / 8) * h, (i % 8) * w, h, w, 5);
    CDisplayViewArrangementSet::shown_layout_hint = true;
    theApp->editLayout(OV_HWND(theApp->currentPageItem()));
    return page()->arrangement().items.size() == 40 && page()->isArranging();
}

void sendMouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, at, g_window->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(g_window, &event);
}

void BM_DragFrames(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no page of 40 items");
        return;
    }
    const CDisplayView::CItemArrangement &grid = page()->arrangement();
    std::vector<double> frames;
    for (auto _ : state) {
        // The middle of the item in the third row, fourth column.
        const CDisplayView::CItemSettings *s = *std::next(grid.items.begin(), 19);
        QPointF at((s->column + s->width / 2.0) * grid.cellWidth, (s->row + s->height / 2.0) * grid.cellHeight);
        frames.push_back(timedFrame(g_window, [&] { sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton); }));
        for (int i = 0; i < 60; ++i) {
            const QPointF step = (i / 15) % 2 ? QPointF(-6, -2) : QPointF(6, 2);
            frames.push_back(timedFrame(g_window, [&] {
                at += step;
                sendMouse(QEvent::MouseMove, at, Qt::LeftButton);
            }));
        }
        frames.push_back(timedFrame(g_window, [&] { sendMouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }));
    }
    reportFrameTimes(state, frames);
}
BENCHMARK(BM_DragFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: a small painted square above the page, moved as the drag.
class Square : public QQuickPaintedItem
{
public:
    explicit Square(QQuickItem *parent) : QQuickPaintedItem(parent) { setSize(QSizeF(40, 40)); }
    void paint(QPainter *painter) override { painter->fillRect(boundingRect(), QColor(0x56b60e)); }
};

void BM_ReferenceFrames(benchmark::State &state)
{
    if (!ensureWindow()) {
        state.SkipWithError("no window");
        return;
    }
    auto *square = new Square(g_window->contentItem());
    square->setZ(10000);
    std::vector<double> frames;
    for (auto _ : state) {
        QPointF at(900, 500);
        for (int i = 0; i < 62; ++i) {
            const QPointF step = (i / 15) % 2 ? QPointF(-6, -2) : QPointF(6, 2);
            frames.push_back(timedFrame(g_window, [&] {
                at += step;
                square->setPosition(at);
            }));
        }
    }
    delete square;
    reportFrameTimes(state, frames);
}
BENCHMARK(BM_ReferenceFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runMainWindowBenchmarks(argc, argv);
}
