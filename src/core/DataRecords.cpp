/*
 * Implements the own-ship value filters: a bucketed min/max window, exponential compass damping,
 * the choice of direction source, and altitude from GPS, barometer or terrain. Altitude goes
 * through Set, which dispatches by mode to SetGPSOnly, SetBaroOnly or SetBlend; the last two use
 * altitudeFromPressure, which smooths a pressure altitude taken against reference_pressure.
 * SetAltitudeSettings rebuilds the gains and replays the last GPS altitude so a new mode takes
 * effect at once, and Serialize restores the stored fields and repairs those out of range.
 */
#include "core/DataRecords.h"
#include "core/platform_utils.h"

#include <cmath>

// Taken by each CompassDamping whose time_const is still -1, at its first Set.
float CompassDamping::default_time_const = 1.0f;
bool CDataSpeedDirection::use_averaged_direction = false;
std::function<bool(double, double, double &)> CDataAltitude::terrain_height;
std::function<void(bool)> CDataAltitude::elevation_service;

// The window is split into ten buckets: a window of 300 gives 30-second buckets.
MinMaxRange::MinMaxRange(float window) : bucket_length(window / 10) { reset(); }

void MinMaxRange::reset()
{
    for (int i = 0; i < 10; ++i) {
        minima[i] = 1e30f;
        maxima[i] = -1e30f;
    }
}

void MinMaxRange::check_bucket(double time)
{
    // Once a sample is more than one bucket length past the current bucket's start, the ring moves
    // to the next of the ten slots and clears it, dropping the oldest bucket; a gap longer than
    // the whole window still advances only one slot.
    if (time - bucket_start > bucket_length) {
        index = (index + 1) % 10;
        minima[index] = 1e30f;
        maxima[index] = -1e30f;
        bucket_start = time;
    }
}

void MinMaxRange::SetValue(float value, double time)
{
    check_bucket(time);
    if (value > maxima[index])
        maxima[index] = value;
    if (value < minima[index])
        minima[index] = value;
}

float MinMaxRange::GetMin() const
{
    // 1e30 is the empty marker, so with no samples GetMin returns it.
    float m = 1e30f;
    for (float v : minima)
        m = v < m ? v : m;
    return m;
}

float MinMaxRange::GetMax() const
{
    float m = -1e30f;
    for (float v : maxima)
        m = v > m ? v : m;
    return m;
}

bool MinMaxRange::GetMinMax(float &minimum, float &maximum) const
{
    minimum = GetMin();
    maximum = GetMax();
    // False when nothing was recorded (maximum -1e30 against minimum 1e30) and also when every
    // value was equal.
    return maximum > minimum;
}

void CompassDamping::Set(float h, double time)
{
    // A default of 0 gives gain 0 and makes every later sample take the reset branch, so the
    // heading then follows h undamped.
    if (time_const < 0) {
        time_const = default_time_const;
        gain = time_const > 0 ? 1 / time_const : 0;
    }
    const float dt = float(time - last_time);
    // A sample with no time step, a gap longer than the time constant, or no heading yet (999) is
    // taken as it is.
    if (dt <= 0 || dt > time_const || heading >= 900) {
        heading = h;
    } else {
        // The difference goes the short way round: from 350 to 10 it is +20, not -340; with gain 1
        // and dt 0.5 the heading moves 10, reaches 360 and wraps to 0.
        float diff = h - heading;
        if (diff > 180)
            diff -= 360;
        else if (diff < -180)
            diff += 360;
        heading += gain * dt * diff;
        if (heading >= 360)
            heading -= 360;
        else if (heading < 0)
            heading += 360;
    }
    last_time = time;
}

void CDataSpeedDirection::evaluate_best_direction()
{
    // A speed without a course gives no direction.
    if (gps_speed > 0.3f && gps_course < 900) {
        direction_source = SOURCE_GPS;
        dir_east = gps_east;
        dir_north = gps_north;
    } else if (compass.heading < 900) {
        direction_source = SOURCE_COMPASS;
        dir_east = compass_east;
        dir_north = compass_north;
    } else if (averaged_speed > 0.1f && use_averaged_direction) {
        direction_source = SOURCE_AVERAGED;
        dir_east = avg_east;
        dir_north = avg_north;
    } else {
        invalid_direction();
    }
}

