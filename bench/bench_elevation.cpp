// The terrain service on the built-in tiles of the demo area.
//
// Targets, each against its reference in the same run:
// - interpolated look-ups on loaded tiles, 1 M points on 4 threads: at most
//   3 x a plain bilinear read of the same height arrays on 4 threads;
// - one tile's load (read, decode, conversion to heights): at most 1.3 x
//   QImage loading the same PNG alone.
#include "elevation/gxelevationdata.h"

#include "core/DownloadPolicy.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

// Pixel grid level used for the sampled points, the look-ups and the tiles that are read.
constexpr int kLevel = 9;
constexpr int kPoints = 1000000;
constexpr int kThreads = 4;
// Within the level-9 tiles the demo area ships (rows 170 to 173, columns 253
// to 255).
constexpr double kSouth = 50.45, kNorth = 51.1, kWest = -2.05, kEast = -0.65;

std::string g_cache;
std::vector<std::pair<double, double>> g_points;

struct Pixel
{
    double x, y;
};
std::vector<Pixel> g_pixels;

// Splits [0, kPoints) into kThreads contiguous ranges and runs them at once. For example, thread 1
// gets 1*1000000/4 = 250000 up to 500000, and the last range ends exactly at kPoints. The threads
// only read the shared global vectors.
void onThreads(const std::function<void(int first, int last)> &work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t * kPoints / kThreads, (t + 1) * kPoints / kThreads);
    for (auto &t : threads)
        t.join();
}

void BM_InterpolatedLookups1MOn4Threads(benchmark::State &state)
{
    GXElevationData *service = GXElevationData::g_elevation;
    // Atomic because all four threads may increment it. It counts failures across every iteration,
    // and any failure marks the whole benchmark as errored.
    std::atomic<int> failed{0};
    for (auto _ : state) {
        onThreads([&](int first, int last) {
            float sum = 0;
            for (int i = first; i < last; ++i) {
                float h = 0;
                if (!service->elevationAtLevel(g_points[i].first, g_points[i].second, kLevel, h, true, false))
                    ++failed;
                // Summing the heights and passing the sum to DoNotOptimize keeps the compiler from
                // dropping the look-ups.
                sum += h;
            }
            benchmark::DoNotOptimize(sum);
        });
    }
    if (failed)
        state.SkipWithError("a look-up failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(BM_InterpolatedLookups1MOn4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same heights copied out into plain arrays, read bilinearly with no
// cache, lock or tile search beyond indexing.
void BM_Reference_PlainBilinear1MOn4Threads(benchmark::State &state)
{
    GXElevationData *service = GXElevationData::g_elevation;
    std::vector<std::vector<float>> tiles;
    // Starts high so that the minimum of pixel/256 over all sampled pixels gives the top-left tile
    // that any point touches.
    int row0 = 1 << 30, column0 = 1 << 30;
    for (const Pixel &p : g_pixels) {
        row0 = std::min(row0, int(p.y) / 256);
        column0 = std::min(column0, int(p.x) / 256);
    }
    // A 5 by 5 block of 256 x 256 tiles (65536 heights each) from that corner, which is more than
    // the area's 4 rows and 3 columns of tiles.
    const int rows = 5, columns = 5;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            std::vector<float> data(65536, 0.f);
            service->accessLoadedTile(kLevel, row0 + r, column0 + c, false, [&](const float *h) {
                // A tile that is not loaded passes null, and its block keeps the zeros it was
                // created with.
                if (h)
                    std::copy(h, h + 65536, data.begin());
            });
            tiles.push_back(std::move(data));
        }
    const auto at = [&](int x, int y) {
        // The tile is chosen by x/256 and y/256 relative to the corner, then indexed row-major
        // inside it. For x = 65100: tile column 254, offset 76.
        const int r = y / 256 - row0, c = x / 256 - column0;
        return tiles[size_t(r * columns + c)][size_t((y % 256) * 256 + x % 256)];
    };
    for (auto _ : state) {
        onThreads([&](int first, int last) {
            float sum = 0;
            for (int i = first; i < last; ++i) {
                const Pixel &p = g_pixels[i];
                const int x = int(p.x), y = int(p.y);
                const double fx = p.x - x, fy = p.y - y;
                // At a tile's right or bottom edge, x + 1 and y + 1 fall into the neighbouring
                // tile through at().
                const float top = float(at(x + 1, y) * fx + at(x, y) * (1 - fx));
                const float bottom = float(at(x, y + 1) * (1 - fx) + at(x + 1, y + 1) * fx);
                sum += float(top * (1 - fy) + bottom * fy);
            }
            benchmark::DoNotOptimize(sum);
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(BM_Reference_PlainBilinear1MOn4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string &tileFile()
{
    // Built on first call. This is safe only because main sets g_cache before any benchmark runs.
    static const std::string path = g_cache + "/terrarium/9/254/171.png";
    return path;
}

void BM_TileLoad(benchmark::State &state)
{
    // One tile object is reused, so each iteration reads and decodes the file again into it.
    auto tile = std::make_unique<CachedHeightTile>();
    for (auto _ : state) {
        if (!tile->readTile(tileFile()))
            state.SkipWithError("unreadable");
        benchmark::DoNotOptimize(tile->heights[1000]);
    }
}
BENCHMARK(BM_TileLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Reference_QImageLoad(benchmark::State &state)
{
    const QString path = QString::fromStdString(tileFile());
    for (auto _ : state) {
        QImage image(path);
        if (image.isNull())
            state.SkipWithError("unreadable");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Reference_QImageLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The temporary folder serves as the service's cache. It outlives the benchmarks because
    // release() is called before main returns.
    QTemporaryDir dir;
    g_cache = dir.path().toStdString();
    // The built-in tiles from the source tree.
    const QString shipped = QStringLiteral(ORVANTA_SOURCE_DIR "/resources/elev");
    QDirIterator it(shipped, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // mid() keeps the path below the shipped folder, so a file's level, column and row folders
        // are recreated unchanged under the cache.
        const QString to = dir.path() + from.mid(shipped.size());
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    }
    CDownloadPolicy::automatic_download = [] { return false; };
    GXElevationData::create(g_cache);
    // Fixed seed, so every run samples the same points. Pixel positions are computed here, so the
    // reference benchmark does no projection.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> lat(kSouth, kNorth), lon(kWest, kEast);
    const Google_Grid grid(kLevel);
    for (int i = 0; i < kPoints; ++i) {
        const double p = lat(random), q = lon(random);
        g_points.emplace_back(p, q);
        double x, y;
        grid.LatLongToPixelXY(p, q, x, y);
        g_pixels.push_back({x, y});
    }
    const int result = runBenchmarks(argc, argv);
    GXElevationData::release();
    return result;
}
