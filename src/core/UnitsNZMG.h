#pragma once
// "NZTM": New Zealand Transverse Mercator 2000 eastings and northings
// ("1748735 5427916"). NZGD2000 is taken as WGS84, so there is no datum
// shift; any position is written, even far from New Zealand.
// No mutable state: safe on any thread.
#include "core/units_position.h"

class CUnitsNZTM : public CUnits::PositionFormatType
{
public:
    CUnitsNZTM() : PositionFormatType("NZTM") {}
    bool format(double lat, double lon, std::string &text) const override;
    bool scan(const char *text, double &lat, double &lon) const override;
};
