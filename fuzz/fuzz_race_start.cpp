// The race start sentences on hostile input: every line goes through the
// one reader loop into dispatch, where a received start time or start line
// is applied and republished to the distance computation. Properties that
// hold for any input: nothing crashes, the start time is a number, both line
// ends lie on the earth, and the distance, when there is one, is a number.
#include "instruments/StartData.h"

#include "input/NMEAReader.h"
#include "input/OverlayGPSPosition.h"

#include <cmath>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool onEarth(double lat, double lon) { return std::fabs(lat) <= 90 && std::fabs(lon) <= 180; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.fix_status = 3; // simulated: the program clock stays
        own.latitude = 49.9997;
        own.longitude = -1.0007;
        own.fix_time = 1765800000;
        own.direction_source = CDataSpeedDirection::SOURCE_GPS;
        own.dir_north = 1;
        own.gps_speed = 5;
        return true;
    }();
    (void)once;
    CNMEAReader reader;
    reader.feed(nullptr, reinterpret_cast<const char *>(data), size);
    Listener<CDataGPSPosition>::Publish(COverlayGPSPosition::theLatestPosition);
    check(std::isfinite(theStartTime.time_of_start));
    check(theStartTime.period_minutes >= 0);
    check(onEarth(theStartLine.left_lat, theStartLine.left_lon));
    check(onEarth(theStartLine.right_lat, theStartLine.right_lon));
    const CDataDistanceToStart &d = theDistanceToStart;
    check(!d.have_distance || std::isfinite(d.distance_to_line));
    check(!d.have_late || std::isfinite(d.seconds_late));
    return 0;
}
