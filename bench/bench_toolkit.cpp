// Text and file toolkit: formatting a typical label, sorting names in natural
// order, and copying a 1 GiB file compared with cp(1) on the same files.
//
// Targets: stringprintf of a label <= 200 ns; CopyFile >= 80% of cp's speed
// (the "ratio" counter of CopyFile_vs_cp).
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/utils.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

void BM_stringprintf_label(benchmark::State &state)
{
    double speed = 6.25;
    for (auto _ : state) {
        std::string label = stringprintf("%s %.1f %s", "SOG", speed, "kn");
        benchmark::DoNotOptimize(label);
        speed += 0.1;
    }
}
BENCHMARK(BM_stringprintf_label);

// The C library's formatter alone on the same label, for comparison.
void BM_snprintf_label_reference(benchmark::State &state)
{
    double speed = 6.25;
    char buffer[1000];
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%s %.1f %s", "SOG", speed, "kn");
        benchmark::DoNotOptimize(buffer);
        speed += 0.1;
    }
}
BENCHMARK(BM_snprintf_label_reference);

void BM_appendprintf_label(benchmark::State &state)
{
    for (auto _ : state) {
        std::string label = "Waypoint ";
        appendprintf(label, "%d of %d (%s)", 7, 12, "Harbour entrance");
        benchmark::DoNotOptimize(label);
    }
}
BENCHMARK(BM_appendprintf_label);

std::vector<std::string> chartNames(size_t count)
{
    std::mt19937 rng(42);
    static const char *const words[] = {"Harbour", "chart", "Bay", "Sound", "Route", "Marina", "approach"};
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i)
        names.push_back(stringprintf("%s %u part %u%c", words[rng() % 7], unsigned(rng() % 500), unsigned(rng() % 40),
                                     char('a' + rng() % 3)));
    return names;
}

void BM_natural_sort_10000(benchmark::State &state)
{
    const std::vector<std::string> names = chartNames(10000);
    for (auto _ : state) {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string &a, const std::string &b) { return CompareAlphaNumeric(a, b) < 0; });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_natural_sort_10000)->Unit(benchmark::kMillisecond);

// A 1 GiB file of varied bytes in a folder of its own, made once per run and
// deleted at the end.
struct BigFile
{
    std::string folder;
    std::string source;

    BigFile()
    {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/ov-bench-XXXXXX";
        const char *made = ::mkdtemp(tmpl.data());
        if (!made)
            return;
        folder = made;
        source = folder + "/source.bin";
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<uint64_t> block((8 << 20) / sizeof(uint64_t));
        std::mt19937_64 rng(7);
        bool ok = fd >= 0;
        for (int i = 0; ok && i < 128; ++i) {
            for (uint64_t &v : block)
                v = rng();
            ok = ::write(fd, block.data(), block.size() * sizeof(uint64_t)) == ssize_t(block.size() * sizeof(uint64_t));
        }
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            source.clear();
    }
    ~BigFile()
    {
        if (!folder.empty())
            deleteDirectorySingleLevel(folder);
    }
};

BigFile &bigFile()
{
    static BigFile file;
    return file;
}

double seconds(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration copies the file once with CopyFile and once with cp, in
// alternating order and each after a sync, so that both see the same cache
// and disk state.
void BM_CopyFile_vs_cp_1GiB(benchmark::State &state)
{
    BigFile &big = bigFile();
    if (big.source.empty()) {
        state.SkipWithError("could not make the 1 GiB file");
        return;
    }
    const std::string ours = big.folder + "/ours.bin";
    const std::string theirs = big.folder + "/theirs.bin";
    const std::string cpCommand = "cp '" + big.source + "' '" + theirs + "'";
    double oursTime = 0, cpTime = 0;
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool cpFirst = (round + k) % 2 == 0;
            ::unlink(cpFirst ? theirs.c_str() : ours.c_str());
            // Start each copy with no write-back of the previous one running.
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            if (cpFirst) {
                if (std::system(cpCommand.c_str()) != 0)
                    state.SkipWithError("cp failed");
                cpTime += seconds(start);
            } else {
                if (!CopyFile(big.source, ours))
                    state.SkipWithError("CopyFile failed");
                oursTime += seconds(start);
            }
        }
        ++round;
    }
    const double gib = double(state.iterations());
    state.counters["CopyFile_GiBps"] = gib / oursTime;
    state.counters["cp_GiBps"] = gib / cpTime;
    state.counters["ratio"] = cpTime / oursTime;
    ::unlink(ours.c_str());
    ::unlink(theirs.c_str());
}
BENCHMARK(BM_CopyFile_vs_cp_1GiB)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