void CDataSpeedDirection::invalid_direction()
{
    direction_source = SOURCE_NONE;
    dir_east = dir_north = 0;
}

float CDataSpeedDirection::get_heading() const
{
    switch (direction_source) {
    case SOURCE_COMPASS: return compass.heading;
    case SOURCE_AVERAGED: return averaged_course;
    case SOURCE_GPS: return gps_course;
    default: return 999;
    }
}

float CDataSpeedDirection::get_speed() const
{
    switch (direction_source) {
    case SOURCE_COMPASS:
    // The compass gives no speed, so both the compass and the averaged direction report the
    // averaged speed.
    case SOURCE_AVERAGED: return averaged_speed;
    case SOURCE_GPS: return gps_speed;
    default: return 0;
    }
}

bool CDataSpeedDirection::hasChangedCourseSpd() const
{
    if (direction_source != SOURCE_GPS)
        return false;
    if (averaged_speed <= 0.5f && gps_speed <= 1)
        return false;
    // Compares the GPS velocity vector with the averaged one; the direction here is the GPS one.
    // With both speeds 6 the threshold is (6+6+2)/8 = 1.75.
    const float dx = dir_east * gps_speed - avg_east * averaged_speed;
    const float dy = dir_north * gps_speed - avg_north * averaged_speed;
    return std::sqrt(dx * dx + dy * dy) > (gps_speed + averaged_speed + 2) / 8;
}

void CDataAltitude::Set(double gpsAltitude, double pressure, double time)
{
    const double previous = altitude;
    // Cleared on every call, so a mode that yields nothing or a sample with a non-increasing time
    // reports -9999; TERRAIN instead keeps the value set by SetFromTerrain.
    altitude = -9999;
    // The first positive pressure becomes the zero of pressure altitude, and the current GPS
    // altitude its offset.
    if (reference_pressure == 0 && pressure > 0) {
        reference_pressure = pressure;
        smoothed_offset = gpsAltitude;
    }
    switch (mode) {
    case BAROMETER:
        if (pressure > 0)
            SetBaroOnly(pressure, time);
        break;
    case GPS_ONLY: SetGPSOnly(gpsAltitude, time); break;
    case BLEND:
        if (pressure > 0)
            SetBlend(gpsAltitude, pressure, time);
        else
            SetGPSOnly(gpsAltitude, time);
        break;
    case TERRAIN: altitude = previous; break;
    default: break;
    }
    // Kept so that SetAltitudeSettings can replay it.
    last_gps_altitude = gpsAltitude;
}

void CDataAltitude::SetGPSOnly(double gpsAltitude, double time)
{
    const float dt = float(time - last_time);
    if (dt <= 0)
        return;
    last_time = time;
    // After a gap longer than the time constant, or with no offset yet, the GPS value is taken as
    // is; otherwise the offset moves dt/time_const of the way, e.g. 1/300 for dt 1 and 300 s.
    if (dt > gps_time_const || smoothed_offset <= -9999)
        smoothed_offset = gpsAltitude;
    else
        smoothed_offset += dt * gps_gain * (gpsAltitude - smoothed_offset);
    altitude = user_offset + smoothed_offset;
}

void CDataAltitude::SetBaroOnly(double pressure, double time)
{
    const float dt = float(time - last_time);
    if (dt <= 0)
        return;
    last_time = time;
    altitude = altitudeFromPressure(pressure, dt) + smoothed_offset + user_offset;
}

void CDataAltitude::SetBlend(double gpsAltitude, double pressure, double time)
{
    const double dt = time - last_time;
    if (dt <= 0)
        return;
    last_time = time;
    const double baro = altitudeFromPressure(pressure, dt);
    // The offset tracks how far GPS lies from the pressure altitude, smoothed with the GPS time
    // constant, while the pressure altitude follows quickly.
    const double difference = gpsAltitude - baro;
    if (dt > gps_time_const)
        smoothed_offset = difference;
    else
        smoothed_offset += dt * gps_gain * (difference - smoothed_offset);
    altitude = user_offset + baro + smoothed_offset;
    // Past 100 m from the reference, the reference moves to the current pressure and the offset
    // absorbs the old pressure altitude, so their sum is unchanged.
    if (std::fabs(baro) > 100) {
        smoothed_offset = baro + smoothed_offset;
        reference_pressure = pressure;
        baro_altitude = 0;
    }
}

