/*
 * Turns each goto update into an RMB sentence. Compose formats the cross-track error, waypoint id,
 * destination position, distance, bearing, closing speed and an arrival flag into a CNMEA_Raw.
 * OnUpdate then adds the checksum and dispatches it when there is a mark and a raw sentence
 * source.
 */
#include "input/Feed_AutopilotRMB.h"

#include "core/c_locale.h"
#include "input/OverlayGPSPosition.h"

#include <cmath>
#include <cstdio>

CFeed_AutopilotRMB CFeed_AutopilotRMB::the_Feed_AutopilotRMB;

// "Buoy 7-a" gives "BUOY7A". Other characters are skipped, and anything after six kept characters
// is dropped.
std::string CFeed_AutopilotRMB::waypointId(const std::string &name)
{
    std::string id;
    for (char c : name) {
        if (id.size() == 6)
            break;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            id += c;
        else if (c >= 'a' && c <= 'z')
            id += char(c - 'a' + 'A');
    }
    return id;
}

namespace {

// NMEA's degrees and minutes: "ddmm.mmm" or "dddmm.mmm", as a magnitude.
void degreesMinutes(double value, int degreeDigits, char *out, size_t room)
{
    value = std::fabs(value);
    int degrees = int(value);
    // 12.9999999 degrees gives 59.99994 minutes, which would print as 60.000, so it becomes 13
    // degrees 0 minutes: "1300.000".
    double minutes = (value - degrees) * 60;
    // Rounding to three decimals may reach 60 minutes.
    if (std::round(minutes * 1000) >= 60000) {
        minutes = 0;
        ++degrees;
    }
    c_snprintf(out, room, "%0*d%06.3f", degreeDigits, degrees, minutes);
}

} // namespace

bool CFeed_AutopilotRMB::Compose(const CDataGotoMark &g, CNMEA_Raw &raw)
{
    const double latitude = g.grid.origin_lat, longitude = g.grid.origin_lon;
    if (!g.mark || !g.grid.isValid() || !std::isfinite(latitude) || !std::isfinite(longitude))
        return false;
    const double xte = g.cross_track / 1852; // positive: right of the leg, so steer left
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    double vmg = 0;
    if (own.fix_status != 0)
        vmg = own.get_speed() * (own.dir_east * g.to_mark_east + own.dir_north * g.to_mark_north);
    char arrival = 'V';
    // The flag is 'A' only on the first sentence after the target changes from one mark to
    // another, and the id is recomputed only on a change.
    if (g.mark != last_target) {
        arrival = last_target ? 'A' : 'V';
        last_target = g.mark;
        waypoint_id = waypointId(g.mark_name);
    }
    char lat[16], lon[16];
    degreesMinutes(latitude, 2, lat, sizeof lat);
    degreesMinutes(longitude, 3, lon, sizeof lon);
    const int n = c_snprintf(raw.text, sizeof raw.text, "$ECRMB,A,%.5f,%c,X,%s,%s,%c,%s,%c,%.5f,%.1f,%.2f,%c,A",
                             std::fabs(xte), xte > 0 ? 'L' : 'R', waypoint_id.c_str(), lat, latitude < 0 ? 'S' : 'N',
                             lon, longitude < 0 ? 'W' : 'E', double(g.distance) / 1852, double(g.bearing), vmg,
                             arrival);
    raw.source_connection = nullptr;
    // A sentence that did not fit in raw.text is not sent.
    return n > 0 && n < int(sizeof raw.text);
}

void CFeed_AutopilotRMB::OnUpdate(CDataGotoMark &g)
{
    if (!g.mark || !Listener<CNMEA_Raw>::pDatasource) {
        // Forgetting the target makes the next mark start with 'V' and a fresh id.
        last_target = nullptr;
        return;
    }
    CNMEA_Raw raw;
    if (Compose(g, raw))
        raw.AddChecksumAndDispatch();
}
