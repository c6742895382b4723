#pragma once
// The GNSS sentences RMC, GGA, VTG, GSA and GSV: plain fields, no judging of
// plausibility (every Init answers true); the position feed reads them.
// A field that the line leaves empty is marked absent, never read as 0.
// GUI thread only (pooled objects of the sentence framework).
#include "input/NMEASentence.h"

#include <cstdint>

namespace CNMEA_GPS {

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*6A
// 1 UTC time, 2 status, 3-4 latitude, 5-6 longitude, 7 speed (kn), 8 course
// (true), 9 date, 10-11 magnetic variation, 12 mode indicator.
class RMC : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(RMC)
    bool Init(char *line) override;

    bool valid = false;
    bool has_position = false; // latitude and longitude both well formed
    double latitude = 0, longitude = 0;
    double fix_time = 0;
    float speed = 0;    // knots; 0 when absent
    float course = 999; // degrees true; 999 when absent
    float magnetic_variation = 0; // west positive
    char talker = 0;
};

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
// 1 UTC time, 2-3 latitude, 4-5 longitude, 6 fix quality, 7 satellites in
// use, 8 HDOP, 9 altitude (m), 10 "M", 11-12 geoid separation.
class GGA : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(GGA)
    bool Init(char *line) override;

    int quality = -1;          // -1 when absent
    bool has_position = false;
    double latitude = 0, longitude = 0;
    bool has_altitude = false;
    float altitude = 0;
    float hdop = 0;            // 0 when absent
    int satellites = -1;       // -1 when absent
    double utc = 0;
    char talker = 0;
};

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48
// 1 course true, 2 "T", 3 course magnetic, 4 "M", 5 speed (kn).
class VTG : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(VTG)
    bool Init(char *line) override;

    float course = 999; // 999 when absent
    float speed = 0;
    bool has_speed = false;
    char talker = 0;
};

// $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39
// 1 mode, 2 fix type, 3-14 satellites used, 15 PDOP, 16 HDOP, 17 VDOP.
class GSA : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(GSA)
    bool Init(char *line) override;

    char mode = 0;
    uint8_t fix_type = 0;
    uint8_t satellites[12] = {};
    float pdop = 0, hdop = 0, vdop = 0;
    char talker = 0;
};

// $GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75
// 1 sentence count, 2 sentence number, 3 satellites in view, then four
// records of PRN, elevation, azimuth, SNR.
class GSV : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(GSV)
    bool Init(char *line) override;

    struct Satellite
    {
        uint8_t prn = 0; // 0 marks an empty record
        uint8_t elevation = 0;
        uint16_t azimuth = 0;
        uint16_t snr = 0;
    };
    int count = 0, number = 0, in_view = 0;
    Satellite sats[4];
    char talker = 0;
};

} // namespace CNMEA_GPS