double CDataAltitude::altitudeFromPressure(double pressure, double dt)
{
    // Without a reference pressure the pressure altitude is 0, which leaves the sums unchanged.
    if (reference_pressure <= 0)
        return 0;
    const double raw = 44330 * (1 - std::pow(pressure / reference_pressure, 0.1902663538687809));
    // Smoothed with the barometer time constant; a long gap or an invalid previous value (the
    // -9999 start, or 100000 and above) restarts from the raw value.
    if (dt > baro_time_const)
        baro_altitude = raw;
    else if (baro_altitude > -9999 && baro_altitude < 100000)
        baro_altitude += dt * baro_gain * (raw - baro_altitude);
    else
        baro_altitude = raw;
    return baro_altitude;
}

void CDataAltitude::SetFromTerrain(double latitude, double longitude)
{
    altitude = -9999;
    if (terrain_height) {
        // Any height a level answered counts, sea level and below too.
        double h = 0;
        if (terrain_height(latitude, longitude, h))
            altitude = h;
    }
}

void CDataAltitude::SetAltitudeSettings(double gpsTimeConstant, mode_e m, double currentAltitude,
                                        double baroTimeConstant)
{
    // Negative constants become 0, and constants up to 0.01 give gain 0, so the filters take each
    // sample as it is.
    gps_time_const = gpsTimeConstant < 0 ? 0 : gpsTimeConstant;
    gps_gain = gps_time_const > 0.01 ? 1 / gps_time_const : 0;
    baro_time_const = baroTimeConstant < 0 ? 0 : baroTimeConstant;
    baro_gain = baro_time_const > 0.01 ? 1 / baro_time_const : 0;
    last_time = 0;
    mode = m;
    if (mode == NO_ALTITUDE) {
        StopBarometer();
        if (elevation_service)
            elevation_service(false);
        return;
    }
    if (elevation_service)
        elevation_service(true);
    if (mode == BAROMETER || mode == BLEND) {
        EnableBarometer();
        StartBarometerIfEnabled();
    }
    // Before the GPS has given an altitude there is none to start from.
    if (last_gps_altitude > -9999)
        Set(last_gps_altitude, GetBarometricPressure(), gps_time_const + baro_time_const + 0.01);
    // Without an altitude there is nothing to calibrate against, -9999 is
    // no altitude to calibrate to, and terrain heights take no offset.
    if (altitude > -9999 && currentAltitude > -9000 && mode != TERRAIN)
        user_offset += currentAltitude - altitude;
}

bool CDataAltitude::Serialize(CSerializable::IOStream &stream)
{
    bool ok;
    {
        CSerializable::Section section(stream);
        // The field order and sizes form the stored layout, with mode as four bytes; evaluation
        // stops at the first failed block.
        ok = section.declare_fblock(&gps_time_const, 8) && section.declare_fblock(&last_time, 8) &&
             section.declare_fblock(&smoothed_offset, 8) && section.declare_fblock(&user_offset, 8) &&
             section.declare_fblock(&mode, 4) && section.declare_fblock(&reference_pressure, 8) &&
             section.declare_fblock(&baro_time_const, 8);
    }
    if (stream.isReading()) {
        // Stored constants are kept only in range (GPS up to a day, barometer up to an hour);
        // anything else turns that smoothing off.
        if (gps_time_const > 0.01 && gps_time_const < 86400) {
            gps_gain = 1 / gps_time_const;
        } else {
            gps_time_const = 0;
            gps_gain = 0;
        }
        if (baro_time_const > 0.01 && baro_time_const < 3600) {
            baro_gain = 1 / baro_time_const;
        } else {
            baro_time_const = 0;
            baro_gain = 0;
        }
        // A barometer mode restored on a device without a barometer falls back to GPS only.
        if (!HasBarometer() && (mode == BAROMETER || mode == BLEND))
            mode = GPS_ONLY;
        if (mode < NO_ALTITUDE || mode > TERRAIN)
            mode = NO_ALTITUDE;
        // Non-finite values fall back to the same no-value states the fields start with.
        if (!std::isfinite(smoothed_offset))
            smoothed_offset = -9999;
        if (!std::isfinite(user_offset))
            user_offset = 0;
        if (!std::isfinite(reference_pressure) || reference_pressure < 0)
            reference_pressure = 0;
        if (!std::isfinite(last_time))
            last_time = 0;
    }
    return ok;
}
