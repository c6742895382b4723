// Chart reading speed: opening charts of any size, and ReadRectRGB of a
// 256 x 256 square at levels 0, 1, 2 and -2 for each stored tile form,
// beside libpng decoding the same square from a PNG in memory.
//
// The charts are made at start from the coastal test chart's image (tiled
// 2 x 2, 1536 x 1024 pixels) with every tile forced into one form; the fill
// chart is one colour throughout.
#include "chartmaker/ZtlWriter.h"
#include "charts/Zentile.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>

using namespace chartmaker;

namespace {

// A function-local static, so every chart and PNG file written below stays in one directory for
// the whole run, and the directory goes when the program exits.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes into the shared work directory and returns the full path; a second call with the same
// name overwrites the file. Write failures are not reported here; they show up only when the file
// is opened.
std::string writeFile(const std::string &name, const std::vector<unsigned char> &bytes)
{
    const std::string path = workDir().filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    return path;
}

// Built once, on the first call; later calls return the same image. Each pixel (x, y) of the
// doubled image copies (x % width, y % height) of the single one, so with a 768-pixel-wide source,
// pixel (800, 10) repeats pixel (32, 10).
QImage sourceImage()
{
    static const QImage tiled = [] {
        const QImage one =
            QImage(QString(ORVANTA_SOURCE_DIR) + "/tests/data/charts/solent_coastal.png").convertToFormat(QImage::Format_RGB32);
        QImage big(one.width() * 2, one.height() * 2, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, one.pixel(x % one.width(), y % one.height()));
        return big;
    }();
    return tiled;
}

// Gives each distinct 24-bit colour a palette slot in order of first appearance, and stores one
// slot byte per pixel in row order. The tile counts are whole 64-pixel tiles: 1536 x 1024 gives 24
// x 16.
ZtlChart chartOf(const QImage &image, TileEncoding form)
{
    ZtlChart chart;
    std::unordered_map<uint32_t, int> index;
    int used = 0;
    chart.widthTiles = image.width() / 64;
    chart.heightTiles = image.height() / 64;
    chart.pixels.resize(size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked off, so colours differing only in alpha share one slot.
            const uint32_t rgb = image.pixel(x, y) & 0xFFFFFF;
            auto it = index.find(rgb);
            if (it == index.end()) {
                it = index.emplace(rgb, used).first;
                chart.palette[size_t(used++)] = rgb;
            }
            chart.pixels[size_t(y) * size_t(image.width()) + size_t(x)] = static_cast<unsigned char>(it->second);
        }
    // Only the first used palette entries take part in the blend table.
    chart.blend = nearestMixTable(chart.palette, used);
    // A plain linear georeference; the benchmarks do not convert positions.
    chart.georef[2] = 1000;
    chart.georef[11] = -1000;
    chart.georef[22] = -0.001;
    chart.georef[31] = 0.001;
    chart.encoding = form;
    return chart;
}

// Reads the result right after Create returns, so it gets a chart only if the callback has already
// run with success; otherwise it returns null.
CZentile *openChart(const std::string &path)
{
    CZentile *chart = nullptr;
    CZentile::Create(OV_HWND(), path, [&](CZentile *c, bool ok) { chart = ok ? c : nullptr; });
    return chart;
}

// One chart per form, made on first request and kept open for the run. A failed make leaves a null
// entry, so the next call tries again.
CZentile *chartFor(TileEncoding form)
{
    static std::map<TileEncoding, CZentile *> charts;
    auto &chart = charts[form];
    if (!chart) {
        QImage image = sourceImage();
        // Filling the copy makes every pixel the same colour, so the chart's palette holds a
        // single entry.
        if (form == TileEncoding::Fill)
            image.fill(QColor(176, 208, 232));
        std::vector<unsigned char> bytes;
        ZtlStats stats;
        writeZtl(chartOf(image, form), bytes, &stats);
        chart = openChart(writeFile(std::string("bench_") + encodingName(form) + ".ztl", bytes));
    }
    return chart;
}

void BM_ReadRectRGB(benchmark::State &state)
{
    // The form travels as an int argument and is cast back; readRectArgs sets the pairs.
    const auto form = TileEncoding(state.range(0));
    const int level = int(state.range(1));
    CZentile *chart = chartFor(form);
    if (!chart) {
        state.SkipWithError("chart not made");
        return;
    }
    CZentile::ThreadDataForRead data;
    std::vector<unsigned int> out(256 * 256);
    for (auto _ : state) {
        // Negative levels read from (320, 192) rather than the origin. The same ThreadDataForRead
        // and output buffer are reused by every iteration.
        const int rc = chart->ReadRectRGB(level < 0 ? 320 : 0, level < 0 ? 192 : 0, 256, 256, 256, level, out.data(), &data);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(encodingName(form)) + " level " + std::to_string(level));
    // Iterations times 65,536 pixels over a million, as a rate: divided by elapsed seconds, it
    // gives millions of pixels per second.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * 256 * 256 / 1e6, benchmark::Counter::kIsRate);
}

// Five forms times four levels: twenty runs of BM_ReadRectRGB.
void readRectArgs(benchmark::internal::Benchmark *b)
{
    for (auto form : {TileEncoding::Huffman, TileEncoding::RunLength, TileEncoding::Packed, TileEncoding::Fill,
                      TileEncoding::Smallest})
        for (int level : {0, 1, 2, -2})
            b->Args({int(form), level});
}
BENCHMARK(BM_ReadRectRGB)->Apply(readRectArgs);

// libpng decoding the level-0 square (0, 0, 256, 256) of the same image from
// an 8-bit palette PNG, as ImageMagick writes the test images.
void BM_LibpngSquare(benchmark::State &state)
{
    // Made once: the top-left 256 x 256 square, reduced to an 8-bit palette and saved as PNG into
    // memory.
    static const std::vector<unsigned char> png = [] {
        const QImage square = sourceImage().copy(0, 0, 256, 256).convertToFormat(QImage::Format_Indexed8);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }();
    std::vector<unsigned char> rgba(256 * 256 * 4);
    for (auto _ : state) {
        // The libpng simplified API needs the structure zeroed and its version set before every
        // begin_read. Starting over each iteration puts header parsing inside the timing.
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
            state.SkipWithError("libpng refused the image");
            return;
        }
        // BGRA gives four bytes a pixel, matching the 256 * 256 * 4 buffer; a row stride of 0 lets
        // libpng work it out.
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * 256 * 256 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibpngSquare);

// Opening and closing a chart: the fixture, and charts of 1024 x 1024 and
// 4096 x 4096 tiles (tile index of 4 and 64 MiB, every entry the same tile).
void BM_OpenChart(benchmark::State &state)
{
    // Each tile count's file is built once and its path cached. Argument 0 opens the harbour
    // fixture unchanged.
    const int tiles = int(state.range(0));
    static std::map<int, std::string> paths;
    std::string &path = paths[tiles];
    if (path.empty()) {
        std::ifstream in(std::string(ORVANTA_SOURCE_DIR) + "/tests/data/charts/solent_harbour.ztl", std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (tiles > 0) {
            uint32_t tileAt;
            // The four bytes at 0x45A0 are read as the file offset of a tile, and up to 4096 bytes
            // from there are kept.
            std::memcpy(&tileAt, bytes.data() + 0x45A0, 4);
            std::vector<unsigned char> tile(bytes.begin() + tileAt, bytes.begin() + std::min<size_t>(tileAt + 4096, bytes.size()));
            const uint32_t n = uint32_t(tiles);
            // The tile count goes into the 32-bit fields at offsets 8 and 12, and the file is cut
            // back to 0x45A0.
            std::memcpy(bytes.data() + 8, &n, 4);
            std::memcpy(bytes.data() + 12, &n, 4);
            bytes.resize(0x45A0);
            // Every index entry points to `at`, the offset just past the index, where the kept
            // tile is appended. For 1024 tiles the index is 4 * 1024 * 1024 bytes (4 MiB); for
            // 4096 it is 64 MiB, and `at` still fits in 32 bits.
            const uint32_t at = uint32_t(0x45A0 + 4ull * n * n);
            bytes.resize(at, 0);
            for (size_t i = 0; i < size_t(n) * n; ++i)
                std::memcpy(bytes.data() + 0x45A0 + 4 * i, &at, 4);
            bytes.insert(bytes.end(), tile.begin(), tile.end());
        }
        path = writeFile("open_" + std::to_string(tiles) + ".ztl", bytes);
    }
    // Each iteration both opens and destroys, so the time covers both.
    for (auto _ : state) {
        CZentile *chart = openChart(path);
        if (!chart) {
            state.SkipWithError("chart did not open");
            return;
        }
        chart->Destroy();
    }
    state.SetLabel(tiles ? std::to_string(tiles) + " x " + std::to_string(tiles) + " tiles" : "6 x 5 tiles");
}
BENCHMARK(BM_OpenChart)->Arg(0)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
