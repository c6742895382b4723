#pragma once
// What marks, routes and tracks ask of the areas above them: the
// application's Done button (one pending action), the on-chart selection
// tools, the property editors, the profiles and the 3D fly-through. The
// owners install their implementations at start-up; until then, and in
// tests, the plain ones here serve: a pending action without a button,
// selection tools without bubble or label (a held mark, a held track point,
// freehand route drawing), and editors, profiles and a fly-through that only
// log that nothing is installed.
// GUI thread only.
#include "core/Geometry.h"
#include "core/InterfaceSlot.h"
#include "core/OV_HWND.h"

#include <functional>
#include <string>

class COverlayMark;
class COverlayRoute;
class COverlayTrack;
class CSyncable;
class CTrackSection;
class CZentileView;

class IDoneButton
{
public:
    virtual ~IDoneButton() = default;
    // Runs any pending action first, then keeps `action` and shows the button.
    virtual void SetDoneButtonCallback(std::function<void()> action) = 0;
    // Runs the pending action, if any (it is no longer pending).
    virtual void InvokeDoneButtonCallback() = 0;
    // Drops the pending action unrun.
    virtual void ClearDoneButtonCallback() = 0;
    // Whether an action is pending.
    virtual bool DoneButtonIsActive() const { return false; }
};

class ISelectionTools
{
public:
    virtual ~ISelectionTools() = default;
    // Makes a mark selection tool the current tool; `byPress` when a press
    // (not a tap) made it.
    virtual void SelectMark(CZentileView *view, COverlayMark *mark, bool byPress) = 0;
    // Makes a route drawing tool for `route` at screen point `at` current.
    virtual void StartRouteDrawing(CZentileView *view, COverlayRoute *route, const FPoint &at) = 0;
    // The current tool shows its label anew (a name changed).
    virtual void RefreshLabel() = 0;
    // Makes a track tool current on `section`, at the point nearest
    // `position` (x longitude, y latitude).
    virtual void SelectTrack(CZentileView *view, CTrackSection *section, const DblPoint &position) = 0;
    // The point of a track that the current tool holds; false when it holds
    // none.
    virtual bool SelectedTrackPoint(CTrackSection *&section, int &index) = 0;
    // The keys Delete and Backspace on a chart (DeleteSelectedMarkOrLastWaypoint,
    // asking at the tool's bubble).
    virtual bool OnDeleteKeyPressed() = 0;
};

// The property editors of marks and routes. `done` gets the editor's end
// code: 0 OK, 1 Cancel, 2 closed by the View button (saved like OK).
class IOverlayEditors
{
public:
    virtual ~IOverlayEditors() = default;
    virtual void EditMarkProperties(COverlayMark *mark, OV_HWND anchor, bool isTemplate,
                                    std::function<void(int)> done) = 0;
    virtual void EditRouteProperties(COverlayRoute *route, OV_HWND anchor, bool isTemplate,
                                     std::function<void(int)> done) = 0;
};
// One step of a 3D fly-through: the object flown, the position along it
// (starts at 0), and the next camera point the progress function fills in.
struct FlyThroughProgress
{
    const CSyncable *object = nullptr;
    double position = 0;
    double latitude = 0;
    double longitude = 0;
    double heading = 0;
};
// Called every step; false ends the fly-through.
using FlyThroughFunction = std::function<bool(FlyThroughProgress &)>;

// The 3D fly-through, one for routes and tracks alike: it flies `object`
// (a route or a track), setting the progress record's object to it and
// calling `progress` every step until that returns false.
class IFlyThrough
{
public:
    virtual ~IFlyThrough() = default;
    virtual void FlyThrough(CSyncable *object, FlyThroughFunction progress, OV_HWND anchor) = 0;
    // Ends a running fly-through (all marks and routes were cleared).
    virtual void EndFlyThrough() = 0;
    // Ends the fly-through of `object` if it runs: the object's data is
    // being cleared (it is deleted or read again).
    virtual void EndFlyThroughOf(const CSyncable *object) {}
};

// What the track menu opens in the areas above: the track editor and the
// altitude and speed profiles.
class ITrackServices
{
public:
    virtual ~ITrackServices() = default;
    virtual void EditTrackProperties(COverlayTrack *track, OV_HWND anchor, bool isTemplate,
                                     std::function<void(int)> done) = 0;
    virtual void ShowAltitudeProfile(COverlayTrack *track, OV_HWND anchor) = 0;
    virtual void ShowSpeedProfile(COverlayTrack *track, OV_HWND anchor) = 0;
};

// The GPX writer (the GPX exchange installs it): one track into a new file
// at `path`; false when the file could not be written.
class IGPXExport
{
public:
    virtual ~IGPXExport() = default;
    virtual bool WriteTrack(const std::string &path, const COverlayTrack &track) = 0;
};
inline IGPXExport *gpxExport() { return InterfaceSlot<IGPXExport>::current(); }
inline IGPXExport *setGPXExport(IGPXExport *next) { return InterfaceSlot<IGPXExport>::install(next); }

// What the route menu opens elsewhere: the route's elevation profile page.
class IRouteServices
{
public:
    virtual ~IRouteServices() = default;
    virtual void ShowRouteProfile(COverlayRoute *route, OV_HWND anchor) = 0;
};

// The directions service that optimises a route: `mode` is "walking",
// "bicycling", "driving" or "revert" (back to the route before the last
// optimisation).
class IRouteOptimizer
{
public:
    virtual ~IRouteOptimizer() = default;
    virtual void OptimizeRoute(OV_HWND anchor, COverlayRoute *route, const std::string &mode) = 0;
    virtual bool isLastOptimizedRoute(const COverlayRoute *route) const = 0;
};
inline IRouteOptimizer *routeOptimizer() { return InterfaceSlot<IRouteOptimizer>::current(); }
inline IRouteOptimizer *setRouteOptimizer(IRouteOptimizer *next) { return InterfaceSlot<IRouteOptimizer>::install(next); }

// Tells the user, at `anchor`, that `what` (an editor, a page or a view that
// another part of the program installs) is not there: "<what> is not
// available in this version."
void ShowNotAvailable(OV_HWND anchor, const std::string &what);

// The installed editors, profiles and fly-through (the application installs
// one object for all of them), else plain ones that only log that nothing is
// installed.
IOverlayEditors &overlayEditors();
ITrackServices &trackServices();
IRouteServices &routeServices();
IFlyThrough &flyThrough();
inline IOverlayEditors *setOverlayEditors(IOverlayEditors *next) { return InterfaceSlot<IOverlayEditors>::install(next); }
inline ITrackServices *setTrackServices(ITrackServices *next) { return InterfaceSlot<ITrackServices>::install(next); }
inline IRouteServices *setRouteServices(IRouteServices *next) { return InterfaceSlot<IRouteServices>::install(next); }
inline IFlyThrough *setFlyThrough(IFlyThrough *next) { return InterfaceSlot<IFlyThrough>::install(next); }

// The installed implementations, else the plain ones.
IDoneButton &doneButton();
ISelectionTools &selectionTools();
inline IDoneButton *setDoneButton(IDoneButton *next) { return InterfaceSlot<IDoneButton>::install(next); }
inline ISelectionTools *setSelectionTools(ISelectionTools *next) { return InterfaceSlot<ISelectionTools>::install(next); }
