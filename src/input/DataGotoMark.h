#pragma once
// The goto and follow-route navigation record, published on the data bus by
// the mark manager after every own-ship fix while anything subscribes: the
// mark navigated to, the followed route, the waypoint after the mark, and
// how the own ship stands to the mark and to the current leg. Instruments
// and the autopilot output read the fields directly, so their order and
// meaning are fixed. Positions are metres east and north of the mark on
// `grid`, whose origin is the mark; an invalid grid means not navigating.
// Declared here, below its publisher, because the position input's
// autopilot output listens to it; the marks themselves are opaque here.
// GUI thread only.
#include "core/SimpleGrid.h"

#include <string>

class COverlayMark;
class COverlayRoute;

class CDataGotoMark
{
public:
    COverlayMark *mark = nullptr;             // the goto mark or the next waypoint; null: not navigating
    COverlayRoute *route = nullptr;           // the followed route; null in goto mode
    const COverlayMark *mark_after = nullptr; // the waypoint after `mark` on the route
    float distance = 0;                       // metres to `mark`
    float bearing = 999;                      // degrees true to `mark`; 999: none
    float cross_track = 0;                    // metres off the leg line, positive right of it
    float remaining_after = 0;                // route length after `mark`, metres
    double leg_start_x = 0;                   // leg start, metres east of `mark`
    double leg_start_y = 0;                   // leg start, metres north of `mark`
    double position_x = 0;                    // own position, metres east of `mark`
    double position_y = 0;                    // own position, metres north of `mark`
    CSimpleGrid grid;                         // centred on `mark`
    float to_mark_east = 0;                   // unit vector towards `mark`
    float to_mark_north = 0;
    float leg_normal_east = 0; // unit normal of the leg, to its right; zero: no leg yet
    float leg_normal_north = 0;
    float leg_length = 0; // metres from the leg start to `mark`

    // Kept by the publisher for readers that cannot look into a mark: the
    // name of `mark`, and, while heading for the first waypoint of a
    // followed route, that route's first leg direction (unit, east, north).
    std::string mark_name;
    bool at_route_start = false;
    float first_leg_east = 0;
    float first_leg_north = 0;

    // Back to not navigating (pointers null, bearing 999, no leg, invalid
    // grid); the distance, cross-track, position and direction fields keep
    // their last values. The objects that were navigated are handed to
    // `released`, which the mark manager installs to clear their flags.
    void CancelNavigation();
    // Makes the point the start of the current leg.
    void NavigateFrom(double lat, double lon);
    // The component of (east, north) along the leg direction.
    float component_parallel_to_leg(float east, float north) const
    {
        return north * leg_normal_east - east * leg_normal_north;
    }
    // Seconds to `mark` at the own ship's speed made good along the leg; 0
    // without a fix or below 0.1 knot made good.
    float time_to_next_WP() const;
    // Seconds for `remaining_after` at the own ship's averaged speed; 0
    // without a fix or at 0.1 knot or less.
    float additional_time_after_WP() const;
    // The direction of the current leg in degrees (999 and false when there
    // is no leg).
    bool GetAxis(float &axis) const;

    static void (*released)(COverlayMark *mark, COverlayRoute *route);
};
