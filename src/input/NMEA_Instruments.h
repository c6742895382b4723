#pragma once
// Boat instrument sentences: wind, water speed and heading, depth, water
// temperature, rudder, engines and transducers. Parsers refuse a line whose
// unit or status field says the value is not usable; a pooled object keeps
// fields that a sentence does not write.
// GUI thread only (pooled objects of the sentence framework).
#include "input/NMEASentence.h"

namespace CNMEA_Instruments {

// $WIMWV,214.8,R,0.1,K,A*28 — 1 angle, 2 reference R/T, 3 speed, 4 unit, 5 status.
class MWV : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(MWV)
    bool Init(char *line) override;
    float wind_angle = 0, wind_speed = 0; // degrees from the bow, knots
    int reference = 0;                    // 0 apparent, 1 true
};

// $WIMWD,10.1,T,10.1,M,12,N,40,M*5D — 1 direction true, 2 "T", 5 knots, 6 "N".
class MWD : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(MWD)
    bool Init(char *line) override;
    float wind_direction = 0, wind_speed = 0;
};

// $VWVHW,,T,,M,3.5,N,6.5,K*55 — 3 heading magnetic, 4 "M", 5 knots, 6 "N".
class VHW : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(VHW)
    bool Init(char *line) override;
    float magnetic_heading = 0, speed = 0;
    bool heading_present = false, speed_present = false;
};

// $HCHDG,98.3,0.0,E,12.6,W*57 — 1 heading, 2-3 deviation, 4-5 variation.
class HDG : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(HDG)
    bool Init(char *line) override;
    float magnetic_heading = 0;
    bool heading_present = false; // an empty heading field is no heading
    float deviation = 0, variation = 0; // east positive
};

// $SDDPT,17.5,-0.5*71 — 1 depth (m), 2 offset.
class DPT : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(DPT)
    bool Init(char *line) override;
    float depth = 0, waterline_offset = 0, keel_offset = 0;
    bool depth_valid = false;
};

// $SDDBT,7.8,f,2.4,M,1.3,F*0D — 3 depth in metres, 4 "M".
class DBT : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(DBT)
    bool Init(char *line) override;
    float depth = 0;
    bool depth_valid = false;
};

// $YXMTW,17.75,C*5D — 1 temperature, 2 "C".
class MTW : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(MTW)
    bool Init(char *line) override;
    float temperature = 0;
};

// $IIRSA,10.5,A,,V*4D — 1 starboard (or single) rudder angle, 2 status.
class RSA : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(RSA)
    bool Init(char *line) override;
    void Update(double angle);
    float rudder_angle = 0, smoothed_rudder_angle = 0, smoothing = 0;
};

// $IIRPM,E,1,2418.2,10.5,A*5F — 2 engine or shaft number, 3 revolutions, 5 status.
class RPM : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(RPM)
    bool Init(char *line) override;
    float engine1 = 0, engine2 = 0;
};

// $IIXDR,C,19.52,C,TempAir,P,1.02481,B,Barometer*29 — two transducers of
// type, value, unit, name.
class XDR : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(XDR)
    bool Init(char *line) override;
    char type1 = 0, type2 = 0;
    float value1 = 0, value2 = 0;
    char name1[32] = {}, name2[32] = {};
};

} // namespace CNMEA_Instruments
