/*
 * Turns MWD wind readings into two smoothed true-wind records and XDR readings of the transducer
 * "MAST" into a mast angle. VelocityDamping splits each reading into east and north components and
 * moves them exponentially towards it, so smoothing across north needs no special case.
 * CDataTrueWind::Take feeds the smoothed speed and direction into min-max ranges, keeping the
 * direction continuous. Feed_TrueWind_from_MWD drives both records from each reading and publishes
 * only the fast one.
 */
#include "input/TrueWind.h"

#include "core/Geometry.h"

#include <cmath>
#include <cstring>

float CDataTrueWind::time_constant = 10;
float CDataTrueWind::avg_wind_time_constant = 300;
// Time constant and range window in seconds; the time constants are overwritten from the settings
// on each MWD reading.
CDataTrueWind CDataTrueWind::theTrueWind(10, 600);
CDataTrueWind CDataTrueWind::theAverageTrueWind(300, 1800);
CDataTrueWind::Persistant CDataTrueWind::persistor;
Feed_TrueWind_from_MWD Feed_TrueWind_from_MWD::the_Feed_TrueWind_from_MWD;
CMastRotationFromXDR CMastRotationFromXDR::the_Feed_MastRotation;

void CDataTrueWind::Persistant::DeclareData()
{
    Declare("time_constant", time_constant);
    Declare("avg_wind_time_constant", avg_wind_time_constant);
}

void VelocityDamping::Set(float dir, float spd, double time)
{
    float s = 0, c = 1;
    fast_sin_cos(dir, s, c);
    SetXY(spd * s, spd * c, time);
}

void VelocityDamping::SetXY(float e, float n, double time)
{
    const float dt = float(time - last_time);
    // A reading earlier than the last, or after a gap longer than the time constant, replaces the
    // state instead of being blended with stale values.
    if (dt <= 0 || dt > time_constant) {
        east = e;
        north = n;
    } else {
        // With a 10 s constant (gain 0.1) and dt 2 s, east moves 20% of the way: from 0 towards 5
        // it becomes 1.
        east += dt * gain * (e - east);
        north += dt * gain * (n - north);
    }
    speed = float(std::sqrt(east * east + north * north));
    // Below 0.1 the direction is unreliable, so calm reports 0 for both unit components and the
    // direction.
    if (speed > 0.1f) {
        unit_east = float(east / speed);
        unit_north = float(north / speed);
        direction = fast_atan2(unit_north, unit_east);
    } else {
        unit_east = unit_north = 0;
        direction = 0;
    }
    last_time = time;
}

namespace {

// Moves every value the range holds by `degrees`.
void shiftRange(MinMaxRange &range, float degrees)
{
    // Values beyond ±1e29 are left unmoved.
    for (int i = 0; i < 10; ++i) {
        if (range.minima[i] < 1e29f)
            range.minima[i] += degrees;
        if (range.maxima[i] > -1e29f)
            range.maxima[i] += degrees;
    }
}

} // namespace

void CDataTrueWind::Take(float dir, float spd, double time)
{
    damping.Set(dir, spd, time);
    speed_range.SetValue(damping.speed, time);
    float d = damping.direction;
    // Unwrapping applies only while GetMax is at least GetMin; otherwise the direction is taken as
    // it is.
    if (direction_range.GetMax() >= direction_range.GetMin()) {
        // From 355 to a new 5: fmod(-350, 360) is -350, plus 360 gives 10, so d is 365.
        float step = std::fmod(d - range_direction, 360.0f);
        if (step > 180)
            step -= 360;
        else if (step <= -180)
            step += 360;
        d = range_direction + step;
        // Gone round: the range moves back by a turn, so that its values
        // stay within a turn of 0-360.
        if (d >= 540 || d < -180) {
            // At 530 with a new 190: step 20 gives 550, so the range and d move by -360, leaving d
            // at 190.
            const float turn = d >= 540 ? -360.0f : 360.0f;
            shiftRange(direction_range, turn);
            d += turn;
        }
    }
    range_direction = d;
    direction_range.SetValue(d, time);
}

void Feed_TrueWind_from_MWD::Take(float direction, float speed, double time)
{
    // The settings may have been loaded or edited since the last reading.
    CDataTrueWind::theTrueWind.damping.setTimeConstant(CDataTrueWind::time_constant);
    CDataTrueWind::theAverageTrueWind.damping.setTimeConstant(CDataTrueWind::avg_wind_time_constant);
    CDataTrueWind::theTrueWind.Take(direction, speed, time);
    CDataTrueWind::theAverageTrueWind.Take(direction, speed, time);
    // The average is not published; readers take theAverageTrueWind directly.
    Listener<CDataTrueWind>::Publish(CDataTrueWind::theTrueWind);
}

void Feed_TrueWind_from_MWD::OnUpdate(CNMEA_Instruments::MWD &mwd)
{
    Take(mwd.wind_direction, mwd.wind_speed, Listener<CNMEA_Instruments::MWD>::pDatasource->Timestamp());
}

void CMastRotationFromXDR::OnUpdate(CNMEA_Instruments::XDR &xdr)
{
    // Only the first transducer of the sentence is checked.
    if (std::strcmp(xdr.name1, "MAST") != 0)
        return;
    angle = xdr.value1;
    Listener<CMastRotation>::Publish(*this);
}
