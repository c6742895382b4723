#pragma once
// The end of every benchmark program's main, once its Qt application object
// and fixtures are set up: runs the benchmarks named on the command line.
// Programs built with the source folder's path let the local test server be
// found from any working folder.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <ctime>
#include <vector>

#include <unistd.h>

// The processor time the calling thread has used so far, ms: a loaded
// machine stretches it less than wall time.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The median of `v` (the mean of the middle two of an even count), 0 when
// empty.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline int runBenchmarks(int argc, char **argv)
{
#ifdef ORVANTA_SOURCE_DIR
    if (qEnvironmentVariableIsEmpty("ORVANTA_SOURCE_DIR"))
        qputenv("ORVANTA_SOURCE_DIR", ORVANTA_SOURCE_DIR);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The reference of the benchmarks that save and load a file: `size` bytes
// written to a plain file at `path` with fsync and read back whole, each
// iteration.
inline void timePlainWriteRead(benchmark::State &state, qint64 size, const QString &path)
{
    const QByteArray bytes(int(size), 'x');
    for (auto _ : state) {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
            state.SkipWithError("write failed");
        ::fsync(out.handle());
        out.close();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(in.readAll());
        in.close();
        QFile::remove(path);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
