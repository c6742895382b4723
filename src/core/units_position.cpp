/*
 * Implements the position formats and the text helpers they share. Each format object links itself
 * to the front of a static list as it is constructed, so the statics below, built in definition
 * order, leave the last one at the head, where Find starts. The latitude/longitude formats write
 * through append_angle. They read by normalising decimal marks, splitting the text at the
 * latitude's end and calling scan_deg_min_sec on each half. The UTM formats project through a
 * WGS84 projection centred on the zone's meridian.
 */
#include "core/units_position.h"

#include "core/ProjectUTM.h"
#include "core/UnitsIrishGrid.h"
#include "core/UnitsMGRS.h"
#include "core/UnitsNZMG.h"
#include "core/UnitsOSGB.h"
#include "core/c_locale.h"
#include "core/formatMessage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const char latband_letter[] = "CDEFGHJKLMNPQRSTUVWX";

CUnits::PositionFormatType *CUnits::PositionFormatType::head = nullptr;

// Prepending makes the newest object the head, so the definition order below fixes Find's search
// order.
CUnits::PositionFormatType::PositionFormatType(const char *name_) : next(head), name(name_) { head = this; }

// The registry, in creation order; the list runs newest first, which is the
// order of the Units menu: "UTM/WGS84 bands" ... "Deg,Min".
CUnits::PosFmtDegMin g_posfmt_degmin;
static CUnits::PosFmtDegMinSec s_posfmt_degminsec;
static CUnits::PosFmtDeg s_posfmt_deg;
static CUnitsIrishGrid s_posfmt_irish;
static CUnitsMGRS s_posfmt_mgrs;
static CUnitsNZTM s_posfmt_nztm;
static CUnitsOSGB s_posfmt_osgb;
static CUnitsPositionUTM84 s_posfmt_utm;
static CUnitsPositionUTM84bands s_posfmt_utm_bands;

CUnits::PositionFormatType *CUnits::PositionFormatType::Find(const std::string &name)
{
    for (PositionFormatType *f = head; f; f = f->next)
        if (f->name == name)
            return f;
    // Unknown or empty saved names fall back to degrees and minutes, never to null.
    return &g_posfmt_degmin;
}

bool isPositionOnEllipsoid(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 360;
}

void append_angle(std::string &text, const char *letters, double value, int kind)
{
    // The letter comes from the sign before the sign is dropped; zero counts as N or E.
    const char letter = value >= 0 ? letters[0] : letters[1];
    value = std::fabs(value);
    double d = std::floor(value);
    double m = (value - d) * 60;
    switch (kind) {
    case 0:
        appendprintf(text, "%8.5f\xC2\xB0", value);
        break;
    case 1:
        // Three decimals would print anything above 59.9995 as 60.000, so it carries into the
        // degrees: 50.9999999 prints as 51°00.000'.
        if (m > 59.9995) {
            d += 1;
            m = 0;
        }
        appendprintf(text, "%.0f\xC2\xB0%06.3f'", d, m);
        break;
    default: {
        double s = (m - std::floor(m)) * 60;
        m = std::floor(m);
        // One decimal would print 60.0 above 59.95; the carry goes to the minutes, and from minute
        // 59 on to the degrees.
        if (s > 59.95) {
            s = 0;
            if (m == 59) {
                m = 0;
                d += 1;
            } else {
                m += 1;
            }
        }
        appendprintf(text, "%.0f\xC2\xB0%.0f'%04.1f\"", d, m, s);
        break;
    }
    }
    text += letter;
}

void appendPosition(std::string &text, double lat, double lon, int kind)
{
    append_angle(text, "NS", lat, kind);
    text += ", ";
    append_angle(text, "EW", lon, kind);
}

