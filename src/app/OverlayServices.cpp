#include "app/OverlayServices.h"

#include "app/OrvaneAppModel.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_edit_track.h"
#include "overlays/OverlayMark.h"

void COverlayServices::install()
{
    setOverlayEditors(this);
    setTrackServices(this);
    setRouteServices(this);
    setFlyThrough(this);
    setShowArea(this);
}

bool COverlayServices::ShowAreaOnTheMap(const CBounds &area) { return theApp && theApp->ShowAreaOnTheMap(area); }

void COverlayServices::EditMarkProperties(COverlayMark *mark, OV_HWND anchor, bool isTemplate,
                                          std::function<void(int)> done)
{
    CDlg_edit_mark::open(mark, anchor.data(), isTemplate, std::move(done));
}

void COverlayServices::EditRouteProperties(COverlayRoute *route, OV_HWND anchor, bool isTemplate,
                                           std::function<void(int)> done)
{
    CDlg_edit_route::open(route, anchor.data(), isTemplate, std::move(done));
}

void COverlayServices::EditTrackProperties(COverlayTrack *track, OV_HWND anchor, bool isTemplate,
                                           std::function<void(int)> done)
{
    CDlg_edit_track::open(track, anchor.data(), isTemplate, std::move(done));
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
