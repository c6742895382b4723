/*
 * Parses DSC calls and their DSE expansions into the fields the header declares. Both Init methods
 * split the line, trim blanks from every field, decode the address with ParseAddress and refuse
 * the sentence when it yields 0; DSE also refuses inconsistent sentence counts. The
 * anonymous-namespace helpers do the trimming, the digit checks and the conversions to small
 * numbers. The DSC position comes from one ten-digit field of quadrant, ddmm and dddmm.
 */
#include "input/NMEA_DSC.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace CNMEA_DSC {

DSC::Type DSC::type(3, "DSC");
DSE::Type DSE::type(3, "DSE");

namespace {

// The field without the blanks around it (changed in place).
char *trim(char *field)
{
    // Skips leading blanks by moving the pointer and cuts trailing blanks by writing terminators,
    // so an all-blank field becomes an empty string.
    while (*field == ' ')
        ++field;
    size_t n = std::strlen(field);
    while (n > 0 && field[n - 1] == ' ')
        field[--n] = 0;
    return field;
}

bool allDigits(const char *s, size_t length)
{
    // The length must match exactly, so an empty or shorter field fails before any digit is
    // checked.
    if (std::strlen(s) != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// A small number field (codes, counts); 0 when empty or not a number.
uint8_t smallNumber(const char *field)
{
    char *end = nullptr;
    const long v = std::strtol(field, &end, 10);
    // end == field means no digits were read; values outside 0..255 also give 0, so they read like
    // an empty field.
    return end != field && v >= 0 && v <= 255 ? uint8_t(v) : 0;
}

// Does no checking; every caller first makes sure the characters are digits.
int digits(const char *s, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

} // namespace

uint64_t DSC::ParseAddress(const char *field)
{
    const size_t n = std::strlen(field);
    if (n == 0 || n > 10)
        return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(field[i])))
            return 0;
        v = v * 10 + uint64_t(field[i] - '0');
    }
    // "3380400790" gives 338040079; "3380400791" stays 3380400791.
    return n == 10 && field[9] == '0' ? v / 10 : v;
}

bool DSC::Init(char *line)
{
    char *f[12];
    SplitArgs(line, 12, f);
    for (char *&field : f)
        field = trim(field);
    mmsi = ParseAddress(f[2]);
    if (!mmsi) {
        qCDebug(lcNmea) << "DSC call without an address";
        return false;
    }
    format = smallNumber(f[1]);
    category = smallNumber(f[3]);
    first_code = smallNumber(f[4]);
    second_code = smallNumber(f[5]);
    // Reset on every call, because a pooled object would otherwise keep the previous call's
    // position.
    latitude = longitude = -999;
    quadrant = 0;
    // Example "1423108312": quadrant 1, 42°31' gives latitude 42.517, 083°12' gives 83.2, and bit
    // 1 of the quadrant makes the longitude -83.2.
    if (allDigits(f[6], 10)) {
        const int q = f[6][0] - '0';
        const int latDeg = digits(f[6] + 1, 2), latMin = digits(f[6] + 3, 2);
        const int lonDeg = digits(f[6] + 5, 3), lonMin = digits(f[6] + 8, 2);
        // "9999999999" says "no position"; so does any impossible value.
        if (q <= 3 && latMin < 60 && lonMin < 60 && latDeg <= 90 && lonDeg <= 180 &&
            (latDeg < 90 || latMin == 0) && (lonDeg < 180 || lonMin == 0)) {
            quadrant = uint8_t(q);
            latitude = latDeg + latMin / 60.0;
            longitude = lonDeg + lonMin / 60.0;
            if (q & 2)
                latitude = -latitude;
            if (q & 1)
                longitude = -longitude;
        }
    }
    distress_mmsi = 0;
    // Reads only leading digits, so an empty field gives 0; the bound ends the loop after at most
    // 13 digits, far below 64-bit overflow.
    for (const char *p = f[8]; std::isdigit(static_cast<unsigned char>(*p)) && distress_mmsi < 1000000000000ull; ++p)
        distress_mmsi = distress_mmsi * 10 + uint64_t(*p - '0');
    nature = smallNumber(f[9]);
    // An empty field gives the character 0.
    acknowledgement = f[10][0];
    expansion = f[11][0] == 'E';
    return true;
}

bool DSE::Init(char *line)
{
    char *f[13];
    SplitArgs(line, 13, f);
    for (char *&field : f)
        field = trim(field);
    count = smallNumber(f[1]);
    number = smallNumber(f[2]);
    mmsi = DSC::ParseAddress(f[4]);
    // count and number must both be 1..255 and number may not exceed count.
    if (!count || !number || number > count || !mmsi) {
        qCDebug(lcNmea) << "DSE refused: sentence" << f[2] << "of" << f[1] << "address" << f[4];
        return false;
    }
    // Only the presence flags are reset; values of absent codes stay from earlier sentences.
    position_present = speed_present = course_present = false;
    // Pairs sit at fields 5/6, 7/8, 9/10 and 11/12; the first empty code ends the scan and unknown
    // codes are skipped.
    for (int i = 5; i < 13 && f[i][0]; i += 2) {
        const char *code = f[i];
        const char *data = f[i + 1];
        // "46504437" gives 4650 and 4437.
        if (!std::strcmp(code, "00") && allDigits(data, 8)) {
            lat_extension = uint16_t(digits(data, 4));
            lon_extension = uint16_t(digits(data + 4, 4));
            position_present = true;
        } else if ((!std::strcmp(code, "02") || !std::strcmp(code, "03")) && data[0] &&
                   allDigits(data, std::strlen(data)) && std::strlen(data) <= 6) {
            const float v = float(std::atoi(data)) / 10;
            if (code[1] == '2') {
                speed = v;
                speed_present = true;
            } else {
                course = v;
                course_present = true;
            }
        }
    }
    return true;
}

} // namespace CNMEA_DSC
