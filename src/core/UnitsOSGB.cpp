/*
 * Converts between WGS84 and British National Grid eastings and northings through the OSGB
 * projection and a Helmert shift, and between those and the two-letter references that format
 * writes and scan reads. The first letter picks a 500 km square from kFirstLetters, with its
 * false-origin offsets in kFirstOffsets. The second letter picks a 100 km square inside it, and
 * the digits give metres within that square.
 */
#include "core/UnitsOSGB.h"

#include "core/ProjectUTM.h"
#include "core/c_locale.h"
#include "core/formatMessage.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const char kFirstLetters[] = "STNOHJ";
// False-origin offsets of the first letters, metres.
const double kFirstOffsets[6][2] = {{0, 0}, {500000, 0}, {0, 500000}, {500000, 500000}, {0, 1000000}, {500000, 1000000}};

utm_proj osgb()
{
    utm_proj p;
    p.init_OSGB();
    return p;
}
} // namespace

bool CUnitsOSGB::WGS84_lat_long_to_OS_grid(double lat, double lon, double &E, double &N)
{
    Helmert h;
    h.init_WGS84_to_OSGB36();
    national_grid_from_WGS84(osgb(), h, lat, lon, E, N);
    return N >= 0 && N <= 1300000 && E >= 0 && E <= 700000;
}

bool CUnitsOSGB::WGS84_lat_long_to_OS_grid(double lat, double lon, char letters[3], int &e, int &n)
{
    double E, N;
    if (!WGS84_lat_long_to_OS_grid(lat, lon, E, N))
        return false;
    const int re = int(std::floor(E + 0.5)), rn = int(std::floor(N + 0.5));
    const int eh = re / 100000, nh = rn / 100000;
    e = re % 100000;
    n = rn % 100000;
    letters[0] = kFirstLetters[(nh / 5) * 2 + eh / 5];
    char second = char('U' + (eh % 5) - 5 * (nh % 5));
    if (second > 'H')
        ++second; // no "I"
    letters[1] = second;
    letters[2] = 0;
    return true;
}

void CUnitsOSGB::OS_grid_to_WGS84_lat_long(double E, double N, double &lat, double &lon)
{
    Helmert h;
    h.init_OSGB36_to_WGS84();
    national_grid_to_WGS84(osgb(), h, E, N, lat, lon);
}

bool CUnitsOSGB::OS_grid_to_WGS84_lat_long(const char *letters, double e, double n, double &lat, double &lon)
{
    if (!letters || !letters[0] || !letters[1])
        return false;
    const char *first = std::strchr(kFirstLetters, ascii_toupper(letters[0]));
    const int second = grid_square_index(letters[1]);
    // strchr would match the table's terminator for a zero character; the *first test rules that
    // out.
    if (!first || !*first || second < 0)
        return false;
    const double *offset = kFirstOffsets[first - kFirstLetters];
    const double E = e + offset[0] + (second % 5) * 100000.0;
    // The second letter is read five to a row with rows counted down from the top, as for the
    // Irish grid. Index 15 (column 0, row 3) under T's offsets gives E = e + 500000 and N = n +
    // 100000.
    const double N = n + offset[1] + 400000.0 - (second / 5) * 100000.0;
    OS_grid_to_WGS84_lat_long(E, N, lat, lon);
    return isPositionOnEllipsoid(lat, lon);
}

bool CUnitsOSGB::format(double lat, double lon, std::string &text) const
{
    char letters[3];
    int e, n;
    if (!WGS84_lat_long_to_OS_grid(lat, lon, letters, e, n)) {
        text = "<off grid>";
        return false;
    }
    text = stringprintf("%s %05d %05d", letters, e, n);
    return true;
}

bool CUnitsOSGB::scan(const char *text, double &lat, double &lon) const
{
    if (!text)
        return false;
    text = skip_grid_blanks(text);
    if (!text[0] || !text[1])
        return false;
    double e, n;
    return scan_grid_digits(text + 2, e, n) && OS_grid_to_WGS84_lat_long(text, e, n, lat, lon);
}
