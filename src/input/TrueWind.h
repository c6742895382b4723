#pragma once
// True wind from MWD sentences and the mast rotation angle from XDR
// sentences of the transducer "MAST", published on the data bus for the
// instrument items. The wind is smoothed twice: quickly for the live reading
// (theTrueWind, published) and slowly for the average (theAverageTrueWind,
// read directly); each keeps the range of its speed and direction.
// GUI thread only.
#include "input/NMEA_Instruments.h"

#include "core/DataRecords.h"
#include "core/PersistantData.h"

// Exponential smoothing of a velocity given as direction and speed.
class VelocityDamping
{
public:
    explicit VelocityDamping(float timeConstant) { setTimeConstant(timeConstant); }
    // A constant of 0.1 s or less means no smoothing in practice (gain 10).
    void setTimeConstant(float seconds)
    {
        time_constant = seconds;
        gain = seconds > 0.1f ? 1.0 / seconds : 10.0;
    }
    void Set(float direction, float speed, double time);
    void SetXY(float east, float north, double time);

    float time_constant = 0;
    double gain = 0;
    double east = 0, north = 0;           // smoothed velocity
    float unit_east = 0, unit_north = 0;  // 0, 0 when calm
    double last_time = 0;
    float direction = 0;                  // whole degrees true; 0 when calm
    float speed = 0;
};

class CDataTrueWind
{
public:
    CDataTrueWind(float timeConstant, float rangeWindow)
        : damping(timeConstant), speed_range(rangeWindow), direction_range(rangeWindow)
    {
    }
    // Smooths one reading and takes the smoothed values into the ranges.
    void Take(float direction, float speed, double time);

    VelocityDamping damping;
    MinMaxRange speed_range;
    // Degrees, continuous across north: each value is taken within 180
    // degrees of the one before, so a wind swinging 355-5 ranges over 355
    // to 365 (or -5 to 5), not 5 to 355. Values may lie outside 0-360: when
    // the running direction has gone a turn round, the whole range moves
    // back by a turn (a wind that went round spans the whole circle).
    MinMaxRange direction_range;
    float range_direction = 0; // the last direction taken into the range

    static CDataTrueWind theTrueWind;
    static CDataTrueWind theAverageTrueWind;
    static float time_constant;
    static float avg_wind_time_constant;
    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CDataTrueWind") {}
        void DeclareData() override;
    };
    static Persistant persistor;
};

class Feed_TrueWind_from_MWD : public Listener<CNMEA_Instruments::MWD>
{
public:
    void OnUpdate(CNMEA_Instruments::MWD &mwd) override;
    // One wind reading at `time`: both records, then theTrueWind published.
    static void Take(float direction, float speed, double time);
    static Feed_TrueWind_from_MWD the_Feed_TrueWind_from_MWD;
};

class CMastRotation
{
public:
    float angle = 0; // in the transducer's unit
};

class CMastRotationFromXDR : public Listener<CNMEA_Instruments::XDR>, public CMastRotation
{
public:
    void OnUpdate(CNMEA_Instruments::XDR &xdr) override;
    static CMastRotationFromXDR the_Feed_MastRotation;
};
