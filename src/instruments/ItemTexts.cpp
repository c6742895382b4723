/*
 * Turns the user's current units into the names and value texts that instrument items show. Unit
 * names are read from the tables and calls of CUnits::Default. Each value goes through finiteOr,
 * so only a finite value reaches the formatter. Each value is narrowed to float before it is
 * formatted.
 */
#include "instruments/ItemTexts.h"

#include "core/Units.h"
#include "instruments/ItemKind.h"

namespace itemtexts {

std::string speedUnitName()
{
    const int unit = CUnits::Default->speed;
    // A speed unit index outside the four table entries gives an empty name rather than an
    // out-of-range table read.
    return unit >= 0 && unit < 4 ? CUnits::tab_speed_units[unit] : "";
}

std::string depthUnitName()
{
    const int unit = CUnits::Default->depth;
    // The depth table has three entries; any other index gives an empty name.
    return unit >= 0 && unit < 3 ? CUnits::tab_depth_units[unit] : "";
}

std::string bearingUnitName()
{
    std::string unit;
    CUnits::Default->GetBearingUnit(unit);
    return unit;
}

std::string speedValue(double knots)
{
    return finiteOr(knots, [](double v) {
        std::string text;
        CUnits::Default->FormatSpeedValue(float(v), text);
        return text;
    });
}

std::string depthValue(double metres)
{
    return finiteOr(metres, [](double v) {
        std::string text;
        CUnits::Default->FormatDepthValue(float(v), text);
        return text;
    });
}

std::string bearingValue(double degrees)
{
    return finiteOr(degrees, [](double v) {
        std::string text;
        CUnits::Default->FormatBearingValue(float(v), text);
        return text;
    });
}

} // namespace itemtexts
