#pragma once
// "Irish Grid": WGS84 positions as Irish grid references ("O 15900 34500")
// on the modified Airy ellipsoid through a seven-parameter Helmert shift.
// No mutable state: safe on any thread.
#include "core/units_position.h"

class CUnitsIrishGrid : public CUnits::PositionFormatType
{
public:
    CUnitsIrishGrid() : PositionFormatType("Irish Grid") {}

    // False outside 0 <= E <= 400 km, 0 <= N <= 500 km.
    static bool WGS84_lat_long_to_Irish_grid(double lat, double lon, double &E, double &N);
    // Also false when the rounded position falls on the far edge of the
    // grid (E 400 km or N 500 km), which has no square letter.
    static bool WGS84_lat_long_to_Irish_grid(double lat, double lon, char &letter, int &e, int &n);
    static void Irish_grid_to_WGS84_lat_long(double E, double N, double &lat, double &lon);
    static bool Irish_grid_to_WGS84_lat_long(char letter, double e, double n, double &lat, double &lon);

    bool format(double lat, double lon, std::string &text) const override;
    bool scan(const char *text, double &lat, double &lon) const override;
};
