// Position text on hostile input: every registered format reads the bytes as
// typed text, and writes positions made of the raw bytes (NaN, infinities,
// huge values included). Properties that hold for any input: reading never
// crashes, a latitude read by the lat/long formats is within ±89 degrees,
// and every format writes some text for any pair of doubles.
#include "core/Units.h"
#include "core/units_position.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const CUnits::PositionFormatType *f = CUnits::PositionFormatType::head; f; f = f->next) {
        double lat = 0, lon = 0;
        if (f->scan(text.c_str(), lat, lon) && dynamic_cast<const CUnits::PosFmtLatLon *>(f))
            check(lat >= -89 && lat <= 89);
    }
    if (size >= 16) {
        double lat, lon;
        std::memcpy(&lat, data, 8);
        std::memcpy(&lon, data + 8, 8);
        for (const CUnits::PositionFormatType *f = CUnits::PositionFormatType::head; f; f = f->next) {
            std::string out;
            f->format(lat, lon, out);
            check(!out.empty());
            double la, lo;
            f->scan(out.c_str(), la, lo);
        }
        const CUnits &u = *CUnits::Default;
        std::string s, unit;
        u.FormatDistance(float(lat), s, unit);
        u.FormatBearing(float(lon), s);
        u.FormatDepth(float(lat), s);
        u.format_scale(lon, s, 300);
        s = CUnits::FormatElapsedTime(lat) + CUnits::FormatElapsedTimeHoursMins(lon) + CUnits::FormatTimeOfDay(lat);
    }
    return 0;
}