char scan_deg_min_sec(const char *text, double &value)
{
    // 999 is outside every range the callers accept, so a text without a number is rejected there.
    value = 999;
    std::string copy(text);
    // A minute mark typed before the decimal point of the minutes
    // (51°28'.62) is dropped.
    size_t mark = copy.find("\x92.");
    if (mark == std::string::npos)
        mark = copy.find("'.");
    if (mark != std::string::npos)
        copy.erase(mark, 1);

    double deg = 0, min = 0, sec = 0;
    // Up to three numbers parted by runs of non-digits: 51°28'37"N reads 51, 28 and 37, giving 51
    // + 28/60 + 37/3600 ≈ 51.4769.
    const int got = c_sscanf(copy.c_str(), "%lf%*[^0123456789]%lf%*[^0123456789]%lf", &deg, &min, &sec);
    if (got >= 1)
        value = deg + (got >= 2 ? min / 60 : 0) + (got >= 3 ? sec / 3600 : 0);

    // The last letter, upper-cased by clearing bit 0x20, is the hemisphere: '0 5.5w' answers 'W'.
    for (size_t i = copy.size(); i-- > 0;)
        if (ascii_isalpha(copy[i]))
            return char(copy[i] & ~0x20);
    return 0;
}

std::string typed_decimal_points(const char *text)
{
    std::string copy(text ? text : "");
    if (copy.find('.') != std::string::npos)
        return copy;
    size_t commas = 0;
    bool parted = false;
    for (const char c : copy) {
        commas += c == ',';
        parted = parted || c == ' ' || c == '\t' || ascii_isalpha(c);
    }
    // Commas turn into points only when a blank, a letter or a second comma can still part the
    // latitude from the longitude.
    if (commas == 0 || (commas == 1 && !parted))
        return copy;
    // Only a comma between two digits changes, so '50,5 1' becomes '50.5 1' while '50, 1' keeps
    // its comma.
    for (size_t i = 1; i + 1 < copy.size(); ++i)
        if (copy[i] == ',' && ascii_isdigit(copy[i - 1]) && ascii_isdigit(copy[i + 1]))
            copy[i] = '.';
    return copy;
}

bool CUnits::PosFmtLatLon::format(double lat, double lon, std::string &text) const
{
    text.clear();
    appendPosition(text, lat, lon, kind);
    return true;
}

bool CUnits::PosFmtLatLon::scan(const char *typed, double &lat, double &lon) const
{
    if (!typed || !*typed)
        return false;
    const std::string points = typed_decimal_points(typed);
    const char *text = points.c_str();
    const size_t len = std::strlen(text);
    // Where the latitude ends: a comma, else its hemisphere letter, else the
    // first space after a digit.
    size_t end = std::string::npos;
    bool keepEnd = false;
    if (const char *comma = std::strchr(text, ','))
        end = size_t(comma - text);
    if (end == std::string::npos) {
        const size_t letter = std::strcspn(text, "nNsS");
        // The hemisphere letter stays in the latitude text (end + 1 below): '51 28.62N 0 5.5W'
        // splits into '51 28.62N' and ' 0 5.5W', giving 51.477 and -0.0917.
        if (letter < len) {
            end = letter;
            keepEnd = true;
        }
    }
    if (end == std::string::npos)
        for (size_t i = 1; i < len; ++i)
            if (text[i] == ' ' && text[i - 1] >= '0' && text[i - 1] <= '9') {
                end = i;
                break;
            }
    if (end == std::string::npos || end + 1 >= len)
        return false;

    double value;
    const std::string latText(text, keepEnd ? end + 1 : end);
    char letter = scan_deg_min_sec(latText.c_str(), value);
    // 89° is tighter than isPositionOnEllipsoid's 90, and the test also rejects the 999 of an
    // unread number.
    if (value > 89 || value < -89)
        return false;
    lat = letter == 'S' ? -value : value;

    letter = scan_deg_min_sec(text + end + 1, value);
    if (value > 360 || value < -360)
        return false;
    lon = letter == 'W' ? -value : value;
    return isPositionOnEllipsoid(lat, lon);
}

namespace {
utm_proj wgs84Zone(double zone)
{
    utm_proj p;
    p.init_WGS84();
    // Zone 31 gives 31·6 − 183 = 3°, the middle of the zone that format's formula assigns to
    // longitudes 0 to 6.
    p.set_central_meridian(zone * 6 - 183);
    return p;
}

// " %d%c %d E %d": zone, one letter, easting, northing. Widths keep hostile
// numbers from overflowing.
bool scanUtmText(const char *text, int &zone, char &letter, int &easting, int &northing)
{
    return text && std::sscanf(text, " %4d%c %9d E %9d", &zone, &letter, &easting, &northing) == 4;
}

void writeUtm(std::string &text, double zone, char letter, double E, double N)
{
    text = stringprintf("%.0f%c %06.0fE %06.0fN", zone, letter, E, N);
}
} // namespace

