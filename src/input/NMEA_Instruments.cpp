/*
 * Parses boat instrument sentences. Each Init splits the line into a fixed number of fields,
 * checks the status, unit or reference letters and returns false when they mark the value
 * unusable, then converts to knots, metres or east-positive angles. RSA also keeps a smoothed
 * rudder angle that carries across calls. Fields a sentence does not write keep their earlier
 * values.
 */
#include "input/NMEA_Instruments.h"

#include <cstring>

namespace CNMEA_Instruments {

MWV::Type MWV::type(3, "MWV");
MWD::Type MWD::type(3, "MWD");
VHW::Type VHW::type(3, "VHW");
HDG::Type HDG::type(3, "HDG");
DPT::Type DPT::type(3, "DPT");
DBT::Type DBT::type(3, "DBT");
MTW::Type MTW::type(3, "MTW");
RSA::Type RSA::type(3, "RSA");
RPM::Type RPM::type(3, "RPM");
XDR::Type XDR::type(3, "XDR");

namespace {

float value(const char *field)
{
    float v = 0;
    CNMEASentence::GetFloat(field, v);
    return v;
}

void copyName(char (&to)[32], const char *from)
{
    // Copies at most 31 characters and always terminates, so a longer name is cut.
    std::strncpy(to, from, sizeof to - 1);
    to[sizeof to - 1] = 0;
}

} // namespace

bool MWV::Init(char *line)
{
    char *f[6];
    SplitArgs(line, 6, f);
    // Requires status "A" and a reference of R or T.
    if (f[5][0] != 'A' || (f[2][0] != 'R' && f[2][0] != 'T'))
        return false;
    if (!GetFloat(f[1], wind_angle) || !GetFloat(f[3], wind_speed))
        return false;
    reference = f[2][0] == 'T' ? 1 : 0;
    switch (f[4][0]) {
    // 10 km/h becomes 5.4 kn; with M, 1 m/s becomes 1.944 kn; with S, 10 mph becomes 8.69 kn.
    case 'K': wind_speed *= 0.5399568f; break;
    case 'M': wind_speed *= 3600.0f / 1852.0f; break;
    case 'S': wind_speed /= 1.1507795f; break;
    default: break; // knots
    }
    return true;
}

bool MWD::Init(char *line)
{
    char *f[7];
    SplitArgs(line, 7, f);
    // Only a true direction with a speed in knots is accepted.
    if (f[2][0] != 'T' || f[6][0] != 'N')
        return false;
    return GetFloat(f[1], wind_direction) && GetFloat(f[5], wind_speed);
}

bool VHW::Init(char *line)
{
    char *f[7];
    SplitArgs(line, 7, f);
    // The && skips reading the heading unless its unit is "M"; the speed likewise needs "N".
    heading_present = f[4][0] == 'M' && GetFloat(f[3], magnetic_heading);
    speed_present = f[6][0] == 'N' && GetFloat(f[5], speed);
    return heading_present || speed_present;
}

bool HDG::Init(char *line)
{
    char *f[6];
    SplitArgs(line, 6, f);
    heading_present = GetFloat(f[1], magnetic_heading);
    deviation = value(f[2]);
    // West is negated so that east comes out positive.
    if (f[3][0] == 'W')
        deviation = -deviation;
    variation = value(f[4]);
    if (f[5][0] == 'W')
        variation = -variation;
    return true;
}

bool DPT::Init(char *line)
{
    char *f[3];
    SplitArgs(line, 3, f);
    depth_valid = GetFloat(f[1], depth);
    const float offset = value(f[2]);
    // A non-negative offset is stored as the waterline offset and a negative one as keel offset:
    // -0.5 gives keel 0.5 and waterline 0.
    waterline_offset = offset >= 0 ? offset : 0;
    keel_offset = offset >= 0 ? 0 : -offset;
    return true;
}

bool DBT::Init(char *line)
{
    char *f[5];
    SplitArgs(line, 5, f);
    if (f[4][0] != 'M') {
        // Cleared so a refused line does not leave an earlier valid depth marked usable.
        depth_valid = false;
        return false;
    }
    depth_valid = GetFloat(f[3], depth);
    return true;
}

bool MTW::Init(char *line)
{
    char *f[3];
    SplitArgs(line, 3, f);
    return f[2][0] == 'C' && GetFloat(f[1], temperature);
}

void RSA::Update(double angle)
{
    // smoothing is 0 until the first call, so the first angle becomes the smoothed value; after
    // that old 10 and new 20 give 10 × 0.9885 + 20 × 0.0115 = 10.115.
    smoothed_rudder_angle = float(smoothed_rudder_angle * smoothing + angle * (1 - smoothing));
    rudder_angle = float(angle);
    smoothing = 0.9885f;
}

bool RSA::Init(char *line)
{
    char *f[3];
    SplitArgs(line, 3, f);
    float angle = 0;
    if (f[2][0] != 'A' || !GetFloat(f[1], angle))
        return false;
    Update(angle);
    return true;
}

bool RPM::Init(char *line)
{
    char *f[6];
    SplitArgs(line, 6, f);
    float revs = 0;
    if (f[5][0] != 'A' || !GetFloat(f[3], revs))
        return false;
    int number = 0;
    GetInt(f[2], number);
    // Engine number 0 or 1, or an empty field, goes to engine1 and 2 to engine2; any other number
    // stores nothing yet still answers true.
    if (number <= 1)
        engine1 = revs;
    else if (number == 2)
        engine2 = revs;
    return true;
}

bool XDR::Init(char *line)
{
    char *f[9];
    SplitArgs(line, 9, f);
    type1 = f[1][0];
    value1 = value(f[2]);
    copyName(name1, f[4]);
    // An empty second type field means a single transducer; type2 = 0 marks that, while value2 and
    // name2 keep earlier contents.
    if (!f[5][0]) {
        type2 = 0;
        return true;
    }
    type2 = f[5][0];
    value2 = value(f[6]);
    copyName(name2, f[8]);
    return true;
}

} // namespace CNMEA_Instruments
