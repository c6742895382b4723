// The popup menu of a mark, of a route's waypoint and of a route (the menu
// of its last waypoint), with the actions behind its entries. The objects a
// menu or a confirmation names are watched: one deleted while the menu or
// the question is open makes its entries do nothing.
#include "overlays/MarkMenu.h"

#include "catalogue/ChartList.h"
#include "catalogue/ChartOutline.h"
#include "catalogue/ZentileDownloader.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "core/ActionSheetMenu.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"
#include "core/platform_utils.h"
#include "elevation/gxelevationdata.h"
#include "overlays/GPXOutput.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"

#include <QUrl>

#include <algorithm>
#include <memory>

// A QPointer, so it reads null once the view it names is destroyed. onRightClick sets it before a
// menu is built. shownChart, the join search and "Create Route" read it later, at click time.
QPointer<CZentileView> COverlayMark::mark_menu_ztv;
// Set just before the menu is shown. The confirmations opened by onDeleteWP and onDelete use it as
// their parent, so it must be set before any entry can run.
OV_HWND COverlayMark::mark_menu_parent_view;

// ---- Watching the objects a menu names ----------------------------------------------------------

CWatchedObjects::CWatchedObjects(std::initializer_list<COverlayObject *> objects) : m_objects(objects) {}

// Every action other than DELETED and ALL_CLEARED is ignored. A DELETED nulls each slot holding
// that object, duplicates included. ALL_CLEARED nulls every slot, whichever object reports it.
void CWatchedObjects::OnUpdate(COverlayObject &object)
{
    if (object.lastAction() != COverlayObject::DELETED && object.lastAction() != COverlayObject::ALL_CLEARED)
        return;
    // The loop binds a reference to each stored pointer, so assigning nullptr writes into
    // m_objects itself.
    for (COverlayObject *&watched : m_objects)
        if (watched == &object || object.lastAction() == COverlayObject::ALL_CLEARED)
            watched = nullptr;
}

// An index past the end gives null rather than failing. This lets a caller ask for a slot the
// watch was never given.
COverlayObject *CWatchedObjects::get(size_t i) const
{
    COverlayObject *object = i < m_objects.size() ? m_objects[i] : nullptr;
    // A tombstone counts as gone as well.
    if (auto *syncable = dynamic_cast<CSyncable *>(object); syncable && syncable->isDeleted())
        return nullptr;
    return object;
}

