#pragma once
// "British National Grid": WGS84 positions as Ordnance Survey grid
// references ("TQ 38800 77200") on Airy 1830 through a seven-parameter
// Helmert shift (a few metres' accuracy, no grid-shift file).
// No mutable state: safe on any thread.
#include "core/units_position.h"

class CUnitsOSGB : public CUnits::PositionFormatType
{
public:
    CUnitsOSGB() : PositionFormatType("British National Grid") {}

    // False outside 0 <= E <= 700 km, 0 <= N <= 1300 km.
    static bool WGS84_lat_long_to_OS_grid(double lat, double lon, double &E, double &N);
    // letters: two letters and a terminating zero.
    static bool WGS84_lat_long_to_OS_grid(double lat, double lon, char letters[3], int &e, int &n);
    static void OS_grid_to_WGS84_lat_long(double E, double N, double &lat, double &lon);
    static bool OS_grid_to_WGS84_lat_long(const char *letters, double e, double n, double &lat, double &lon);

    bool format(double lat, double lon, std::string &text) const override;
    bool scan(const char *text, double &lat, double &lon) const override;
};
