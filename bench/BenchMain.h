#pragma once
// The end of every benchmark program's main, once its Qt application object
// and fixtures are set up: runs the benchmarks named on the command line.
// Programs built with the source folder's path let the local test server be
// found from any working folder.
#include <benchmark/benchmark.h>

#include <QtGlobal>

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
