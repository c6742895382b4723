// The pages and screens dialog: "Add Duplicate Page" of a page of 40 items
// (written to a temporary file, read back into a new page, the file
// deleted), beside writing, flushing, reading and deleting a plain file of
// the page file's size with QFile. Each round also removes the copy again.
//
// Target: duplicate a 40-item page <= 50 ms.
#include "views/DisplayView.h"
#include "views/PageTransfer.h"

#include "core/platform_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace {

CDisplayView::CItemSettings *item(int type, int row, int column, int height, int width)
{
    auto *s = dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(type));
    s->setRect(row, column, height, width);
    return s;
}

// A tablet screen layout whose one page holds 40 items of several kinds.
struct Page40
{
    CDisplayViewArrangementSet layout;
    CDisplayViewPageSet *set;
    CDisplayView *page;
    Page40()
    {
        set = new CDisplayViewPageSet(&layout);
        set->width = 1000;
        set->height = 700;
        layout.pageSets().push_back(set);
        page = new CDisplayView(set);
        page->name = "Forty";
        set->appendPage(page);
        page->AdjustCellsForScreen();
        const int kinds[] = {132, 121, 88, 69, 120, 65};
        for (int i = 0; i < 40; ++i)
            page->arrangement().items.push_back(item(kinds[i % 6], i / 8 * 11, i % 8 * 10, 10, 9));
    }
};

void BM_DuplicatePage40(benchmark::State &state)
{
    Page40 f;
    for (auto _ : state) {
        CDisplayView *copy = pagetransfer::duplicatePage(*f.set, *f.page);
        if (!copy || copy->arrangement().items.size() != 40) {
            state.SkipWithError("duplicate failed");
            break;
        }
        f.set->RemovePageAt(std::next(f.set->pages().begin()));
    }
}
BENCHMARK(BM_DuplicatePage40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QFileSameSizeReference(benchmark::State &state)
{
    Page40 f;
    QTemporaryDir dir;
    const QString pagePath = dir.path() + "/page.dvpage";
    f.page->WriteFile(pagePath.toStdString());
    timePlainWriteRead(state, QFile(pagePath).size(), dir.path() + "/plain.bin");
}
BENCHMARK(BM_QFileSameSizeReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
