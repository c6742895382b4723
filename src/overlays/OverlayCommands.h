#pragma once
// The mark and track managers as the chart views' overlay commands; installed
// at start-up.
// GUI thread only.
#include "charts/OverlayCommands.h"

class COverlayCommands : public IOverlayCommands
{
public:
    void CreateNewMark(CZentileView *view, double lat, double lon) override;
    void CreateNewRoute(OV_HWND anchor) override;
    void CreateRouteStartingAt(double lat, double lon, const std::string &name, CZentileView *view) override;
    bool InsertWaypointsAfter(COverlayObject *waypoint) override;
};
