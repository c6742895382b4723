// Parsing a 10 MB GPX track with the program's XML reader, and the same file
// with `xmllint --noout` (process start included) for comparison.
#include "core/XMLParse.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The generated file, removed when the program ends.
struct TempFile
{
    std::string path;
    // Runs when the function-local static below is destroyed at program exit, so the generated
    // file is removed after the last benchmark.
    ~TempFile() { std::remove(path.c_str()); }
};

const std::string &gpxFile()
{
    // Built once, on the first call; later calls return the same path.
    static const TempFile file = [] {
        // The process id in the name keeps runs started at the same time from writing the same
        // file.
        std::string p = std::filesystem::temp_directory_path().string() + "/ov_bench_xml_" + std::to_string(getpid()) + ".gpx";
        FILE *f = std::fopen(p.c_str(), "w");
        std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated track -->\n"
                   "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                   "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
                   "<trk><name><![CDATA[Bench & track]]></name><trkseg>\n",
                   f);
        long i = 0;
        // Stops once the file reaches 10 MiB, so it ends a little past that: one more trkpt line
        // and the closing tags.
        while (std::ftell(f) < 10 * 1024 * 1024) {
            // The counter i is the second of the day, e.g. i = 3725 gives 01:02:05; the heart rate
            // cycles 100 to 159.
            std::fprintf(f,
                         "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-03-05T%02ld:%02ld:%02ldZ</time>"
                         "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>%ld</gpxtpx:hr>"
                         "</gpxtpx:TrackPointExtension></extensions></trkpt>\n",
                         45.0 + i * 1e-6, 13.0 + i * 2e-6, 100.0 + (i % 50), (i / 3600) % 24, (i / 60) % 60, i % 60,
                         100 + i % 60);
            ++i;
        }
        std::fputs("</trkseg></trk>\n</gpx>\n", f);
        std::fclose(f);
        return TempFile{p};
    }();
    return file.path;
}

void BM_ParseGpx10MB(benchmark::State &state)
{
    const std::string &path = gpxFile();
    size_t points = 0;
    for (auto _ : state) {
        // The tree is freed each iteration, so freeing it is timed along with the parse.
        std::unique_ptr<CXMLnode> root(CXMLnode::ParseFile(path.c_str()));
        CXMLnode *gpx = root ? root->FindChild("gpx") : nullptr;
        if (!gpx)
            state.SkipWithError("no gpx element");
        else
            points = gpx->FindChild("trk")->FindChild("trkseg")->children.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["trkpt"] = double(points);
    // Uses the nominal 10 MiB, not the file's exact size.
    state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 1024 * 1024);
}
BENCHMARK(BM_ParseGpx10MB)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_XmllintNoout10MB(benchmark::State &state)
{
    const std::string cmd = "xmllint --noout " + gpxFile();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("xmllint failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 1024 * 1024);
}
// Real time, because xmllint's work runs in a child process and is not counted in this process's
// CPU time.
BENCHMARK(BM_XmllintNoout10MB)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
