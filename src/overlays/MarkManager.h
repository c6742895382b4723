#pragma once
// Stand-in for the mark manager until marks and routes land: keeps its name
// and the calls that start-up and the chart views make.
// GUI thread only.
#include "core/OV_HWND.h"

#include <string>

class COverlayObject;
class CZentileView;

class CMarkManager
{
public:
    void LoadFromFile();
    void SaveIfNeeded();
    // Removes a mark; the chart views learn it from the data bus.
    void DeleteMark(COverlayObject *mark);
    // New marks and routes from a chart view. Until the overlays exist these
    // keep the last request, for the callers' tests.
    void CreateNewMark(CZentileView *view, double lat, double lon);
    void CreateRouteStartingAt(double lat, double lon, const std::string &name, CZentileView *view);
    void CreateNewRoute(OV_HWND anchor);

    struct Request
    {
        std::string what; // "mark", "route at", "route drawing"
        double lat = 999, lon = 999;
        CZentileView *view = nullptr;
    };
    Request last;
};
extern CMarkManager g_mark_manager;
