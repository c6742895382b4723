/*
 * Writes and reads MGRS references with GeographicLib. A position goes to a UTM or UPS zone and
 * then to 1 m MGRS text; text goes back through its zone to latitude and longitude. Exceptions
 * from the library are caught and logged at debug level under "ov.mgrs".
 */
#include "core/UnitsMGRS.h"

#include "core/c_locale.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcMgrs, "ov.mgrs")

using GeographicLib::MGRS;
using GeographicLib::UTMUPS;

bool CUnitsMGRS::format(double lat, double lon, std::string &text) const
{
    try {
        int zone;
        bool northp;
        double x, y, gamma, k;
        // Standard zone choice; the false flag leaves the stricter MGRS coordinate limits
        // unenforced.
        UTMUPS::Forward(lat, lon, zone, northp, x, y, gamma, k, UTMUPS::STANDARD, false);
        if (zone != UTMUPS::INVALID) {
            MGRS::Forward(zone, northp, x, y, lat, 5, text);
            if (text != "INVALID")
                return true;
        }
    } catch (const std::exception &e) {
        qCDebug(lcMgrs) << "no MGRS for" << lat << lon << e.what();
    }
    text = "INVALID";
    return false;
}

bool CUnitsMGRS::scan(const char *text, double &lat, double &lon) const
{
    if (!text)
        return false;
    std::string cleaned;
    for (const char *p = text; *p; ++p)
        if (ascii_isalnum(*p))
            cleaned += *p;
    try {
        int zone, prec;
        bool northp;
        double x, y, gamma, k;
        // The true flag returns the centre of the referenced square, not its corner. A negative
        // zone is GeographicLib's INVALID, which the text "INVALID" reverses to.
        MGRS::Reverse(cleaned, zone, northp, x, y, prec, true);
        if (zone < 0)
            return false;
        UTMUPS::Reverse(zone, northp, x, y, lat, lon, gamma, k, false);
        return isPositionOnEllipsoid(lat, lon);
    } catch (const std::exception &e) {
        qCDebug(lcMgrs) << "unreadable MGRS" << cleaned.c_str() << e.what();
        return false;
    }
}
