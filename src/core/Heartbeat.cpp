/*
 * Drives every registered counter from one pulse. Each Pulse counts each counter down, and when
 * one reaches zero it reloads its period and calls OnHeartbeat.
 */
#include "core/Heartbeat.h"

#include "core/platform_utils.h"

#include <cmath>
#include <cstdlib>

CHeartbeat CHeartbeat::TheHeartbeat;

CHeartbeat::Counter::Counter(int p) : countdown(p), period(p)
{
    // A random first countdown in 1..period spreads counters of the same period over different
    // ticks.
    if (period > 0)
        countdown = (std::rand() & 0x7fff) % period + 1;
}

void CHeartbeat::Counter::AlignToClock(int n)
{
    if (n == 0)
        return;
    const double t = CHeartbeat::Timestamp() * n;
    // With n = 1 and a timestamp of 12.3, the fraction 0.3 gives a countdown of 3 ticks.
    countdown = int(10.0 * (t - std::floor(t)) / n);
}

void CHeartbeat::Pulse()
{
    CDataSource *source = Listener<CHeartbeat>::pDatasource;
    if (!source)
        return;
    source->ClearTimestamp();
    const CPrioritizedList::Node *end = source->callbacks().end();
    for (CPrioritizedList::Node *n = source->callbacks().first(); n != end;) {
        auto *cb = static_cast<CDataSource::callback *>(n);
        // Saved before OnHeartbeat runs: if the callback's own link is null afterwards, the walk
        // continues from this saved node.
        CPrioritizedList::Node *next = cb->next;
        auto *counter = static_cast<Counter *>(static_cast<Listener<CHeartbeat> *>(cb->object));
        if (--counter->countdown <= 0) {
            counter->countdown = counter->period;
            counter->OnHeartbeat();
        }
        n = cb->next ? cb->next : next;
    }
}

double CHeartbeat::Timestamp()
{
    CDataSource *source = Listener<CHeartbeat>::pDatasource;
    if (source && source->hasListeners())
        return source->Timestamp();
    // With no listeners, this falls back to the current time plus the data source's correction.
    return GetTimeNow() + CDataSource::timestamp_correction;
}
