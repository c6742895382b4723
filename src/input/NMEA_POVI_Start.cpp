/*
 * Parses the two POVI start sentences. Each Init splits the line into comma fields and reads the
 * numbers from field 2 on. It checks them and writes the members only when every check passes. A
 * refused line returns false with a debug line and leaves the members as they were.
 */
#include "input/NMEA_POVI_Start.h"

#include "core/c_locale.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace NMEA_POVI {

// Registered without a talker: the name stands right after the "$".
SetStartTimer::Type SetStartTimer::type(1, "POVI,SetStartTimer");
SetStartLine::Type SetStartLine::type(1, "POVI,SetStartLine");

namespace {

// A field's number as strtod reads it in the C locale; an empty field is 0.
double number(const char *field) { return c_strtod(field); }

// True only for finite values with latitude within ±90 and longitude within ±180; for example (91,
// 0) or a NaN is refused.
bool onGlobe(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

} // namespace

bool SetStartTimer::Init(char *line)
{
    char *f[4];
    SplitArgs(line, 4, f);
    const double start = number(f[2]);
    // errno is cleared first, so an ERANGE seen afterwards comes from this strtol alone; an
    // overflowing field returns LONG_MAX with ERANGE and is refused.
    errno = 0;
    const long period = std::strtol(f[3], nullptr, 10);
    // The countdown must fit a non-negative int32_t, so 0 to 2147483647 minutes is accepted; -5 or
    // 3000000000 is refused.
    const bool periodFits = errno != ERANGE && period >= 0 && period <= 0x7fffffff;
    if (!std::isfinite(start) || !periodFits) {
        qCDebug(lcNmea) << "start timer refused: start" << f[2] << "period" << f[3];
        return false;
    }
    // Written only after both checks pass, so a refused line changes nothing.
    time_of_start = start;
    period_minutes = int32_t(period);
    return true;
}

bool SetStartLine::Init(char *line)
{
    char *f[6];
    SplitArgs(line, 6, f);
    // Empty fields read as 0, so a line with blank ends passes with (0, 0) ends.
    const double v[4] = {number(f[2]), number(f[3]), number(f[4]), number(f[5])};
    if (!onGlobe(v[0], v[1]) || !onGlobe(v[2], v[3])) {
        qCDebug(lcNmea) << "start line refused:" << f[2] << f[3] << f[4] << f[5];
        return false;
    }
    left_lat = v[0];
    left_lon = v[1];
    right_lat = v[2];
    right_lon = v[3];
    return true;
}

} // namespace NMEA_POVI