bool CUnitsPositionUTM84::format(double lat, double lon, std::string &text) const
{
    // Six-degree zones counted from 180° W: longitude 3 gives floor(189 / 6) = 31.
    const double zone = std::floor((186 + lon) / 6);
    double E, N;
    wgs84Zone(zone).lat_lon_to_E_N(lat, lon, E, N);
    char letter = 'N';
    // The 10 000 000 m false northing makes southern northings positive; the letter S records it
    // for scan to subtract.
    if (N < 0) {
        N += 10000000;
        letter = 'S';
    }
    writeUtm(text, zone, letter, E, N);
    return true;
}

bool CUnitsPositionUTM84::scan(const char *text, double &lat, double &lon) const
{
    int zone, easting, northing;
    char letter;
    if (!scanUtmText(text, zone, letter, easting, northing) || zone < 1 || zone > 60)
        return false;
    double N = northing;
    if (letter == 'S' || letter == 's')
        N -= 10000000;
    wgs84Zone(zone).E_N_to_lat_lon(easting, N, lat, lon);
    return isPositionOnEllipsoid(lat, lon);
}

bool CUnitsPositionUTM84bands::format(double lat, double lon, std::string &text) const
{
    const double zone = std::floor((186 + lon) / 6);
    double E, N;
    wgs84Zone(zone).lat_lon_to_E_N(lat, lon, E, N);
    if (N < 0)
        N += 10000000;
    // Band: whole degrees from 80° S in steps of 8, truncated towards zero.
    const double b = std::floor(lat);
    // Latitude 51.4 gives b = 51, 131 / 8 − 10 = 6 and index 16, 'U'. Latitude -33.9 gives b =
    // -34, 46 / 8 − 10 = -5 and index 5, 'H'. Latitude 84 gives 10, which the clamp lowers to 9.
    int i = b >= -80 - 7 && b <= 200 ? int(b + 80) / 8 - 10 : (b < 0 ? -10 : 9);
    i = std::max(-10, std::min(9, i));
    writeUtm(text, zone, latband_letter[i + 10], E, N);
    return true;
}

bool CUnitsPositionUTM84bands::scan(const char *text, double &lat, double &lon) const
{
    int zone, easting, northing;
    char letter;
    if (!scanUtmText(text, zone, letter, easting, northing))
        return false;
    letter = ascii_toupper(letter);
    double N = northing;
    // Band letters before 'N' lie south of the equator; any other character reads as northern.
    if (letter < 'N')
        N -= 10000000;
    wgs84Zone(zone).E_N_to_lat_lon(easting, N, lat, lon);
    return isPositionOnEllipsoid(lat, lon);
}

const char *skip_grid_blanks(const char *text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    return text;
}

bool scan_grid_digits(const char *text, double &easting, double &northing)
{
    char digits[10];
    int count = 0;
    // Non-digits are skipped and reading stops at the tenth digit. '3005 8005' has 8 digits, so
    // half 4 and unit 10 give easting 30050 and northing 80050.
    for (; *text && count < 10; ++text)
        if (*text >= '0' && *text <= '9')
            digits[count++] = *text;
    int half;
    double unit;
    switch (count) {
    case 10: half = 5; unit = 1; break;
    case 8: half = 4; unit = 10; break;
    case 6: half = 3; unit = 100; break;
    default: return false;
    }
    double e = 0, n = 0;
    for (int i = 0; i < half; ++i) {
        e = e * 10 + (digits[i] - '0');
        n = n * 10 + (digits[half + i] - '0');
    }
    easting = e * unit;
    northing = n * unit;
    return true;
}

int grid_square_index(char letter)
{
    const char c = ascii_toupper(letter);
    if (c < 'A' || c > 'Z')
        return -1;
    if (c == 'I')
        return 8; // as "J"
    return c > 'I' ? c - 'A' - 1 : c - 'A';
}
