// Chunked charts: decoding one 1 MiB chunk from the store at level 0 and 3,
// and tiles read by four threads through the shared cache of decoded chunks.
// The store is the coastal test chart scaled to 3 x 2 chunks of real
// coastline. With the test support built, a chart also fills itself from
// the local chunk server, counting requests and bytes per chunk. Report
// Release figures (cmake -DCMAKE_BUILD_TYPE=Release).
#include "charts/Zentile3.h"
#include "ChunkFixture.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <random>

#ifdef ORVANTA_BENCH_RIG
#include "catalogue/ZentileDownloader.h"
#include "charts/CachedZentile_WebWorker.h"
#include "core/NetworkTestHooks.h"
#include "support/Rig.h"

#include <QDir>
#endif

namespace {

// Built once by fixture(). ok turns false if any file fails to be written; after that it holds
// whatever the Open callback reported.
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
        // The chain stops at the first failed write, and the chart is then never made.
        ok = chartmaker::writeZt3(image.pixels, image.width, image.height, {}, store) &&
             chunkfixture::writeBytes(dir.filePath("bench.zt3"), store) &&
             chunkfixture::writeChart(data, image, ztl);
        if (!ok)
            return;
        // The chart is never deleted; it lives until the program exits.
        chart = new CZentile3;
        // The callback writes ok, which the benchmarks read later, so they rely on it having run
        // before their first call.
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
    // The buffer is sized for a whole level-0 chunk, so it also holds the smaller levels.
    std::vector<unsigned char> out(CZentile::CChunkFile::kChunkBytes);
    CZentile::CChunkFile *store = f.chart->chunkFile();
    int got = -1;
    for (auto _ : state) {
        store->ReadChunk(0, 1, level, out.data(), 1, got, &data);
        benchmark::DoNotOptimize(out.data());
    }
    // got reports the level actually delivered by the last call; it is checked only after the
    // loop.
    if (got != level)
        state.SkipWithError("wrong level");
    // The level shifts the chunk size right: level 3 counts one eighth of kChunkBytes an
    // iteration. Both counters use that same figure.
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
    // Seeding with the thread index gives each thread its own, repeatable sequence of tiles.
    std::mt19937 rng{unsigned(state.thread_index())};
    const int cols = f.chart->widthInTiles(), rows = f.chart->heightInTiles();
    for (auto _ : state) {
        // Each thread has its own ThreadDataForRead and buffer; only the chart and its cache are
        // shared.
        f.chart->ReadBlock(int(rng() % unsigned(cols)), int(rng() % unsigned(rows)), 0, out.data(), &data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// Real time, so the four-thread run reports wall-clock throughput, not summed CPU time.
BENCHMARK(BM_ReadBlockShared)->Threads(1)->Threads(4)->UseRealTime();

#ifdef ORVANTA_BENCH_RIG
// A whole chart (6 chunks) from an empty store to level 0 over HTTPS on
// loopback: requests and bytes asked for per chunk.
void BM_FillFromLoopbackServer(benchmark::State &state)
{
    Fixture &f = fixture();
    QTemporaryDir root;
    QDir().mkpath(root.filePath("mapchunks"));
    chunkfixture::writeBytes(root.filePath("mapchunks/bench.zt3"), f.store);
    ovtest::Rig rig(root.path(), {"chunks.test"});
    if (!rig.isRunning()) {
        state.SkipWithError("no server");
        return;
    }
    CNetworkTestHooks::trustCaFile(rig.caFile().toStdString());
    CNetworkTestHooks::mapHostToLoopback("chunks.test", rig.httpsPort());
    const QString data = QStringLiteral(ORVANTA_SOURCE_DIR "/tests/data/charts");
    double requests = 0, bytes = 0;
    for (auto _ : state) {
        // Making the chart and clearing the server log are kept out of the timing, and the log
        // then holds only this iteration's requests.
        state.PauseTiming();
        QTemporaryDir dir;
        const QString ztl = dir.filePath("bench.ztl");
        chunkfixture::writeChart(data, f.image, ztl, "https://chunks.test/mapchunks/bench.zt3");
        auto *chart = new CZentile3;
        chart->Open(OV_HWND(), ztl.toUtf8().constData(), [](bool) {});
        rig.clear();
        state.ResumeTiming();
        {
            CCachedZentile::CWebWorker worker;
            worker.init(chart->chunkFile(), chart);
            // n / 3 and n % 3 give (0,0), (0,1), (0,2), (1,0), (1,1) and (1,2): all six chunks.
            for (int n = 0; n < 6; ++n)
                worker.PutNeeded(n / 3, n % 3, 10, 0);
            ovtest::waitUntil([&] {
                worker.OutputReady();
                // The worker is destroyed at the end of this block, before the timing pauses, so
                // its teardown is timed.
                return worker.isReady() && !worker.isBusy() && worker.neededCopy().empty();
            }, 60000);
        }
        state.PauseTiming();
        for (const auto &r : rig.requests()) {
            ++requests;
            // mid(6) drops "bytes="; "100-199" splits into two parts and counts 199 - 100 + 1 =
            // 100 bytes. A request without such a header still counts as a request, with no bytes.
            const QList<QByteArray> parts = r.header("Range").mid(6).split('-');
            if (parts.size() == 2)
                bytes += double(parts[1].toLongLong() - parts[0].toLongLong() + 1);
        }
        delete chart;
        state.ResumeTiming();
    }
    // Both counters are per chunk: totals over six chunks an iteration.
    const double chunks = 6.0 * double(state.iterations());
    state.counters["requests/chunk"] = requests / chunks;
    state.counters["bytes/chunk"] = bytes / chunks;
    state.counters["stored bytes/chunk"] = double(f.store.size()) / 6.0;
}
BENCHMARK(BM_FillFromLoopbackServer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Area download throughput: a row of 400 chunks from an empty store (header
// present) over HTTPS on loopback with six jobs, as chunks and bytes
// received per second.
void BM_AreaDownloadLoopback(benchmark::State &state)
{
    using CF = CZentile::CChunkFile;
    constexpr int kColumns = 400;
    Fixture &f = fixture();
    int64_t chunkPos = 0;
    const std::vector<unsigned char> remote = chunkfixture::repeatedChunkStore(f.store, kColumns, chunkPos);
    QTemporaryDir root;
    QDir().mkpath(root.filePath("mapchunks"));
    chunkfixture::writeBytes(root.filePath("mapchunks/row.zt3"), remote);
    ovtest::Rig rig(root.path(), {"chunks.test"});
    if (remote.empty() || !rig.isRunning()) {
        state.SkipWithError("no server");
        return;
    }
    CNetworkTestHooks::trustCaFile(rig.caFile().toStdString());
    CNetworkTestHooks::mapHostToLoopback("chunks.test", rig.httpsPort());
    // The local file keeps the remote's first 40 + 8 * 400 = 3240 bytes and zeroes all of them
    // after the first 40.
    std::vector<unsigned char> local(remote.begin(), remote.begin() + 40 + 8 * kColumns);
    std::fill(local.begin() + 40, local.end(), 0);
    double bytes = 0, requests = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        chunkfixture::writeBytes(dir.filePath("row.zt3"), local);
        CF file(dir.filePath("row.zt3").toStdString(), 0);
        file.remote_path = "/mapchunks/row.zt3";
        // One unit-high row 400 units of 1024 wide, split by setRectangle into 400 columns and 1
        // row.
        const CPolygon row(0, 0, 1024.0 * kColumns, 1024);
        CProgressDialogData progress;
        rig.clear();
        state.ResumeTiming();
        auto *d = new CPolygonDownloader(file, &progress, true, "chunks.test", &row);
        d->setRectangle(row.bounds(), kColumns, 1);
        d->begin();
        ovtest::waitUntil([&] { return progress.finished && !progress.cancelAction; }, 120000);
        state.PauseTiming();
        // failed stays set once any iteration is cancelled or leaves a chunk of the row
        // incomplete.
        failed = failed || progress.cancelled || !file.ChunkIsFullyDownloaded(0, kColumns - 1);
        for (const auto &r : rig.requests()) {
            ++requests;
            const QList<QByteArray> parts = r.header("Range").mid(6).split('-');
            if (parts.size() == 2)
                bytes += double(parts[1].toLongLong() - parts[0].toLongLong() + 1);
        }
        state.ResumeTiming();
    }
    if (failed)
        state.SkipWithError("download failed");
    const double chunks = double(kColumns) * double(state.iterations());
    state.counters["chunks/s"] = benchmark::Counter(chunks, benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
    state.counters["requests/chunk"] = requests / chunks;
    state.counters["bytes/chunk"] = bytes / chunks;
}
BENCHMARK(BM_AreaDownloadLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

} // namespace

int main(int argc, char **argv)
{
    // The Qt application object exists before any benchmark builds Qt objects such as the fixture.
    QCoreApplication app(argc, argv);
    // Debug output of the ov.* categories is switched off, so it stays out of the benchmark
    // output.
    QLoggingCategory::setFilterRules("ov.*.debug=false");
    return runBenchmarks(argc, argv);
}
