// The map view's headline numbers, each with the time of a plain QPainter
// blit of the same pixels measured in the same run ("blit_ms" and "ratio"):
// - OpenToCompleteFrame: opening a single-file chart until a 1920 x 1080
//   frame has every square (target <= 150 ms);
// - PanFrameWarmCache: one panning frame from a warm cache (target <= 4 ms);
// - MapObjects20000: map_to_screen, Draw and a hit test for 20,000 map
//   objects in one frame (target <= 8 ms).
// The chart is made at start from the coastal test chart repeated 4 x 3
// (3072 x 1536 pixels) with the project's chart maker.
#include "charts/ZentileView.h"

#include "BenchMain.h"
#include "PointMark.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;
std::string g_chart;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Mean time of a full-frame QPainter blit of a 1920 x 1080 image.
double blitMs()
{
    QImage src(W, H, QImage::Format_RGB32), dst(W, H, QImage::Format_RGB32);
    src.fill(0x336699);
    QPainter p(&dst);
    const int n = 200;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        p.drawImage(0, 0, src);
    return msSince(t0) / n;
}

bool complete(const CCachedZentile &r)
{
    const auto &g = r.grid();
    for (int row = 0; row < g.rows; ++row)
        for (int c = 0; c < g.columns; ++c)
            if (!g.cell(row, c))
                return false;
    return g.rows > 0;
}

std::unique_ptr<CCachedZentile> open()
{
    auto r = std::make_unique<CCachedZentile>(OV_HWND());
    bool done = false;
    r->Open(OV_HWND(), g_chart.c_str(), [&](bool) { done = true; });
    while (!done)
        QCoreApplication::processEvents();
    return r;
}

void BM_OpenToCompleteFrame(benchmark::State &state)
{
    const double blit = blitMs();
    QImage frame(W, H, QImage::Format_RGB32);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = open();
        QPainter p(&frame);
        // Repaint whenever the renderer says squares are waiting, as the
        // view's tick does, until a frame is drawn with every square.
        r->Draw(&p, FRect{0, 0, W, H}, FPoint(300, 200), 0);
        while (!complete(*r)) {
            while (!r->TimerCallback())
                QThread::usleep(200);
            r->Draw(&p, FRect{0, 0, W, H}, FPoint(300, 200), 0);
        }
        total += msSince(t0);
        p.end();
        r.reset();
    }
    state.counters["ms"] = total / double(state.iterations());
    state.counters["blit_ms"] = blit;
    state.counters["ratio"] = total / double(state.iterations()) / blit;
}

void BM_PanFrameWarmCache(benchmark::State &state)
{
    const double blit = blitMs();
    auto r = open();
    QImage frame(W, H, QImage::Format_RGB32);
    QPainter p(&frame);
    for (int x : {300, 301, 302}) {
        r->Draw(&p, FRect{0, 0, W, H}, FPoint(x, 200), 0);
        while (!complete(*r) || r->TimerCallback()) {
            QThread::usleep(500);
            r->Draw(&p, FRect{0, 0, W, H}, FPoint(x, 200), 0);
        }
    }
    int step = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        r->Draw(&p, FRect{0, 0, W, H}, FPoint(300 + step % 3, 200), 0);
        total += msSince(t0);
        ++step;
    }
    state.counters["ms"] = total / double(state.iterations());
    state.counters["blit_ms"] = blit;
    state.counters["ratio"] = total / double(state.iterations()) / blit;
}

void BM_MapObjects20000(benchmark::State &state)
{
    const double blit = blitMs();
    mvtest::PointMarks manager;
    std::vector<std::unique_ptr<mvtest::PointMark>> marks;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(0, W), uy(0, H);
    for (int i = 0; i < 20000; ++i) {
        marks.push_back(std::make_unique<mvtest::PointMark>(ux(rng), uy(rng)));
        manager.marks.push_back(marks.back().get());
    }
    CZentileView view{OV_HWND()};
    view.setScreenRect(0, 0, W, H);
    bool done = false;
    view.onOpen(OV_HWND(), g_chart.c_str(), false, [&](bool) { done = true; });
    while (!done)
        QCoreApplication::processEvents();
    view.setView(0, 0, 0);
    QImage frame(W, H, QImage::Format_RGB32);
    QPainter p(&frame);
    double total = 0;
    int hits = 0, step = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        double dx = (step++ % 2) ? 1 : -1, dy = 0;
        view.DoScroll(dx, dy); // every screen point is computed again
        const float tx = float(ux(rng)), ty = float(uy(rng));
        for (auto &[key, mapping] : view.mappings()) {
            if (!mapping.map_to_screen(view.viewParams()))
                continue;
            mapping.object->Draw(&p, mapping);
            hits += mapping.HitTest_mapped(tx, ty, 81.0);
        }
        total += msSince(t0);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["objects"] = double(view.mappings().size());
    state.counters["ms"] = total / double(state.iterations());
    state.counters["blit_ms"] = blit;
    state.counters["ratio"] = total / double(state.iterations()) / blit;
}

// Repeats the coastal test chart 4 x 3 and makes a chart of it with a plain
// linear georeference.
bool makeChart(const QString &maker, const QString &source, const QString &dir)
{
    const QImage tile(source);
    if (tile.isNull())
        return false;
    QImage big(tile.width() * 4, tile.height() * 3, QImage::Format_RGB32);
    QPainter p(&big);
    for (int i = 0; i < 12; ++i)
        p.drawImage((i % 4) * tile.width(), (i / 4) * tile.height(), tile);
    p.end();
    big.save(dir + "/big.png");
    QFile pts(dir + "/big.points");
    if (!pts.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&pts);
    for (int j = 0; j <= 10; ++j)
        for (int i = 0; i <= 10; ++i) {
            const double x = big.width() * i / 10.0, y = big.height() * j / 10.0;
            out << x << ' ' << y << ' ' << 51.0 - y * 0.0005 << ' ' << -2.0 + x * 0.0008 << '\n';
        }
    pts.close();
    QProcess mk;
    mk.start(maker, {"--image", dir + "/big.png", "--points", dir + "/big.points", "--out", dir + "/big.ztl"});
    return mk.waitForFinished(120000) && mk.exitCode() == 0;
}

} // namespace

BENCHMARK(BM_OpenToCompleteFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PanFrameWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapObjects20000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString source = QStringLiteral(ORVANTA_SOURCE_DIR "/tests/data/charts/solent_coastal.png");
    QTemporaryDir dir;
    if (!makeChart(binDir + "/../ov-chartmaker", source, dir.path())) {
        std::fprintf(stderr, "could not make the benchmark chart (is ov-chartmaker built?)\n");
        return 1;
    }
    g_chart = (dir.path() + "/big.ztl").toStdString();
    return runBenchmarks(argc, argv);
}
