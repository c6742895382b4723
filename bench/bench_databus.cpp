// The data bus and the heartbeat: one dispatch to 20 listeners, one tick
// over 50 counters.
#include "core/DataSource.h"
#include "core/Heartbeat.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct Record
{
    int value = 0;
};

class Sink : public Listener<Record>
{
public:
    // Each dispatch adds the record's value, 1 here, to this sink's sum.
    void OnUpdate(Record &r) override { sum += r.value; }
    long sum = 0;
};

class Periodic : public CHeartbeat::Counter
{
public:
    explicit Periodic(int period) : Counter(period) {}
    void OnHeartbeat() override { ++runs; }
    long runs = 0;
};

void BM_Dispatch20Listeners(benchmark::State &state)
{
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int i = 0; i < 20; ++i)
        sinks.push_back(std::make_unique<Sink>());
    Record record{1};
    for (auto _ : state) {
        Listener<Record>::pDatasource->Dispatch(&record);
        benchmark::ClobberMemory();
    }
    // With kInvert the rate becomes time per unit: elapsed time over iterations times 20. At 1 µs
    // an iteration, that is 50 ns per listener.
    state.counters["ns_per_listener"] =
        benchmark::Counter(double(state.iterations()) * 20, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dispatch20Listeners);

void BM_Pulse50Counters(benchmark::State &state)
{
    // The program's usual mix of periods.
    std::vector<std::unique_ptr<Periodic>> counters;
    // i % 4 spreads the 50 counters as 13 of period 1, 13 of 10, 12 of 50 and 12 of 1200.
    const int periods[] = {1, 10, 50, 1200};
    for (int i = 0; i < 50; ++i)
        counters.push_back(std::make_unique<Periodic>(periods[i % 4]));
    for (auto _ : state) {
        // One beat of the shared heartbeat per iteration.
        CHeartbeat::TheHeartbeat.Pulse();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Pulse50Counters);

} // namespace

BENCHMARK_MAIN();
