/*
 * Resets the navigation record, sets the leg start on grid, whose origin is the mark, and derives
 * times and leg direction from the own ship's averaged fix and the leg's unit normal.
 */
#include "input/DataGotoMark.h"

#include "core/Geometry.h"
#include "input/OverlayGPSPosition.h"

#include <cmath>

void (*CDataGotoMark::released)(COverlayMark *, COverlayRoute *) = nullptr;

namespace {
constexpr float kMetresPerSecondPerKnot = 1.0f / 1.94384449f;
} // namespace

void CDataGotoMark::CancelNavigation()
{
    COverlayMark *oldMark = mark;
    COverlayRoute *oldRoute = route;
    mark = nullptr;
    route = nullptr;
    mark_after = nullptr;
    mark_name.clear();
    at_route_start = false;
    leg_length = 0;
    bearing = 999;
    remaining_after = 0;
    leg_normal_east = 0;
    leg_normal_north = 0;
    grid.metres_per_deg_lat = 0;
    // Old pointers were saved before clearing, so released sees the record already cancelled; it
    // runs only when something was navigated.
    if ((oldMark || oldRoute) && released)
        released(oldMark, oldRoute);
}

void CDataGotoMark::NavigateFrom(double lat, double lon)
{
    grid.latlon_to_xy(lat, lon, leg_start_x, leg_start_y);
    const double length = std::hypot(leg_start_x, leg_start_y);
    leg_length = float(length);
    // Example: a start 1000 m west of the mark gives normal (0, -1), south, right of an eastward
    // leg; under 5 m there is no direction.
    if (length > 5) {
        leg_normal_east = float(-leg_start_y / length);
        leg_normal_north = float(leg_start_x / length);
    } else {
        leg_normal_east = 0;
        leg_normal_north = 0;
    }
}

float CDataGotoMark::time_to_next_WP() const
{
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    if (own.fix_status == 0)
        return 0;
    const float v = component_parallel_to_leg(own.avg_east, own.avg_north) * own.averaged_speed;
    if (v < 0.1f)
        return 0;
    // Example: 1852 m at 2 knots made good is 1852 / 1.029 m/s, 1800 s.
    return distance / (v * kMetresPerSecondPerKnot);
}

float CDataGotoMark::additional_time_after_WP() const
{
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    if (own.fix_status == 0 || own.averaged_speed <= 0.1f)
        return 0;
    return remaining_after / (own.averaged_speed * kMetresPerSecondPerKnot);
}

bool CDataGotoMark::GetAxis(float &axis) const
{
    float east, north;
    if (at_route_start) {
        east = first_leg_east;
        north = first_leg_north;
    } else if (leg_normal_east * leg_normal_east + leg_normal_north * leg_normal_north > 0.9f) {
        east = -leg_normal_north;
        north = leg_normal_east;
    } else {
        axis = 999;
        return false;
    }
    axis = fast_atan2(north, east);
    return true;
}
