// Pages: finding space for an item on the 79 x 55 cell grid of the tablet
// layout with 40 items on its layer, and writing plus reading a stress layout
// of 25 screen layouts of 100 pages each, beside writing and reading a file
// of the same size with QFile (both flushed to disk).
//
// Targets: findSpaceForItem <= 1 ms; layout write + read <= 50 ms.
#include "views/DisplayView.h"

#include "core/platform_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A window stub for Attach: it reports a fixed 1280 x 900 size and creates no child windows, so
// the page can be attached without a display.
struct Window : CDisplayView::IWindow
{
    void GetSize(int &w, int &h) override { w = 1280, h = 900; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    void Destroy() override {}
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return nullptr; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
};

// Creates item settings of serialisable type id 88 through the type registry and sets its
// rectangle. The caller pushes the result into an arrangement's item list.
CDisplayView::CItemSettings *blank(int row, int column, int height, int width)
{
    auto *s = dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(88));
    s->setRect(row, column, height, width);
    return s;
}

void BM_FindSpaceForItem(benchmark::State &state)
{
    Window window;
    CDisplayViewArrangementSet layout;
    CDisplayViewPageSet *set = layout.getPageSet();
    auto *page = new CDisplayView(set);
    set->appendPage(page);
    page->arrangement().columns = 79;
    page->arrangement().rows = 55;
    // There are 40 blanks of 5 x 8 cells in rows of eight. Item i sits at row (i / 8) * 6 and
    // column (i % 8) * 9, so item 13 is at row 6, column 45. This leaves one free row and one free
    // column between neighbours, and the last item ends at row 29, column 71.
    for (int i = 0; i < 40; ++i)
        page->arrangement().items.push_back(blank(i / 8 * 6, i % 8 * 9, 5, 8));
    // The item to place, 12 x 16 cells at row 10, column 20, overlaps the blanks above, so the
    // search has to look for free cells.
    CDisplayView::CItemSettings *moving = blank(10, 20, 12, 16);
    page->arrangement().items.push_back(moving);
    page->Attach(window);
    CDisplayView::CItem *item = page->arrangement().FindItem(moving);
    for (auto _ : state) {
        // The rectangle is reset every round so each timed search starts from the same overlapping
        // spot, not from where an earlier search may have left it.
        moving->setRect(10, 20, 12, 16);
        benchmark::DoNotOptimize(page->arrangement().findSpaceForItem(item));
    }
    // The page is detached from the stub window explicitly before the locals go out of scope.
    page->DetachFromWindow();
}
BENCHMARK(BM_FindSpaceForItem)->Unit(benchmark::kMicrosecond);

// Builds 25 page sets of 100 pages each. That is 2,500 pages of 6 items, or 15,000 items in all.
// Each set is pushed onto the layout's page sets, and each page is appended to its set.
std::unique_ptr<CDisplayViewArrangementSet> stressLayout()
{
    auto layout = std::make_unique<CDisplayViewArrangementSet>();
    for (int s = 0; s < 25; ++s) {
        auto *set = new CDisplayViewPageSet(layout.get());
        set->name = "Layout " + std::to_string(s);
        layout->pageSets().push_back(set);
        for (int p = 0; p < 100; ++p) {
            auto *page = new CDisplayView(set);
            page->name = "Page " + std::to_string(p);
            page->arrangement().rows = 55;
            page->arrangement().columns = 79;
            for (int i = 0; i < 6; ++i)
                page->arrangement().items.push_back(blank(i * 8, i * 10, 8, 10));
            set->appendPage(page);
        }
    }
    return layout;
}

void BM_LayoutWriteRead(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/page_layout.pstf";
    auto layout = stressLayout();
    for (auto _ : state) {
        // Each round writes the whole layout and reads it back into a fresh set, so the time
        // covers both directions.
        if (!layout->WriteFileWithMagic(path))
            state.SkipWithError("write failed");
        CDisplayViewArrangementSet read;
        if (!read.ReadFileWithMagic(path))
            state.SkipWithError("read failed");
    }
    // The byte count is the file size after the last round times the number of rounds.
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(QString::fromStdString(path)).size());
}
BENCHMARK(BM_LayoutWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QFileWriteReadSameSize(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString layoutPath = dir.path() + "/layout.pstf";
    // This layout file only sets the size; the timed work runs on plain.bin.
    stressLayout()->WriteFileWithMagic(layoutPath.toStdString());
    timePlainWriteRead(state, QFile(layoutPath).size(), dir.path() + "/plain.bin");
}
BENCHMARK(BM_QFileWriteReadSameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
