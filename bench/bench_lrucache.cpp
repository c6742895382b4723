// CLRUcache::Get on a hit, from one thread and from four at once.
#include "core/LRUcache.h"

#include <benchmark/benchmark.h>

namespace {

struct Context
{
};

class Entry : public CLRUcacheEntry<int>
{
public:
    void request(void *&) {}
    bool needsLoad() const { return !loaded; }
    void markNotLoaded() { loaded = false; }
    void load(Context *, void *&) { loaded = true; }
    bool loaded = false;
};

Context g_context;
CLRUcache<Entry, Context> g_cache(64, &g_context);

void BM_GetHit(benchmark::State &state)
{
    // Each thread reads keys of its own, all of them in the cache.
    const int base = state.thread_index() * 8;
    int i = 0;
    for (auto _ : state) {
        Entry *e = g_cache.Get(base + (i++ & 7));
        benchmark::DoNotOptimize(e);
        e->unlock();
    }
}
BENCHMARK(BM_GetHit)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
