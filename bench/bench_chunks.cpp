// Chunked charts: decoding one 1 MiB chunk from the store at level 0 and 3,
// and tiles read by four threads through the shared cache of decoded chunks.
// The store is the coastal test chart scaled to 3 x 2 chunks of real
// coastline. Report Release figures (cmake -DCMAKE_BUILD_TYPE=Release).
#include "charts/Zentile3.h"
#include "ChunkFixture.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <random>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    chunkfixture::Image image;
    std::vector<unsigned char> store;
    CZentile3 *chart = nullptr;
    bool ok = false;

    Fixture()
    {
        const QString data = QStringLiteral(ORVANTA_SOURCE_DIR "/tests/data/charts");
        image = chunkfixture::coastal(data, 3);
        const QString ztl = dir.filePath("bench.ztl");
        ok = chartmaker::writeZt3(image.pixels, image.width, image.height, {}, store) &&
             chunkfixture::writeBytes(dir.filePath("bench.zt3"), store) &&
             chunkfixture::writeChart(data, image, ztl);
        if (!ok)
            return;
        chart = new CZentile3;
        chart->Open(OV_HWND(), ztl.toUtf8().constData(), [this](bool r) { ok = r; });
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_ReadChunk(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("no fixture");
        return;
    }
    const int level = int(state.range(0));
    CZentile::ThreadDataForRead data;
    std::vector<unsigned char> out(CZentile::CChunkFile::kChunkBytes);
    CZentile::CChunkFile *store = f.chart->chunkFile();
    int got = -1;
    for (auto _ : state) {
        store->ReadChunk(0, 1, level, out.data(), 1, got, &data);
        benchmark::DoNotOptimize(out.data());
    }
    if (got != level)
        state.SkipWithError("wrong level");
    state.SetBytesProcessed(int64_t(state.iterations()) * (CZentile::CChunkFile::kChunkBytes >> level));
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * (CZentile::CChunkFile::kChunkBytes >> level),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadChunk)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// Tiles at level 0 from every chunk of the chart, by four threads at once
// through the one cache (warm: every chunk stays cached).
void BM_ReadBlockShared(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("no fixture");
        return;
    }
    CZentile::ThreadDataForRead data;
    std::vector<unsigned char> out(4096);
    std::mt19937 rng{unsigned(state.thread_index())};
    const int cols = f.chart->widthInTiles(), rows = f.chart->heightInTiles();
    for (auto _ : state) {
        f.chart->ReadBlock(int(rng() % unsigned(cols)), int(rng() % unsigned(rows)), 0, out.data(), &data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadBlockShared)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("ov.*.debug=false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
