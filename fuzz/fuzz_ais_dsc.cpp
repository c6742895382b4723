// AIS and DSC sentences on hostile input: fragments truncated, out of order
// and interleaved, bad armour, impossible fields. Every line goes through
// dispatch into the AIS and DSC target managers with the own ship at a fixed
// fix, and the alert manager. Properties that hold for any input: nothing
// crashes, every target with a position lies on the earth, and every
// computed closest approach is a number.
#include "input/AISTargetManager.h"
#include "input/DSCTargetManager.h"
#include "input/NMEAReader.h"

#include <cmath>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Keeps what a distress call publishes honest: a position or none.
struct Calls : Listener<CDSCTarget>
{
    void OnUpdate(CDSCTarget &c) override
    {
        check(!c.hasPosition() || (std::fabs(c.latitude) <= 91 && std::fabs(c.longitude) <= 181));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Calls calls;
    static bool once = [] {
        // Already on: the first message would otherwise save the settings.
        CAISTargetManager::enable_settings = true;
        CDataGPSPosition own;
        own.fix_status = 1;
        own.latitude = 42.5;
        own.longitude = -83.2;
        the_CAISTargetManager.OnUpdate(own);
        return true;
    }();
    (void)once;
    CNMEAReader reader;
    reader.feed(nullptr, reinterpret_cast<const char *>(data), size);
    the_CAISTargetManager.recomputeAll(CHeartbeat::Timestamp());
    for (const auto &[mmsi, t] : the_CAISTargetManager.targets) {
        if (t->hasPosition())
            check(t->latitude > -90 && t->latitude < 90 && t->longitude > -180 && t->longitude < 180);
        check(std::isfinite(t->tcpa) && !std::isnan(t->cpa));
    }
    // Bounded memory between inputs: the targets go, their alerts with them.
    if (the_CAISTargetManager.targets.size() > 1000)
        the_CAISTargetManager.clear();
    return 0;
}
