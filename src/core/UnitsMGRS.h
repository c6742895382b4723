#pragma once
// "MGRS": Military Grid Reference System text at 1 m precision
// ("30UXC9954212287"), through GeographicLib's UTM/UPS and MGRS
// conversions. Library errors never leave this class: they become the text
// "INVALID" or a failed scan.
// No mutable state: safe on any thread.
#include "core/units_position.h"

class CUnitsMGRS : public CUnits::PositionFormatType
{
public:
    CUnitsMGRS() : PositionFormatType("MGRS") {}
    // False (with the text "INVALID") when the position cannot be converted.
    bool format(double lat, double lon, std::string &text) const override;
    // Spaces, hyphens and other separators are ignored.
    bool scan(const char *text, double &lat, double &lon) const override;
};
