// GPX and CSV exchange: import of a 10 MB GPX file (one 1 s track, read,
// merged, thinned and saved) beside gpsbabel reading the same file in the
// same run; export of a 1,000,000-point track; CSV import of 100,000 WP
// lines.
//
// Targets: the GPX import faster than gpsbabel's read (compare the two
// times); export >= 100 MB/s; the CSV import <= 0.5 s.
#include "core/PersistantData.h"
#include "overlays/CSVImport.h"
#include "overlays/GPXOutput.h"
#include "overlays/GPXReader.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "BenchMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

std::string g_folder;

COverlayTrack *makeTrack(int points)
{
    auto *t = new COverlayTrack;
    t->name = "Bench run";
    double lat = 45, lon = 7;
    for (int i = 0; i < points; ++i) {
        lat += 3e-5 * std::cos(i * 0.01);
        lon += 3e-5 * std::sin(i * 0.013);
        t->addPoint(CTrackPoint{lat, lon, 1.7e9 + i, float(100 + 10 * std::sin(i * 0.001)), 0}, false);
    }
    return t;
}

// A GPX file of about 10 MB.
const std::string &gpxFile()
{
    static std::string path;
    if (path.empty()) {
        path = g_folder + "/ten.gpx";
        std::unique_ptr<COverlayTrack> t(makeTrack(110000));
        t->WriteGPXFile(path);
    }
    return path;
}

void clearManagers()
{
    g_track_manager.ClearAll();
    g_mark_manager.ClearAll();
}

void BM_ImportGPX10MB(benchmark::State &state)
{
    const std::string &path = gpxFile();
    for (auto _ : state) {
        if (!ImportGPXFile(path))
            state.SkipWithError("import failed");
        state.PauseTiming();
        clearManagers();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(QString::fromStdString(path)).size());
}
BENCHMARK(BM_ImportGPX10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// gpsbabel reading the same file (its whole run: start, read, write nothing).
void BM_GpsbabelRead10MB(benchmark::State &state)
{
    const std::string &path = gpxFile();
    for (auto _ : state) {
        QProcess p;
        p.start("gpsbabel", {"-t", "-i", "gpx", "-f", QString::fromStdString(path), "-o", "unicsv", "-F", "/dev/null"});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError("gpsbabel failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(QString::fromStdString(path)).size());
}
BENCHMARK(BM_GpsbabelRead10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportGPX(benchmark::State &state)
{
    std::unique_ptr<COverlayTrack> t(makeTrack(1000000));
    const std::string path = g_folder + "/out.gpx";
    for (auto _ : state)
        if (!t->WriteGPXFile(path))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(QString::fromStdString(path)).size());
}
BENCHMARK(BM_ExportGPX)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportCSV100kWP(benchmark::State &state)
{
    const std::string path = g_folder + "/marks.csv";
    {
        FILE *f = std::fopen(path.c_str(), "w");
        for (int i = 0; i < 100000; ++i)
            std::fprintf(f, "WP%d,%.6f,%.6f,%d,Mark %d,Some+text,,0,,k%d,1,0,Cat\n", i, 45 + i * 1e-5, 7 + i * 1e-5,
                         i % 32, i, i);
        std::fclose(f);
    }
    for (auto _ : state) {
        CBounds bound;
        if (!ImportCSVFile(path, bound))
            state.SkipWithError("import failed");
        state.PauseTiming();
        clearManagers();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCSV100kWP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_folder = dir.path().toStdString();
    g_track_manager.folder = g_folder;
    g_mark_manager.folder = g_folder;
    PersistantData::LoadAll("bench_gpx");
    const int result = runBenchmarks(argc, argv);
    clearManagers();
    return result;
}
