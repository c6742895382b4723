/*
 * Converts between WGS84 latitude/longitude and Irish grid eastings and northings, and between
 * those and the one-letter grid references that format writes and scan reads. Each conversion
 * builds the projection and a Helmert datum shift afresh and passes them to
 * national_grid_from_WGS84 or national_grid_to_WGS84. The lettered forms add a square letter and
 * the metres within that square on top of the plain eastings and northings; format writes "<off
 * grid>" for any position with no letter.
 */
#include "core/UnitsIrishGrid.h"

#include "core/ProjectUTM.h"
#include "core/formatMessage.h"

#include <cmath>
#include <cstdio>

namespace {
// Row 0 for northings 0-100 km; columns for eastings 0-100 ... 300-400 km.
const char kLetters[] = "VWXYQRSTLMNOFGHJABCD";

utm_proj irishGrid()
{
    utm_proj p;
    p.init(6377340.189, 6356034.447938534, 200000, 250000, 1.000035, 53.5, -8);
    return p;
}
} // namespace

bool CUnitsIrishGrid::WGS84_lat_long_to_Irish_grid(double lat, double lon, double &E, double &N)
{
    Helmert h;
    h.init_WGS84_to_IrishGrid();
    national_grid_from_WGS84(irishGrid(), h, lat, lon, E, N);
    return N >= 0 && N <= 500000 && E >= 0 && E <= 400000;
}

bool CUnitsIrishGrid::WGS84_lat_long_to_Irish_grid(double lat, double lon, char &letter, int &e, int &n)
{
    double E, N;
    if (!WGS84_lat_long_to_Irish_grid(lat, lon, E, N))
        return false;
    // Rounds to the nearest metre before splitting. For example, E 315899.6 and N 234500.2 become
    // 315900 and 234500, giving eh 3 and nh 2. That picks kLetters[11], the letter 'O', with e
    // 15900 and n 34500.
    const int re = int(std::floor(E + 0.5)), rn = int(std::floor(N + 0.5));
    const int eh = re / 100000, nh = rn / 100000;
    if (eh > 3 || nh > 4)
        return false; // the far edge: no letter in the table
    letter = kLetters[nh * 4 + eh];
    e = re % 100000;
    n = rn % 100000;
    return true;
}

void CUnitsIrishGrid::Irish_grid_to_WGS84_lat_long(double E, double N, double &lat, double &lon)
{
    Helmert h;
    h.init_IrishGrid_to_WGS84();
    national_grid_to_WGS84(irishGrid(), h, E, N, lat, lon);
}

bool CUnitsIrishGrid::Irish_grid_to_WGS84_lat_long(char letter, double e, double n, double &lat, double &lon)
{
    const int index = grid_square_index(letter);
    if (index < 0)
        return false;
    // The index is read five letters to a row: index % 5 adds 100 km steps east, and index / 5
    // counts 100 km rows down from the 400 km row. So index 13 adds 300 km to e and 200 km to n.
    Irish_grid_to_WGS84_lat_long(e + (index % 5) * 100000.0, n - (index / 5) * 100000.0 + 400000.0, lat, lon);
    return isPositionOnEllipsoid(lat, lon);
}

bool CUnitsIrishGrid::format(double lat, double lon, std::string &text) const
{
    char letter;
    int e, n;
    if (!WGS84_lat_long_to_Irish_grid(lat, lon, letter, e, n)) {
        text = "<off grid>";
        return false;
    }
    text = stringprintf("%c %05d %05d", letter, e, n);
    return true;
}

bool CUnitsIrishGrid::scan(const char *text, double &lat, double &lon) const
{
    if (!text)
        return false;
    text = skip_grid_blanks(text);
    if (!text[0])
        return false;
    double e, n;
    return scan_grid_digits(text + 1, e, n) && Irish_grid_to_WGS84_lat_long(text[0], e, n, lat, lon);
}
