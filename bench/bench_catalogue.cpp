// Chart catalogue: a scan of 10,000 chart headers (warm file cache), the
// best chart for a position among 10,000 entries with outline polygons, and
// the catalogue of a fresh profile with the built-in charts.
//
// Targets: Refresh of 10,000 charts <= 1 s; FindBestChart <= 1 ms; the
// fresh profile's catalogue <= 20 ms.
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/DemoChart.h"
#include "BenchCharts.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

constexpr int kCharts = 10000;

// 10,000 one-tile charts in 100 folders over a 20 x 20 degree area, at
// scales spread over two orders of magnitude, each with an eight-point
// outline.
struct Catalogue
{
    QTemporaryDir dir;
    std::unique_ptr<CChartList> list;

    Catalogue()
    {
        qputenv("HOME", (dir.path() + "/home").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir.path() + "/home/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/home/config").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (dir.path() + "/home/cache").toLocal8Bit());
        const QString root = dir.path() + "/charts";
        writeBenchCharts(root, kCharts, 100, {"Nautical"});
        list = std::make_unique<CChartList>();
        list->add_to_folders(root.toStdString(), 0);
        list->Refresh();
    }
};

Catalogue &catalogue()
{
    static Catalogue c;
    return c;
}

void BM_Refresh10000(benchmark::State &state)
{
    CChartList &list = *catalogue().list;
    for (auto _ : state) {
        list.Refresh();
        benchmark::DoNotOptimize(list.charts().size());
    }
    state.counters["charts"] = double(list.charts().size());
}
BENCHMARK(BM_Refresh10000)->Unit(benchmark::kMillisecond);

void BM_FindBestChart10000(benchmark::State &state)
{
    CChartList &list = *catalogue().list;
    CSelectMapTypes::map_types_selected = {"Nautical"};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> at(0, 20), scale(0.0001, 0.01);
    std::vector<std::array<double, 3>> queries(256);
    for (auto &q : queries)
        q = {at(rng), at(rng), scale(rng)};
    for (const auto &q : queries) // outline polygons are read on first use
        list.FindBestChart(q[0], q[1], q[2], false);
    size_t i = 0;
    for (auto _ : state) {
        const auto &q = queries[i++ % queries.size()];
        benchmark::DoNotOptimize(list.FindBestChart(q[0], q[1], q[2], false));
    }
}
BENCHMARK(BM_FindBestChart10000)->Unit(benchmark::kMicrosecond);

// The catalogue of a fresh profile: the built-in charts (the demo charts and
// the overview charts of the world) copied out at its first start, then the
// catalogue made as at every start: its folders gathered and scanned
// (target <= 20 ms).
void BM_FreshProfileCatalogue(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    const size_t installed = installBuiltInCharts().size();
    size_t charts = 0;
    for (auto _ : state) {
        CChartList list;
        charts = list.charts().size();
        benchmark::DoNotOptimize(charts);
    }
    state.counters["installed"] = double(installed);
    state.counters["charts"] = double(charts);
}
BENCHMARK(BM_FreshProfileCatalogue)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
