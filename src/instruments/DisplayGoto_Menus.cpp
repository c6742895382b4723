// The navigation menu of the goto items, and the family's kinds.
#include "instruments/DisplayGoto.h"

#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "views/ItemHost.h"

#include <algorithm>
#include <vector>

namespace NDisplayGoto {

namespace {

// Still one of the manager's marks or waypoints and not deleted: a menu
// entry made earlier may outlive its mark.
bool isLiveMark(const COverlayMark *mark)
{
    // A mark is read only after its pointer is found in a list, so a stale pointer from an old
    // menu entry is never dereferenced. The manager's own marks are searched first, then each
    // route's waypoints, where a waypoint counts as deleted once its route is. A pointer found
    // nowhere gives false.
    auto &marks = g_mark_manager.marks;
    if (std::find(marks.begin(), marks.end(), mark) != marks.end())
        return !mark->isDeleted();
    for (const COverlayRoute *route : g_mark_manager.routes)
        if (std::find(route->waypoints.begin(), route->waypoints.end(), mark) != route->waypoints.end())
            return !mark->isDeleted() && !route->isDeleted();
    return false;
}

// Works the same way for routes: the && tests membership before isDeleted touches the pointer.
bool isLiveRoute(const COverlayRoute *route)
{
    auto &routes = g_mark_manager.routes;
    return std::find(routes.begin(), routes.end(), route) != routes.end() && !route->isDeleted();
}

// Reverses the followed route in place; with no route followed, nothing happens.
void reverseFollowedRoute()
{
    if (COverlayRoute *route = g_mark_manager.goto_data.route)
        route->ReverseWaypoints();
}

} // namespace

// The entries reflect the goto record as it is when the menu is built. A followed route offers
// View and Reverse; otherwise a bare mark offers View. Cancel appears only while the record holds
// a mark, whichever branch was taken.
void addNavigationMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    const CDataGotoMark &record = g_mark_manager.goto_data;
    menu.Add("Goto Mark...", [anchor] { onGotoNearbyMark(anchor); });
    menu.Add("Follow Route...", [anchor] { onFollowNearbyRoute(anchor); });
    if (record.route) {
        menu.Add("View Route", [] { viewNavigatedObject(); });
        menu.Add("Reverse Route", [] { reverseFollowedRoute(); });
    } else if (record.mark) {
        menu.Add("View Mark", [] { viewNavigatedObject(); });
    }
    if (record.mark)
        menu.Add("Cancel Navigation", onCancelNavigation, 0, nullptr);
}

void onGotoNearbyMark(OV_HWND anchor)
{
    const CDataGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    std::vector<COverlayMark *> marks;
    // Collects up to eight nearest visible marks around the latest own position; finding none
    // shows a message instead of an empty menu.
    g_mark_manager.FindNearestVisibleMarks(own.latitude, own.longitude, 8, marks);
    if (marks.empty()) {
        MessageBoxOK(anchor, "No Marks", "No marks have been created");
        return;
    }
    auto *menu = new CActionSheetMenu("Goto Mark");
    // Each entry keeps a raw mark pointer and re-checks it when picked, because the mark may be
    // deleted while the menu is open.
    for (COverlayMark *mark : marks)
        menu->Add(mark->name, [mark] {
            if (isLiveMark(mark))
                g_mark_manager.SetGoto(mark);
        });
    menu->ShowMenu(anchor);
}

void onFollowNearbyRoute(OV_HWND anchor)
{
    const CDataGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    std::vector<COverlayRoute *> routes;
    // Routes are limited to six, and the same liveness re-check guards each pick.
    g_mark_manager.FindNearestVisibleRoutes(own.latitude, own.longitude, 6, routes);
    if (routes.empty()) {
        MessageBoxOK(anchor, "No Routes", "No routes have been created");
        return;
    }
    auto *menu = new CActionSheetMenu("Follow Route");
    for (COverlayRoute *route : routes)
        menu->Add(route->name, [route] {
            if (isLiveRoute(route))
                g_mark_manager.SetFollowRoute(route);
        });
    menu->ShowMenu(anchor);
}

void onCancelNavigation(void *) { g_mark_manager.CancelNavigation(); }

bool viewNavigatedObject()
{
    const CDataGotoMark &record = g_mark_manager.goto_data;
    // Both pointers name the same object seen through two bases, and a followed route wins over
    // the goto mark.
    COverlayObject *object = record.route ? static_cast<COverlayObject *>(record.route) : record.mark;
    CSyncable *syncable = record.route ? static_cast<CSyncable *>(record.route) : record.mark;
    // Returns false, before the map is touched, when nothing is navigated or the object is
    // deleted.
    if (!object || syncable->isDeleted())
        return false;
    if (!syncable->visible) {
        // A hidden object is made visible and announced as added or moved, so the map draws it
        // before it is framed.
        syncable->setVisible(true);
        object->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    // Without any own position yet the box is the object's alone.
    CBounds box;
    const CDataGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    if (ValidLatLon(own.latitude, own.longitude))
        box = CBounds(own.longitude, own.longitude, own.latitude, own.latitude);
    // The object's bounds are added to the box, which starts as the own position point when that
    // position is valid; a missing item host also gives false.
    syncable->getLonLatBounds(box);
    IItemHost *host = itemHost();
    return host && host->ShowAreaOnTheMap(box);
}

// Each kind number is bound to its settings factory in this order; PercentageToEnd is registered
// between the distance and the time to the end.
void installKinds()
{
    using K = CDisplayView::CItemSettingsType;
    K::installFactory(22, settingsFactory<Distance::CSettings>);
    K::installFactory(23, settingsFactory<Bearing::CSettings>);
    K::installFactory(24, settingsFactory<Angle::CSettings>);
    K::installFactory(25, settingsFactory<CrossTrack::CSettings>);
    K::installFactory(26, settingsFactory<Arrow::CSettings>);
    K::installFactory(57, settingsFactory<EstTimeToGo::CSettings>);
    K::installFactory(58, settingsFactory<EstTimeOfArrival::CSettings>);
    K::installFactory(59, settingsFactory<DistanceToEnd::CSettings>);
    K::installFactory(114, settingsFactory<PercentageToEnd::CSettings>);
    K::installFactory(60, settingsFactory<EstTimeToEnd::CSettings>);
    K::installFactory(61, settingsFactory<ETAatEnd::CSettings>);
    K::installFactory(62, settingsFactory<VMGParallelLeg::CSettings>);
    K::installFactory(63, settingsFactory<VMGtoMark::CSettings>);
    K::installFactory(64, settingsFactory<NextTurn::CSettings>);
    K::installFactory(66, settingsFactory<WaypointName::CSettings>);
    K::installFactory(97, settingsFactory<ComingUp::CSettings>);
}

} // namespace NDisplayGoto
