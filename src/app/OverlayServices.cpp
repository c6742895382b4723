#include "app/OverlayServices.h"

#include "app/OrvaneAppModel.h"
#include "instruments/ProfileItem.h"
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

namespace {

// The screen layout whose current page receives a new profile.
CDisplayViewPageSet *currentPageSet() { return theApp ? theApp->arrangementSet().getPageSet() : nullptr; }

} // namespace

void COverlayServices::ShowAltitudeProfile(COverlayTrack *track, OV_HWND)
{
    CTrackAltitudeProfile::showTrackAltitudeProfile(track, currentPageSet());
}

void COverlayServices::ShowSpeedProfile(COverlayTrack *track, OV_HWND)
{
    CTrackSpeedProfile::showProfile(track, currentPageSet());
}

void COverlayServices::ShowRouteProfile(COverlayRoute *route, OV_HWND)
{
    CRouteElevationProfile::showRouteProfile(route, currentPageSet());
}

void COverlayServices::FlyThrough(CSyncable *, FlyThroughFunction, OV_HWND anchor)
{
    ShowNotAvailable(anchor, "The 3D fly-through");
}

// No fly-through can start yet, so none is running.
void COverlayServices::EndFlyThrough() {}
