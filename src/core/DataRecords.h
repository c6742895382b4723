#pragma once
// Records published on the data bus that areas below their publisher listen
// to: the own-ship position with its speed, direction and altitude
// (published by the position input, followed by the chart views) and the
// notice of shutdown. Speeds in knots, angles in degrees true, distances in
// metres, times in seconds since 1970 UTC. 999 is no direction, -9999 no
// altitude.
// GUI thread only: plain values written by their owner and read inside a
// data-bus dispatch.
#include "core/Serializable.h"
#include "core/SimpleGrid.h"

#include <cstdint>
#include <functional>

// Running minimum and maximum over a time window kept in ten buckets.
class MinMaxRange
{
public:
    explicit MinMaxRange(float window);
    void SetRangeTime(float window) { bucket_length = window / 10; }
    void reset();
    void check_bucket(double time);
    void SetValue(float value, double time);
    float GetMin() const;
    float GetMax() const;
    bool GetMinMax(float &minimum, float &maximum) const;

    float minima[10];
    float maxima[10];
    int32_t index = 0;
    double bucket_start = 0;
    double bucket_length;
};

// Exponential smoothing of the compass heading.
class CompassDamping
{
public:
    void Set(float heading, double time);

    float gain = 0;
    float time_const = -1; // -1: not yet taken from the setting
    float heading = 999;
    double last_time = 0;

    static float default_time_const;
};

// Speed and direction of a moving thing and the choice of direction source.
class CDataSpeedDirection
{
public:
    enum : int32_t { SOURCE_NONE = 0, SOURCE_COMPASS = 1, SOURCE_AVERAGED = 2, SOURCE_GPS = 3 };

    void evaluate_best_direction();
    void invalid_direction();
    float get_heading() const;
    float get_speed() const;
    bool hasChangedCourseSpd() const;

    float gps_speed = 0;
    float gps_course = 999;
    float averaged_speed = 0;
    float averaged_course = 999;
    CompassDamping compass;
    float dir_east = 0, dir_north = 0; // the chosen direction
    int32_t direction_source = SOURCE_NONE;
    float avg_east = 0, avg_north = 0;
    float compass_east = 0, compass_north = 0;
    float gps_east = 0, gps_north = 0;
    MinMaxRange speed_range{300};

    // Whether the averaged course may be the direction source (a setting of
    // the own ship).
    static bool use_averaged_direction;
};

// Altitude from GPS, barometer or terrain with smoothing and a calibration.
class CDataAltitude
{
public:
    enum mode_e : int32_t { NO_ALTITUDE = 0, BAROMETER = 1, GPS_ONLY = 2, BLEND = 3, TERRAIN = 4 };

    void Set(double gpsAltitude, double pressure, double time);
    void SetGPSOnly(double gpsAltitude, double time);
    void SetBaroOnly(double pressure, double time);
    void SetBlend(double gpsAltitude, double pressure, double time);
    double altitudeFromPressure(double pressure, double dt);
    void SetFromTerrain(double latitude, double longitude);
    void SetAltitudeSettings(double gpsTimeConstant, mode_e mode, double currentAltitude, double baroTimeConstant);
    bool Serialize(CSerializable::IOStream &stream);

    double altitude = -9999;
    double smoothed_offset = -9999;
    double user_offset = 0;
    double gps_time_const = 300;
    double gps_gain = 1.0 / 300;
    double last_time = 0;
    int32_t mode = BLEND;
    double reference_pressure = 0;
    double last_gps_altitude = -9999; // none until the GPS gives one
    double baro_altitude = -9999;
    double baro_time_const = 0.1;
    double baro_gain = 10;

    // Installed by the position input: the terrain height at a position
    // (false when none is known), and the making (true) or removal (false)
    // of the elevation service.
    static std::function<bool(double latitude, double longitude, double &metres)> terrain_height;
    static std::function<void(bool wanted)> elevation_service;
};

// The position record: latitude and longitude (999 = none), fix time,
// accuracy (metres, 0 = unknown), fix status (0 = no fix) and a flat grid
// centred on the position.
class CDataGPSPosition : public CDataSpeedDirection, public CDataAltitude
{
public:
    double latitude = 999;
    double longitude = 999;
    double fix_time = 0;
    float accuracy = 0;
    int32_t fix_status = 0;
    CSimpleGrid grid;
};

// The record published once at shutdown.
struct ShutDown
{
};
