#include "app/OverlayServices.h"

#include "overlays/OverlayMark.h"

void COverlayServices::install()
{
    setOverlayEditors(this);
    setTrackServices(this);
    setRouteServices(this);
    setFlyThrough(this);
}

void COverlayServices::EditMarkProperties(COverlayMark *mark, OV_HWND anchor, bool, std::function<void(int)>)
{
    ShowNotAvailable(anchor, mark && mark->route ? "The waypoint editor" : "The mark editor");
}

void COverlayServices::EditRouteProperties(COverlayRoute *, OV_HWND anchor, bool, std::function<void(int)>)
{
    ShowNotAvailable(anchor, "The route editor");
}

void COverlayServices::EditTrackProperties(COverlayTrack *, OV_HWND anchor, bool, std::function<void(int)>)
{
    ShowNotAvailable(anchor, "The track editor");
}

void COverlayServices::ShowAltitudeProfile(COverlayTrack *, OV_HWND anchor)
{
    ShowNotAvailable(anchor, "The altitude profile");
}

void COverlayServices::ShowSpeedProfile(COverlayTrack *, OV_HWND anchor) { ShowNotAvailable(anchor, "The speed profile"); }

void COverlayServices::ShowRouteProfile(COverlayRoute *, OV_HWND anchor) { ShowNotAvailable(anchor, "The route profile"); }

void COverlayServices::FlyThrough(CSyncable *, FlyThroughFunction, OV_HWND anchor)
{
    ShowNotAvailable(anchor, "The 3D fly-through");
}

// No fly-through can start yet, so none is running.
void COverlayServices::EndFlyThrough() {}
