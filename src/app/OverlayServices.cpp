/*
 * COverlayServices carries out its seams through the application object and the dialog and profile
 * classes. install() puts this one object into the slots for the editors, the track and route
 * services, the fly-through and the show-area, and the destructor empties only those slots that
 * still hold it. The editors pass the anchor's data and the caller's done callback on to their
 * dialogs. The profiles go to the current screen layout's page set. The area and fly-through calls
 * reach theApp, and with no application object they show nothing.
 */
#include "app/OverlayServices.h"

#include "app/OrvaneAppModel.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_edit_track.h"
#include "instruments/ProfileItem.h"
#include "core/InterfaceSlot.h"
#include "overlays/OverlayMark.h"
#include "overlays/Syncable.h"
#include "threed/ThreeDMapItem.h"
#include "views/DisplayViewPage.h"

void COverlayServices::install()
{
    setOverlayEditors(this);
    setTrackServices(this);
    setRouteServices(this);
    setFlyThrough(this);
    setShowArea(this);
}

COverlayServices::~COverlayServices()
{
    // Each slot is checked before it is cleared, so an object installed later in the same slot
    // stays in place when this one is destroyed.
    if (InterfaceSlot<IOverlayEditors>::current() == this)
        setOverlayEditors(nullptr);
    if (InterfaceSlot<ITrackServices>::current() == this)
        setTrackServices(nullptr);
    if (InterfaceSlot<IRouteServices>::current() == this)
        setRouteServices(nullptr);
    if (InterfaceSlot<IFlyThrough>::current() == this)
        setFlyThrough(nullptr);
    if (showArea() == this)
        setShowArea(nullptr);
}

// With no application object this returns false, as it does for an empty area or when no page has
// a map.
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

namespace {

// The screen layout whose current page receives a new profile.
CDisplayViewPageSet *currentPageSet() { return theApp ? theApp->arrangementSet().getPageSet() : nullptr; }

} // namespace

void COverlayServices::ShowAltitudeProfile(COverlayTrack *track, OV_HWND)
{
    // With no application object the profile is given a null page set; the same holds for the
    // speed and route profiles below.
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

// Flies `object` on the largest 3D map, on a new page of its own when there
// is none. The flight's steps stop once the object is cleared or deleted.
void COverlayServices::FlyThrough(CSyncable *object, FlyThroughFunction progress, OV_HWND anchor)
{
    // A missing object or progress function ends the call before any page changes.
    if (!theApp || !object || !progress)
        return;
    // The search covers every page of the current screen layout, so a 3D map on another page
    // slides that page in.
    auto *item = dynamic_cast<CThreeDMapItem *>(theApp->FindLargestItemOfTypes({CThreeDMapItem::kTypeId}, true));
    if (!item) {
        // Without a 3D map, a new page is added, made current, slid in and given a full-page 3D
        // item; if any of these steps fails, nothing is flown.
        CDisplayViewPageSet *pages = theApp->arrangementSet().getPageSet();
        const CDisplayView::CItemSettingsType *kind = CDisplayView::CItemSettingsType::findType(CThreeDMapItem::kTypeId);
        if (!pages || !kind || !pages->AddNewPage())
            return;
        CDisplayView *page = pages->getCurrentPage();
        theApp->transitionToPage(page);
        item = page ? dynamic_cast<CThreeDMapItem *>(page->AddFullPageItem(kind)) : nullptr;
        if (!item)
            return;
    }
    CThreeDMap *view = item->view();
    if (!view)
        return;
    ThreeDFlight &flight = ThreeDFlight::current();
    // Any flight already under way is ended first, so only one object flies at a time and its
    // fields start fresh.
    flight.end();
    flight.object = object;
    flight.progress = 0;
    flight.latitude = 999;
    flight.heading = 999;
    // The step stops the flight by returning false when the current flight belongs to another
    // object, when the object is deleted, or when the progress function declines. Otherwise it
    // copies the position, coordinates and heading that progress wrote back into the flight, and
    // the next step starts from them.
    flight.step = [object, progress = std::move(progress)](ThreeDFlight &f) {
        if (f.object != object || object->isDeleted())
            return false;
        FlyThroughProgress p;
        p.object = object;
        p.position = f.progress;
        p.latitude = f.latitude;
        p.longitude = f.longitude;
        p.heading = f.heading;
        if (!progress(p))
            return false;
        f.progress = p.position;
        f.latitude = p.latitude;
        f.longitude = p.longitude;
        f.heading = p.heading;
        return true;
    };
    // The flight starts only after its step is set, because the step is what moves it.
    view->startFlyThrough();
}

void COverlayServices::EndFlyThrough() { ThreeDFlight::current().end(); }

void COverlayServices::EndFlyThroughOf(const CSyncable *object)
{
    // Only a flight of this same object is ended; a null object or any other object leaves the
    // current flight running.
    ThreeDFlight &flight = ThreeDFlight::current();
    if (object && flight.object == object)
        flight.end();
}
