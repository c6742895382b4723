// A route's legs and the measures built on them: lengths, climb and descent
// over the terrain, the elevation profile and the 3D fly-through's steps.
#include "overlays/OverlayRoute.h"

#include "core/Geometry.h"
#include "elevation/gxelevationdata.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayServices.h"

#include <algorithm>
#include <cmath>

namespace {

// The number of equal steps a fly-through takes over the route's whole length, however long it is.
constexpr int kFlyThroughSteps = 480;

// The height the route code asks for: interpolated, downloads allowed.
bool terrainAt(GXElevationData &terrain, double lat, double lon, int level, float &metres)
{
    return terrain.elevationAtBestLevel(lat, lon, metres, level, true, true) != 0;
}

// Adds the change from previous to next to ascent or to descent (a drop of 3 m adds 3 to descent),
// and raises highest when next exceeds it.
void addClimb(double previous, double next, double &ascent, double &descent, double &highest)
{
    const double d = next - previous;
    if (d >= 0)
        ascent += d;
    else
        descent -= d;
    if (next > highest)
        highest = next;
}

} // namespace

double COverlayRoute::TotalLengthofSegments() const
{
    // Each leg's remaining is the length of the legs after it, so the first leg's length plus its
    // remaining is the whole route; 0 while no leg is built.
    return segments.empty() ? 0 : segments.front().length + segments.front().remaining;
}

double COverlayRoute::getDistanceUpToWaypoint(const COverlayMark *waypoint)
{
    if (waypoints.empty() || waypoint == waypoints.front())
        return 0;
    checkSegments();
    // The distance is the total less what remains after the leg that ends at the waypoint; a
    // waypoint that ends no kept leg gives 0.
    for (const segment &leg : segments)
        if (leg.to == waypoint)
            return TotalLengthofSegments() - leg.remaining;
    return 0;
}

bool COverlayRoute::getAscentDescent(double &ascent, double &descent, double &highest, const COverlayMark *upTo)
{
    checkSegments();
    GXElevationData *terrain = GXElevationData::g_elevation;
    if (!terrain || waypoints.size() < 2 || upTo == waypoints.front())
        return false;
    const double total = TotalLengthofSegments();
    // Samples are 50 m apart, or a thousandth of the route beyond 50 km; e.g. 200 km gives 200 m
    // steps. The terrain level is chosen for a third of that spacing.
    const double step = total > 50000 ? total / 1000 : 50;
    const COverlayMark *first = waypoints.front();
    const int level = GXElevationData::levelForSpacing(first->lat, step / 3);
    ascent = descent = 0;
    float e0 = 0;
    // Without the first waypoint's height nothing is measured; a leg end with no height also ends
    // the count with false.
    if (!terrainAt(*terrain, first->lat, first->lon, level, e0))
        return false;
    highest = e0;
    double previous = e0;
    for (const segment &leg : segments) {
        float end = 0;
        if (!terrainAt(*terrain, leg.to->lat, leg.to->lon, level, end))
            return false;
        if (leg.length <= step) {
            addClimb(previous, end, ascent, descent, highest);
        } else {
            // A leg longer than the step is cut into m+1 equal parts; e.g. 130 m with 50 m steps
            // gives m=2, samples at 1/3 and 2/3, then the end at k=3.
            const int m = int(leg.length / step);
            for (int k = 1; k <= m + 1; ++k) {
                float h = end;
                if (k <= m) {
                    const double f = double(k) / (m + 1);
                    double lat, lon;
                    segments_grid.xy_to_latlon(leg.start_x + f * (leg.end_x - leg.start_x),
                                      leg.start_y + f * (leg.end_y - leg.start_y), lat, lon);
                    if (!terrainAt(*terrain, lat, lon, level, h))
                        continue; // an unknown sample is left out
                }
                addClimb(previous, h, ascent, descent, highest);
                previous = h;
            }
        }
        // Needed for short legs, which add their climb without moving previous; the next leg
        // starts from this end height.
        previous = end;
        // With upTo given, the sums stop after the leg that ends at it; otherwise the whole route
        // is summed.
        if (leg.to == upTo)
            return true;
    }
    return true;
}

void COverlayRoute::getElevationProfile(std::vector<ProfilePointData> &points)
{
    GXElevationData *terrain = GXElevationData::g_elevation;
    if (!terrain || waypoints.size() < 2) {
        points.clear();
        return;
    }
    // The caller sizes points beforehand, and that count sets the spacing: n-1 equal steps over
    // the whole length.
    const size_t n = points.size();
    if (n < 2)
        return;
    checkSegments();
    const double step = TotalLengthofSegments() / double(n - 1);
    const int level = GXElevationData::levelForSpacing(waypoints.front()->lat, step * 0.25);
    // Level 0 is taken as no usable terrain, and the profile is emptied.
    if (level == 0) {
        points.clear();
        return;
    }
    // A sample whose height is unknown repeats the last known one (0 before
    // any), so a profile keeps its shape across a missing tile.
    double last = 0;
    auto sample = [&](ProfilePointData &p, double lat, double lon, double d) {
        p.lat = lat;
        p.lon = lon;
        p.distance = d;
        float h = 0;
        if (terrainAt(*terrain, lat, lon, level, h))
            last = h;
        p.elevation = last;
    };
    size_t i = 0;
    double d = 0, t = 0;
    for (const segment &leg : segments) {
        // t is the position along the current leg; what passes one leg's end carries into the
        // next, so samples stay a step apart across waypoints. The 1 mm margin keeps a sample that
        // lands on a leg end from being taken twice.
        while (t < leg.length - 0.001) {
            double lat, lon;
            segments_grid.xy_to_latlon(leg.start_x + t * leg.dir_east, leg.start_y + t * leg.dir_north, lat, lon);
            sample(points[i], lat, lon, d);
            if (++i == n)
                return;
            t += step;
            d += step;
        }
        t -= leg.length;
    }
    // Reached when fewer than n samples fit along the legs: the last sample is put on the final
    // waypoint.
    const COverlayMark *end = waypoints.back();
    sample(points[i], end->lat, end->lon, d);
}

bool COverlayRoute::flyThroughStep(FlyThroughProgress &progress)
{
    // Progress that belongs to another object is refused.
    if (progress.object != this)
        return false;
    checkSegments();
    const double total = TotalLengthofSegments();
    // Each call moves the position on by 1/480 of the route's length.
    progress.position += total / kFlyThroughSteps;
    // Sums of many steps gather rounding: the end counts as reached only
    // when passed by more than that.
    const double slack = 1e-9 * total;
    double along = progress.position;
    for (const segment &leg : segments) {
        if (along > leg.length + slack) {
            along -= leg.length;
            continue;
        }
        // A position past a leg's end but within the slack is clamped to that end.
        along = std::min(along, leg.length);
        double lat, lon;
        segments_grid.xy_to_latlon(leg.start_x + along * leg.dir_east, leg.start_y + along * leg.dir_north, lat, lon);
        progress.latitude = lat;
        progress.longitude = lon;
        progress.heading = fast_atan2(float(leg.dir_north), float(leg.dir_east));
        return true;
    }
    // A position past the last leg returns false.
    return false;
}

void COverlayRoute::on3DFlyThrough(OV_HWND anchor)
{
    flyThrough().FlyThrough(this, [this](FlyThroughProgress &progress) { return flyThroughStep(progress); }, anchor);
}
