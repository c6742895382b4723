/*
 * Fills the GNSS sentence objects from the split fields of a line. Each Init first sets its
 * defaults and then lets GetFloat or GetInt overwrite a field, so a field that does not parse
 * keeps its default; each records the character at index 2 of the line as talker and returns true.
 */
#include "input/NMEA_GPS.h"

#include <cstdlib>

namespace CNMEA_GPS {

RMC::Type RMC::type(3, "RMC");
GGA::Type GGA::type(3, "GGA");
VTG::Type VTG::type(3, "VTG");
GSA::Type GSA::type(3, "GSA");
GSV::Type GSV::type(3, "GSV");

namespace {

// Latitude and longitude from fields[0..3]; false when either is absent
// or malformed (the stored values are then 0).
bool position(char **fields, double &latitude, double &longitude)
{
    const double lat = CNMEASentence::GetLat(fields);
    const double lon = CNMEASentence::GetLon(fields + 2);
    // x != x holds only for NaN, so a NaN from either getter marks the whole position absent.
    if (lat != lat || lon != lon) {
        latitude = longitude = 0;
        return false;
    }
    latitude = lat;
    longitude = lon;
    return true;
}

int field_int(const char *field)
{
    int v = 0;
    // v starts at 0, which GSV and GSA rely on to make empty slots read as 0.
    CNMEASentence::GetInt(field, v);
    return v;
}

} // namespace

bool RMC::Init(char *line)
{
    char *f[13];
    talker = line[2];
    SplitArgs(line, 13, f);
    // Status "A" is enough; otherwise a non-empty mode other than "N" also counts, so "V" with
    // mode "A" is valid.
    valid = f[2][0] == 'A' || (f[12][0] && f[12][0] != 'N');
    has_position = position(f + 3, latitude, longitude);
    fix_time = GetDate(f[9]) + GetUTC(f[1]);
    speed = 0;
    GetFloat(f[7], speed);
    course = 999;
    GetFloat(f[8], course);
    magnetic_variation = 0;
    GetFloat(f[10], magnetic_variation);
    // East is negated so that west comes out positive.
    if (f[11][0] == 'E')
        magnetic_variation = -magnetic_variation;
    return true;
}

bool GGA::Init(char *line)
{
    char *f[14];
    talker = line[2];
    SplitArgs(line, 14, f);
    utc = GetUTC(f[1]);
    has_position = position(f + 2, latitude, longitude);
    quality = -1;
    GetInt(f[6], quality);
    satellites = -1;
    GetInt(f[7], satellites);
    hdop = 0;
    GetFloat(f[8], hdop);
    has_altitude = GetFloat(f[9], altitude);
    // Keeps altitude at 0 when the field fails.
    if (!has_altitude)
        altitude = 0;
    return true;
}

bool VTG::Init(char *line)
{
    char *f[6];
    talker = line[2];
    SplitArgs(line, 6, f);
    course = 999;
    GetFloat(f[1], course);
    speed = 0;
    has_speed = GetFloat(f[5], speed);
    return true;
}

bool GSA::Init(char *line)
{
    char *f[18];
    talker = line[2];
    SplitArgs(line, 18, f);
    mode = f[1][0];
    fix_type = uint8_t(field_int(f[2]));
    for (int i = 0; i < 12; ++i)
        satellites[i] = uint8_t(field_int(f[3 + i]));
    pdop = hdop = vdop = 0;
    GetFloat(f[15], pdop);
    GetFloat(f[16], hdop);
    GetFloat(f[17], vdop);
    return true;
}

bool GSV::Init(char *line)
{
    char *f[20];
    talker = line[2];
    SplitArgs(line, 20, f);
    count = field_int(f[1]);
    number = field_int(f[2]);
    in_view = field_int(f[3]);
    for (int k = 0; k < 4; ++k) {
        // The four records occupy fields 4-7, 8-11, 12-15 and 16-19; a short last GSV leaves later
        // records with PRN 0.
        char **r = f + 4 + 4 * k;
        sats[k].prn = uint8_t(field_int(r[0]));
        sats[k].elevation = uint8_t(field_int(r[1]));
        sats[k].azimuth = uint16_t(field_int(r[2]));
        sats[k].snr = uint16_t(field_int(r[3]));
    }
    return true;
}

} // namespace CNMEA_GPS
