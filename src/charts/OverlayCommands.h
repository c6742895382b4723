#pragma once
// What the map view asks of the owner of marks, routes and tracks: a new mark
// or route at a point, and more waypoints after a route's waypoint. The overlays install their managers with
// setOverlayCommands at start-up; without them the requests do nothing.
// GUI thread only.
#include "core/InterfaceSlot.h"
#include "core/OV_HWND.h"

#include <string>

class COverlayObject;
class CZentileView;

class IOverlayCommands
{
public:
    virtual ~IOverlayCommands() = default;
    virtual void CreateNewMark(CZentileView *view, double lat, double lon) = 0;
    // Starts drawing a new route (mouse and pen: the route tool).
    virtual void CreateNewRoute(OV_HWND anchor) = 0;
    // A new route whose first waypoint is the position (touch).
    virtual void CreateRouteStartingAt(double lat, double lon, const std::string &name, CZentileView *view) = 0;
    // Starts inserting waypoints after `waypoint` in its route (the Done
    // button ends it); false, and nothing done, when it is no route waypoint.
    virtual bool InsertWaypointsAfter(COverlayObject *waypoint) = 0;
};

inline IOverlayCommands *overlayCommands() { return InterfaceSlot<IOverlayCommands>::current(); }
// Installs an implementation (null removes it); returns the previous one.
inline IOverlayCommands *setOverlayCommands(IOverlayCommands *next) { return InterfaceSlot<IOverlayCommands>::install(next); }
