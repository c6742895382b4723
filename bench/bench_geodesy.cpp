// Per-frame and per-fix geometry, position text and magnetic declination.
// Targets: the table trigonometry at least 5x the libm calls it replaces;
// position formatting under 1 us in every format; declination (the
// coefficient file read afresh on every call) under 2 ms.
// Report Release figures (cmake -DCMAKE_BUILD_TYPE=Release).
#include "core/Geometry.h"
#include "core/MagneticModel.h"
#include "core/units_position.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
std::vector<float> angles()
{
    std::vector<float> a(4096);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = float(i) * 360.0f / float(a.size()) - 90.0f;
    return a;
}

std::vector<std::pair<float, float>> unitVectors()
{
    std::vector<std::pair<float, float>> v(4096);
    for (size_t i = 0; i < v.size(); ++i) {
        const double r = double(i) * 2 * M_PI / double(v.size());
        v[i] = {float(std::cos(r)), float(std::sin(r))};
    }
    return v;
}

// Each iteration runs a batch of 4096 calls into an output array, as the
// per-frame loops do; items per second give the cost of one call.
void BM_fast_sin_cos(benchmark::State &state)
{
    const auto a = angles();
    std::vector<float> s(a.size()), c(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); ++i)
            fast_sin_cos(a[i], s[i], c[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_fast_sin_cos);

void BM_libm_sin_cos(benchmark::State &state)
{
    const auto a = angles();
    std::vector<float> s(a.size()), c(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); ++i) {
            const float r = a[i] * 0.017453292f;
            s[i] = std::sin(r);
            c[i] = std::cos(r);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_libm_sin_cos);

void BM_fast_atan2(benchmark::State &state)
{
    const auto v = unitVectors();
    std::vector<float> out(v.size());
    for (auto _ : state) {
        for (size_t i = 0; i < v.size(); ++i)
            out[i] = fast_atan2(v[i].first, v[i].second);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_fast_atan2);

void BM_libm_atan2(benchmark::State &state)
{
    const auto v = unitVectors();
    std::vector<float> out(v.size());
    for (auto _ : state) {
        for (size_t i = 0; i < v.size(); ++i) {
            const float d = std::atan2(v[i].second, v[i].first) * 57.29578f;
            out[i] = d < 0 ? d + 360 : d;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_libm_atan2);

// The double-precision call that bearing code writes without the table.
void BM_libm_atan2_double(benchmark::State &state)
{
    const auto v = unitVectors();
    std::vector<float> out(v.size());
    for (auto _ : state) {
        for (size_t i = 0; i < v.size(); ++i) {
            const double d = std::atan2(double(v[i].second), double(v[i].first)) * 57.29577951308232;
            out[i] = float(d < 0 ? d + 360 : d);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_libm_atan2_double);

// A 5,000-vertex star-shaped outline, probed inside and out.
void BM_doesContain_5000(benchmark::State &state)
{
    CPolyline outline;
    for (int i = 0; i < 5000; ++i) {
        const double r = (i % 2 ? 1.0 : 0.6) * 10, t = i * 2 * M_PI / 5000;
        outline.emplace_back(r * std::cos(t), r * std::sin(t));
    }
    size_t i = 0;
    for (auto _ : state) {
        const double x = double(i % 200) / 10 - 10, y = double((i * 7) % 200) / 10 - 10;
        ++i;
        benchmark::DoNotOptimize(outline.doesContain(x, y));
    }
}
BENCHMARK(BM_doesContain_5000);

void BM_format(benchmark::State &state, const char *name, double lat, double lon)
{
    const CUnits::PositionFormatType *f = CUnits::PositionFormatType::Find(name);
    std::string text;
    for (auto _ : state) {
        f->format(lat, lon, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(text);
}
BENCHMARK_CAPTURE(BM_format, Deg_Min, "Deg,Min", 51.477, -0.0015);
BENCHMARK_CAPTURE(BM_format, Deg_Min_Sec, "Deg,Min,Sec", 51.477, -0.0015);
BENCHMARK_CAPTURE(BM_format, Degrees, "Degrees", 51.477, -0.0015);
BENCHMARK_CAPTURE(BM_format, Irish_Grid, "Irish Grid", 53.35, -6.26);
BENCHMARK_CAPTURE(BM_format, MGRS, "MGRS", 51.477, -0.0015);
BENCHMARK_CAPTURE(BM_format, NZTM, "NZTM", -41.29, 174.78);
BENCHMARK_CAPTURE(BM_format, British_National_Grid, "British National Grid", 51.477, -0.0015);
BENCHMARK_CAPTURE(BM_format, UTM_on_WGS84, "UTM on WGS84", 51.477, -0.0015);
BENCHMARK_CAPTURE(BM_format, UTM_WGS84_bands, "UTM/WGS84 bands", 51.477, -0.0015);

std::string g_cof;

void BM_declination(benchmark::State &state)
{
    double lat = -60;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_magnetic_declination(g_cof.c_str(), lat, 10, 100, 1767225600));
        lat = lat > 60 ? -60 : lat + 1;
    }
    state.SetLabel("file read per call");
}
BENCHMARK(BM_declination)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_cof = (dir.path() + "/WMM_COF.txt").toStdString();
    if (!QFile::copy(":/WMM_COF.txt", QString::fromStdString(g_cof)))
        return 1;
    // Something in Qt's start-up leaves the upper halves of the AVX
    // registers dirty; on some processors every SSE instruction then pays a
    // transition penalty (libm's sin and cos cost ~130 ns instead of ~4 ns).
    // Clear the state so that the figures are the functions' own.
    __asm__ volatile("vzeroupper");
    return runBenchmarks(argc, argv);
}
