#pragma once
// COverlayServices: the one object behind everything the mark, route and
// track menus open in the areas above the overlays: the property editors
// (and what their View button shows on the map),
// the altitude, speed and route profiles and the 3D fly-through of routes
// and tracks. Start-up installs it for all of these seams; each feature, as
// it comes, fills its methods in here. What is not in this program yet tells
// the user so at the menu's anchor ("… is not available in this version.").
// GUI thread only.
#include "dialogs/Dlg_edit_syncable.h"
#include "overlays/OverlayServices.h"

class COverlayServices : public IOverlayEditors,
                         public ITrackServices,
                         public IRouteServices,
                         public IFlyThrough,
                         public IShowArea
{
public:
    // Installs `this` for every seam it serves; the destructor takes it out
    // again.
    void install();
    ~COverlayServices() override;

    void EditMarkProperties(COverlayMark *mark, OV_HWND anchor, bool isTemplate,
                            std::function<void(int)> done) override;
    void EditRouteProperties(COverlayRoute *route, OV_HWND anchor, bool isTemplate,
                             std::function<void(int)> done) override;
    void EditTrackProperties(COverlayTrack *track, OV_HWND anchor, bool isTemplate,
                             std::function<void(int)> done) override;
    void ShowAltitudeProfile(COverlayTrack *track, OV_HWND anchor) override;
    void ShowSpeedProfile(COverlayTrack *track, OV_HWND anchor) override;
    void ShowRouteProfile(COverlayRoute *route, OV_HWND anchor) override;
    void FlyThrough(CSyncable *object, FlyThroughFunction progress, OV_HWND anchor) override;
    void EndFlyThrough() override;
    void EndFlyThroughOf(const CSyncable *object) override;
    // The editors' View: the area on the largest map of the program.
    bool ShowAreaOnTheMap(const CBounds &area) override;
};