namespace {

using Watch = std::shared_ptr<CWatchedObjects>;

// Both casts are unchecked, so callers must know which slot holds which type. In onMenuDown, slot
// 0 is the mark and slot 1 its route, which is null for a plain mark.
COverlayMark *markOf(const Watch &w, size_t i) { return static_cast<COverlayMark *>(w->get(i)); }
COverlayRoute *routeOf(const Watch &w, size_t i) { return static_cast<COverlayRoute *>(w->get(i)); }

void notAvailable(OV_HWND anchor, const std::string &what) { ShowNotAvailable(anchor, what); }

// The catalogue entry of the chart that the remembered view shows.
CChartOutline *shownChart()
{
    // The QPointer converts to null once the view is gone. The result is null without a view, a
    // chart or p_chart_list; otherwise it is whatever FindFile returns for the chart's path.
    CZentileView *view = COverlayMark::mark_menu_ztv;
    if (!view || !view->chart() || !p_chart_list)
        return nullptr;
    return p_chart_list->FindFile(view->chart()->path());
}

void downloadAlong(OV_HWND anchor, COverlayRoute *route, bool enclosed)
{
    // The chart is looked up again at click time, so a view closed since the menu opened makes
    // this do nothing.
    CChartOutline *chart = shownChart();
    if (!chart || !route)
        return;
    // An enclosed download passes width 0. Otherwise the width grows with the catalogue scale of
    // the shown chart. The completion callback ignores its result.
    const double width = enclosed ? 0 : 3000 * chart->scale * 1852;
    DownloadMapForPolyline(anchor, chart->path, route->GetVertices(), enclosed, width, [](bool) {});
}

// "Delete <"name">< (locked)>.\nAre you sure?"
std::string deleteQuestion(const std::string &name, bool locked)
{
    // Example: name "Dock", locked, gives: Delete "Dock" (locked). followed by a new line and Are
    // you sure?
    return "Delete \"" + name + "\"" + (locked ? " (locked)" : "") + ".\nAre you sure?";
}

// Made less than a minute ago by this clock; a created time in the future
// (an import, a clock set back) does not count as new.
bool isNew(const CSyncable &object)
{
    // Example: created at 100 s. At 130 s the age is 30, so it is new. At 170 s the age is 70, so
    // it is not. At 50 s the age is -50 and fails the first test.
    const double age = CHeartbeat::Timestamp() - object.created_time;
    return age >= 0 && age < 60;
}

bool isWebLink(const std::string &link)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void openLink(OV_HWND anchor, const std::string &link)
{
    // Any other scheme, or an unparsable string, is shown to the user instead of being opened.
    if (!isWebLink(link)) {
        MessageBoxOK(anchor, std::string("Open Link"), "Only web links (http and https) are opened:\n" + link);
        return;
    }
    openURL(link.c_str());
}

void saveAsGPX(OV_HWND anchor, const Watch &watch, size_t index, const std::string &name)
{
    // The writer runs only after the user picks a path. It captures the shared watch and looks the
    // object up again then, so an object deleted meanwhile gives false.
    ExportFileAs(anchor, "application/gpx+xml", make_safe_filename(name) + ".gpx",
                 [watch, index](const std::string &path) {
                     // A null slot, or an object that is not a CSyncable, fails the cast and
                     // reports failure.
                     const auto *object = dynamic_cast<const CSyncable *>(watch->get(index));
                     if (!object)
                         return false;
                     CGPXOutput out(path);
                     if (!out.file())
                         return false;
                     if (!object->WriteGPX(out.file()))
                         return false;
                     // After a successful write, the result is whatever closing the file reports.
                     return out.close();
                 });
}

// A new track at the top of the list with the route's points; the route
// is hidden and stays.
void convertToTrack(COverlayRoute *route)
{
    // The route's points are copied before the route is hidden. The track is announced only after
    // it is in the list, so listeners find it there.
    auto *track = new COverlayTrack;
    track->name = route->name + "-converted";
    route->ConvertToTrack(*track);
    route->setVisible(false);
    // The modified time and the APPEARANCE notice let listeners redraw the hidden route.
    route->SetModifiedNow();
    route->Dispatch(COverlayObject::APPEARANCE);
    g_track_manager.insert(g_track_manager.begin(), track);
    track->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

// The object whose show/hide and lock entries a mark's menu offers: its
// route for a waypoint.
CSyncable &ownerOf(COverlayMark &mark)
{
    // A plain mark is its own owner. So "Hide Route" or "Lock Route" on a waypoint acts on the
    // whole route.
    return mark.route ? static_cast<CSyncable &>(*mark.route) : static_cast<CSyncable &>(mark);
}

} // namespace

// ---- The plain-function actions ----------------------------------------------------------------

void onShowHide(void *data)
{
    // Null data does nothing. Visibility flips on the owner. The waypoint is announced, and its
    // route as well, so both are redrawn.
    auto *mark = static_cast<COverlayMark *>(data);
    if (!mark)
        return;
    CSyncable &object = ownerOf(*mark);
    object.setVisible(!object.visible);
    mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
    if (mark->route)
        mark->route->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void onToggleLock(void *data)
{
    auto *mark = static_cast<COverlayMark *>(data);
    if (!mark)
        return;
    CSyncable &object = ownerOf(*mark);
    // Only the mark is announced here, even when the lock that changed is the route's.
    object.setLocked(!object.locked);
    mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void onDeleteWP(void *data)
{
    auto *mark = static_cast<COverlayMark *>(data);
    if (!mark)
        return;
    // The closure reads the mark through the watch when the user answers. A mark deleted while the
    // question is open reads as null and is not deleted.
    auto watch = std::make_shared<CWatchedObjects>(std::initializer_list<COverlayObject *>{mark});
    MessageBoxYes(COverlayMark::mark_menu_parent_view, "Delete Waypoint", deleteQuestion(mark->name, mark->locked),
                  [watch] {
                      if (COverlayMark *m = markOf(watch, 0))
                          g_mark_manager.DeleteMark(m);
                  });
}

void onDelete(void *data)
{
    auto *mark = static_cast<COverlayMark *>(data);
    if (!mark)
        return;
    CMarkManager &m = g_mark_manager;
    // For a waypoint the whole route is the target. Removing a single waypoint is the separate
    // "Delete Waypoint" entry.
    if (COverlayRoute *route = mark->route) {
        // A route that is unlocked and less than a minute old goes without a question; a locked or
        // older one is asked about first.
        if (!route->locked && isNew(*route)) {
            m.DeleteRoute(route);
            return;
        }
        auto watch = std::make_shared<CWatchedObjects>(std::initializer_list<COverlayObject *>{route});
        MessageBoxYes(COverlayMark::mark_menu_parent_view, "Delete route", deleteQuestion(route->name, route->locked),
                      [watch] {
                          if (COverlayRoute *r = routeOf(watch, 0))
                              g_mark_manager.DeleteRoute(r);
                      });
        return;
    }
    // A plain mark follows the same rule, using isLocked() for the lock test.
    if (!mark->isLocked() && isNew(*mark)) {
        m.DeleteMark(mark);
        return;
    }
    auto watch = std::make_shared<CWatchedObjects>(std::initializer_list<COverlayObject *>{mark});
    MessageBoxYes(COverlayMark::mark_menu_parent_view, "Delete Mark", deleteQuestion(mark->name, mark->locked),
                  [watch] {
                      if (COverlayMark *target = markOf(watch, 0))
                          g_mark_manager.DeleteMark(target);
                  });
}

void onOptimiseRoute(OV_HWND anchor, const char *mode, COverlayRoute *route)
{
    CMarkManager &m = g_mark_manager;
    // Any route being drawn is finished before optimising.
    if (m.drawing_route)
        m.InvokeDone();
    IRouteOptimizer *optimizer = routeOptimizer();
    // Without an optimizer the user is told and the hint is not shown.
    if (!optimizer) {
        notAvailable(anchor, "Route optimisation");
        return;
    }
    m.ShowOptimizeRouteTip(anchor);
    optimizer->OptimizeRoute(anchor, route, mode);
}

void CMarkManager::ShowOptimizeRouteTip(OV_HWND anchor)
{
    // The hint appears once. The flag is set in memory even if no persistor of that name is found.
    // SaveAll runs either way, so a found persistor keeps the flag across runs.
    if (optimize_route_tip)
        return;
    MessageBoxHint(anchor, "Note: The routing algorithm has limited knowledge of walking and cycling trails. Use "
                           "\"Revert\" if it does not route along the desired path");
    optimize_route_tip = true;
    if (PersistantData *p = PersistantData::find_persistor("CMarkManager:optimize_route_tip"))
        p->modified = true;
    PersistantData::SaveAll();
}

// ---- Building the menu ------------------------------------------------------------------------

bool COverlayMark::onRightClick(CZentileView *view, const FPoint &, const DblPoint &)
{
    // Only the view is recorded here; the menu itself is built later by onMenuDown. Returning true
    // accepts the click.
    mark_menu_ztv = view;
    return true;
}

bool COverlayRoute::onRightClick(CZentileView *view, const FPoint &screen, const DblPoint &position)
{
    // An empty route declines the click and records no view. Otherwise the last waypoint handles
    // it, so a route's menu is its last waypoint's menu.
    if (waypoints.empty())
        return false;
    return waypoints.back()->onRightClick(view, screen, position);
}

void COverlayRoute::onMenuDown(OV_HWND anchor)
{
    if (!waypoints.empty())
        waypoints.back()->onMenuDown(anchor);
}

namespace {

// The entries of a waypoint of route R; slot 0 of the watch is the
// waypoint, slot 1 the route.
void addWaypointEntries(CMenuTree &menu, COverlayMark &waypoint, COverlayRoute &R, bool navigating, OV_HWND anchor,
                        const Watch &watch)
{
    CMarkManager &m = g_mark_manager;
    // front() and back() need at least one waypoint in R. In a one-waypoint route, first and last
    // are both true.
    const bool first = R.waypoints.front() == &waypoint;
    const bool last = R.waypoints.back() == &waypoint;
    // Each wrapped action runs only if slot 1 still holds a live route when the entry is clicked.
    const auto withRoute = [watch](auto fn) {
        return [watch, fn] {
            if (COverlayRoute *r = routeOf(watch, 1))
                fn(*r);
        };
    };
    // Also requires the waypoint's route pointer to still equal the watched route when clicked.
    // This skips a waypoint that no longer belongs to that route.
    const auto withBoth = [watch](auto fn) {
        return [watch, fn] {
            COverlayMark *w = markOf(watch, 0);
            COverlayRoute *r = routeOf(watch, 1);
            if (w && r && w->route == r)
                fn(*w, *r);
        };
    };
    if (navigating)
        menu.Add("Cancel Navigation", [] { g_mark_manager.CancelNavigation(); });
    else
        menu.Add("Follow Route", withRoute([](COverlayRoute &r) { g_mark_manager.SetFollowRoute(&r); }));
    menu.Add("Edit Route", withRoute([anchor](COverlayRoute &r) {
                 overlayEditors().EditRouteProperties(&r, anchor, false, [](int) {});
             }));
    menu.Add("Edit Waypoint", withBoth([anchor](COverlayMark &w, COverlayRoute &) {
                 overlayEditors().EditMarkProperties(&w, anchor, false, [](int) {});
             }));
    if (GXElevationData::g_elevation) {
        menu.Add("Route Profile", withRoute([anchor](COverlayRoute &r) { routeServices().ShowRouteProfile(&r, anchor); }));
        menu.Add("3D Fly-through", withRoute([anchor](COverlayRoute &r) { r.on3DFlyThrough(anchor); }));
    }
    menu.Add("Route Operations:Reverse route", withRoute([](COverlayRoute &r) { r.ReverseWaypoints(); }));
    const IRouteOptimizer *optimizer = routeOptimizer();
    // Captures menu by reference, which is safe only within this call. The mode strings are
    // literals, so the pointers the closures keep stay valid.
    const auto optimise = [&](const char *label, const char *mode) {
        menu.Add(label, withRoute([anchor, mode](COverlayRoute &r) { onOptimiseRoute(anchor, mode, &r); }));
    };
    // For the route optimised last, only "Revert" is offered; any other route gets the three
    // modes.
    if (optimizer && optimizer->isLastOptimizedRoute(&R)) {
        optimise("Route Operations:Optimize route:Revert to original", "revert");
    } else {
        optimise("Route Operations:Optimize route:For Walking", "walking");
        optimise("Route Operations:Optimize route:For Cycling", "bicycling");
        optimise("Route Operations:Optimize route:For Driving", "driving");
    }
    menu.Add("Route Operations:Convert to Track", withRoute([](COverlayRoute &r) { convertToTrack(&r); }));
    // Offered only when the chart shown at build time is chunked. downloadAlong checks the chart
    // again at click time.
    if (const CChartOutline *chart = shownChart(); chart && chart->is_chunked) {
        menu.Add("Route Operations:Download map along route",
                 withRoute([anchor](COverlayRoute &r) { downloadAlong(anchor, &r, false); }));
        menu.Add("Route Operations:Download enclosed map",
                 withRoute([anchor](COverlayRoute &r) { downloadAlong(anchor, &r, true); }));
    }
    if (!navigating)
        menu.Add("Waypoint Operations:Go-To",
                 withBoth([](COverlayMark &w, COverlayRoute &) { g_mark_manager.SetGoto(&w); }));
    // The last waypoint gets the "Add Waypoints" label and the others "Insert Waypoint". Both call
    // InsertWPAfter on the clicked waypoint.
    menu.Add(last ? "Waypoint Operations:Add Waypoints" : "Waypoint Operations:Insert Waypoint",
             withBoth([](COverlayMark &w, COverlayRoute &r) { r.InsertWPAfter(&w); }));
    // Offered only for interior waypoints, so routes of one or two waypoints never get it. Any
    // route being drawn is finished before the split.
    if (!first && !last)
        menu.Add("Waypoint Operations:Split Route", withBoth([](COverlayMark &w, COverlayRoute &r) {
                     if (g_mark_manager.drawing_route)
                         g_mark_manager.InvokeDone();
                     r.SplitRoute(&w);
                 }));
    if (!waypoint.link.empty())
        menu.Add("Open Link", [watch, anchor] {
            if (COverlayMark *w = markOf(watch, 0))
                openLink(anchor, w->link);
        });
    // Join: the route ending (or starting) within 20 screen pixels. A
    // locked route is never the one a join consumes.
    if (CZentileView *view = COverlayMark::mark_menu_ztv; view && (first || last)) {
        // 20 times 1852 times the view's displayed scale. The finders receive its square.
        const double reach = 20 * 1852 * view->getDisplayedScale();
        // At the first waypoint, the search is for a route ending near it, which will precede R.
        // At the last, it is for a route starting near it, which will follow R.
        COverlayRoute *other = first ? m.FindRouteEndingAt(waypoint.lat, waypoint.lon, reach * reach)
                                     : m.FindRouteStartingAt(waypoint.lat, waypoint.lon, reach * reach);
        // This is the route passed as the argument of JoinRoute: R when it comes second, the other
        // route when R comes first. The other != R test keeps a route from being joined to itself
        // when its own end lies within reach.
        const COverlayRoute *consumed = first ? &R : other;
        if (other && other != &R && !consumed->locked) {
            // A watch of its own, with slot 0 for R and slot 1 for the other route. The click does
            // nothing unless both are still alive.
            auto join = std::make_shared<CWatchedObjects>(std::initializer_list<COverlayObject *>{&R, other});
            menu.Add("Join Route", [join, first] {
                COverlayRoute *r = routeOf(join, 0), *o = routeOf(join, 1);
                if (!r || !o)
                    return;
                if (first)
                    o->JoinRoute(r);
                else
                    r->JoinRoute(o);
            });
        }
    }
    // A deleted waypoint reads as null, and onDeleteWP then returns at once. Otherwise the user is
    // asked before anything is deleted.
    menu.Add("Waypoint Operations:Delete Waypoint", [watch] { onDeleteWP(markOf(watch, 0)); }, 2);
}

} // namespace

void COverlayMark::onMenuDown(OV_HWND anchor)
{
    // Navigating means the mark is the goto target or its route is being followed. It picks
    // "Cancel Navigation" over "Go-To" or "Follow Route".
    const bool navigating = goto_target || (route && route->following);
    auto *menu = new CMenuTree(name, this);
    // Slot 1 is null for a plain mark. The route entries read slot 1 and are only added when route
    // is set.
    auto watch = std::make_shared<CWatchedObjects>(std::initializer_list<COverlayObject *>{this, route});
    const auto withMark = [watch](auto fn) {
        return [watch, fn] {
            if (COverlayMark *mark = markOf(watch, 0))
                fn(*mark);
        };
    };
    const char *kind = route ? "Route" : "Mark";
    if (route) {
        addWaypointEntries(*menu, *this, *route, navigating, anchor, watch);
    } else {
        if (navigating)
            menu->Add("Cancel Navigation", [] { g_mark_manager.CancelNavigation(); });
        else
            menu->Add("Go-To", withMark([](COverlayMark &mark) { g_mark_manager.SetGoto(&mark); }));
        menu->Add("Create Route", withMark([](COverlayMark &mark) {
                      // The view passed may be null if it was destroyed after the right click.
                      g_mark_manager.CreateRouteStartingAt(&mark, COverlayMark::mark_menu_ztv.data());
                  }));
        menu->Add("Edit Mark", withMark([anchor](COverlayMark &mark) {
                      overlayEditors().EditMarkProperties(&mark, anchor, false, [](int) {});
                  }));
        if (!link.empty())
            menu->Add("Open Link", withMark([anchor](COverlayMark &mark) { openLink(anchor, mark.link); }));
    }
    const CSyncable &owner = ownerOf(*this);
    // The labels show the state at build time. The actions toggle whatever state holds when
    // clicked.
    menu->Add(std::string(owner.visible ? "Hide " : "Show ") + kind, withMark([](COverlayMark &mark) { onShowHide(&mark); }));
    menu->Add(std::string(isLocked() ? "Unlock " : "Lock ") + kind,
              withMark([](COverlayMark &mark) { onToggleLock(&mark); }));
    // byRoute is fixed at build time. A waypoint's entry saves the route under the route's name,
    // and only while both the waypoint and the route are alive.
    menu->Add(std::string("Save ") + kind + " As", [watch, anchor, byRoute = route != nullptr] {
        COverlayMark *mark = markOf(watch, 0);
        if (!mark)
            return;
        if (byRoute) {
            if (COverlayRoute *r = routeOf(watch, 1))
                saveAsGPX(anchor, watch, 1, r->name);
        } else {
            saveAsGPX(anchor, watch, 0, mark->name);
        }
    });
    // For a waypoint, onDelete targets the whole route.
    menu->Add(std::string("Delete ") + kind, withMark([](COverlayMark &mark) { onDelete(&mark); }), 2);
    // Set before the menu is shown, so confirmations opened by its entries have a parent.
    mark_menu_parent_view = anchor;
    menu->ShowMenuTree(anchor);
}
