// The legs of a route for navigation: built once per change of the route's
// geometry on a flat grid centred on one of its waypoints, and tested
// against each own-ship fix with plane arithmetic only.
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kShortestLeg = 5; // metres
} // namespace

bool COverlayRoute::segment::init(COverlayMark *from, COverlayMark *end, const CSimpleGrid &grid)
{
    past_start = false;
    xtd_squared = 0;
    to = nullptr;
    grid.latlon_to_xy(from->lat, from->lon, start_x, start_y);
    grid.latlon_to_xy(end->lat, end->lon, end_x, end_y);
    dir_east = end_x - start_x;
    dir_north = end_y - start_y;
    length = std::hypot(dir_east, dir_north);
    if (!(length > kShortestLeg))
        return false;
    to = end;
    dir_east /= length;
    dir_north /= length;
    return true;
}

void COverlayRoute::segment::compute(double x, double y, const double *previous_direction)
{
    double te = dir_east, tn = dir_north;
    if (previous_direction) {
        te += previous_direction[0];
        tn += previous_direction[1];
    }
    const double along = (end_x - start_x) * te + (end_y - start_y) * tn;
    const double before = (start_x - x) * te + (start_y - y) * tn;
    past_start = along * before <= 0;
    if (past_start) {
        const double off = (start_y - y) * dir_east - (start_x - x) * dir_north;
        xtd_squared = off * off;
    }
}

size_t COverlayRoute::InitSegments()
{
    segments.clear();
    if (waypoints.size() < 2)
        return 0;
    // The grid sits at the middle of the waypoints' extent, with longitudes
    // taken relative to the first waypoint: plain bounds of a route across
    // the antimeridian span the globe and would centre it half a world away.
    const double lon0 = waypoints.front()->lon;
    double west = 0, east = 0, south = waypoints.front()->lat, north = south;
    for (const COverlayMark *w : waypoints) {
        const double d = std::remainder(w->lon - lon0, 360.0);
        west = std::min(west, d);
        east = std::max(east, d);
        south = std::min(south, w->lat);
        north = std::max(north, w->lat);
    }
    segments_grid.SetOrigin((south + north) / 2, std::remainder(lon0 + (west + east) / 2, 360.0));
    segments.resize(waypoints.size() - 1);
    size_t kept = 0;
    COverlayMark *start = waypoints.front();
    for (size_t i = 1; i < waypoints.size(); ++i) {
        if (segments[kept].init(start, waypoints[i], segments_grid)) {
            start = waypoints[i];
            ++kept;
        }
    }
    segments.resize(kept);
    double after = 0;
    for (size_t i = kept; i-- > 0;) {
        segments[i].remaining = after;
        after += segments[i].length;
    }
    return kept;
}

void COverlayRoute::checkSegments()
{
    if (segments.empty())
        InitSegments();
}

bool COverlayRoute::FindNearestLeg(const CDataGPSPosition &position, COverlayMark *&previous, COverlayMark *&next,
                                   float &remaining, const COverlayMark *&after)
{
    previous = nullptr;
    next = nullptr;
    remaining = 0;
    after = nullptr;
    checkSegments();
    if (segments.empty())
        return false;
    double x, y;
    segments_grid.latlon_to_xy(position.latitude, position.longitude, x, y);
    const size_t n = segments.size();
    for (size_t i = 0; i < n; ++i) {
        if (i == 0) {
            segments[i].compute(x, y, nullptr);
        } else {
            const double previousDirection[2] = {segments[i - 1].dir_east, segments[i - 1].dir_north};
            segments[i].compute(x, y, previousDirection);
        }
    }
    const segment &first = segments.front();
    double best = (x - first.start_x) * (x - first.start_x) + (y - first.start_y) * (y - first.start_y);
    size_t chosen = n; // none: head for the first waypoint
    for (size_t i = 0; i < n; ++i) {
        const segment &leg = segments[i];
        if (!leg.past_start || (i + 1 < n && segments[i + 1].past_start))
            continue;
        double value = leg.xtd_squared;
        if (position.avg_east * leg.dir_east + position.avg_north * leg.dir_north < 0)
            value = 4 * value + 900; // travelling against the leg
        if (value < best) {
            best = value;
            chosen = i;
        }
    }
    if (chosen == n) {
        next = waypoints.front();
        remaining = float(first.remaining + first.length);
        after = first.to;
    } else {
        next = segments[chosen].to;
        remaining = float(segments[chosen].remaining);
        previous = chosen == 0 ? waypoints.front() : segments[chosen - 1].to;
        if (chosen + 1 < n)
            after = segments[chosen + 1].to;
    }
    return true;
}
