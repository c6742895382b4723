/*
 * Passes the chart views' overlay commands on to the global mark manager.
 */
#include "overlays/OverlayCommands.h"

#include "overlays/MarkManager.h"

void COverlayCommands::CreateNewMark(CZentileView *view, double lat, double lon)
{
    g_mark_manager.CreateNewMark(view, lat, lon);
}

void COverlayCommands::CreateNewRoute(OV_HWND anchor) { g_mark_manager.CreateNewRoute(anchor); }

void COverlayCommands::CreateRouteStartingAt(double lat, double lon, const std::string &name, CZentileView *view)
{
    g_mark_manager.CreateRouteStartingAt(lat, lon, name, view);
}

bool COverlayCommands::InsertWaypointsAfter(COverlayObject *waypoint)
{
    // Only a mark that belongs to a route takes waypoints after it; for anything else the call
    // returns false and changes nothing.
    auto *mark = dynamic_cast<COverlayMark *>(waypoint);
    if (!mark || !mark->route)
        return false;
    mark->route->InsertWPAfter(mark);
    return true;
}
