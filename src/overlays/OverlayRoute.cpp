/*
 * Keeps a route as an ordered list of waypoint marks that it owns and deletes, and handles its
 * record, bounds, projection, polyline drawing, area test and drawing on the chart. Editing on the
 * chart is shared with g_mark_manager: InsertWPAfter sets drawing_route and insert_position, taps
 * and presses add waypoints at insert_position, a mouse release thins a freehand stroke, and
 * onDoneButton clears drawing_route. Changes call Dispatch(ADDED_OR_MOVED), which drops the cached
 * segments and outline and passes the action to every waypoint. Serialize and addWaypointAt set
 * COverlayMark::creating_route while marks are read or made, so those marks are waypoints.
 */
#include "overlays/OverlayRoute.h"

#include "charts/Graphics_Draw.h"
#include "charts/OverlayTool.h"
#include "charts/PolynomialProjection.h"
#include "charts/ZentileView.h"
#include "core/AppShell.h"
#include "core/GraphicsResolution.h"
#include "core/Heartbeat.h"
#include "core/SimpleGrid.h"
#include "core/Units.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayServices.h"
#include "core/InterfaceSlot.h"
#include "overlays/OverlayTrack.h"
#include "overlays/SyncableList.h"
#include "overlays/Thinning.h"

#include <QGuiApplication>

#include <QPainter>

#include <algorithm>

namespace {

// Factory for records tagged with the route type id; Create gives an empty route that Serialize
// then fills.
struct RouteType : CSerializable::Type
{
    RouteType() : Type(COverlayRoute::kTypeId) {}
    CSerializable *Create() override { return new COverlayRoute; }
};
RouteType s_routeType;

// Sets a flag for the life of a scope.
struct CreatingRoute
{
    // The member initialiser runs before the constructor body sets the flag, so the earlier value
    // is kept and restored on scope exit; nested scopes therefore restore correctly.
    bool previous = COverlayMark::creating_route;
    CreatingRoute() { COverlayMark::creating_route = true; }
    ~CreatingRoute() { COverlayMark::creating_route = previous; }
};

} // namespace

COverlayRoute::COverlayRoute() : COverlayObject(ROUTE_PREFIX, ROUTE)
{
    // The default route is the template itself, so only other routes copy its colour, line width
    // and style, and do-not-sync.
    if (this != &g_mark_manager.default_route) {
        const COverlayRoute &t = g_mark_manager.default_route;
        color = t.color;
        line_width = t.line_width;
        line_style = t.line_style;
        do_not_sync = t.do_not_sync;
    }
}

COverlayRoute::~COverlayRoute()
{
    // DELETED goes out while the waypoints still exist, so the route and each waypoint are told
    // before ClearData deletes them.
    Dispatch(DELETED);
    ClearData();
}

void COverlayRoute::Dispatch(update_action action)
{
    // Any add or move drops the cached segments and outline, so GetVertices rebuilds them from the
    // current waypoints.
    if (action == ADDED_OR_MOVED) {
        ClearSegments();
        if (geofence_alarm || exclusion_alarm)
            CMarkManager::enable_alarm_notifications = true;
    }
    COverlayObject::Dispatch(action);
    for (COverlayMark *waypoint : waypoints)
        waypoint->Dispatch(action);
}

bool COverlayRoute::Serialize(IOStream &stream)
{
    // Held for the whole call, so every waypoint record read through `waypoints` is a waypoint
    // record with no sync block.
    CreatingRoute creating;
    Section section(stream);
    const bool reading = stream.isReading();
    // Each later declare runs only while `chain` is still true; the result says whether the core
    // fields were all handled.
    bool chain = section.declare(name);
    if (chain) {
        Section appearance(stream);
        chain = appearance.declarecolor(color) && appearance.declare_fblock(&line_width, 4) &&
                appearance.declare_fblock(&line_style, 4);
    }
    // As a mark's goto flag: following never travels through the cloud.
    uint8_t followFlag = exchanging && !reading ? 0 : following;
    chain = chain && CSerializableDeclareStatic(section, waypoints) && section.declare(description) &&
            declareFlag(section, followFlag, 1);
    // Only a local record sets `following`; an exchanged record leaves it as it was.
    if (reading && !exchanging)
        following = followFlag;
    // The sync block is always written, but read only when the section still has bytes left, so a
    // record that ends before it still loads.
    if (!reading || stream.position() < section.end())
        SerializeSyncable(stream);
    // Category and the two alarm flags are declared whatever `chain` is.
    section.declare(category);
    declareFlag(section, geofence_alarm, 1);
    declareFlag(section, exclusion_alarm, 1);
    if (reading) {
        for (COverlayMark *waypoint : waypoints)
            waypoint->setRoute(this);
        // A route is never newer than its first waypoint: its created time drops to that
        // waypoint's when later.
        if (!waypoints.empty() && created_time > waypoints.front()->created_time)
            created_time = waypoints.front()->created_time;
        if (geofence_alarm || exclusion_alarm)
            CMarkManager::enable_alarm_notifications = true;
        if (following && !exchanging)
            g_mark_manager.SetFollowRoute(this);
    }
    return chain;
}

bool COverlayRoute::getLonLatBounds(CBounds &bounds) const
{
    // Adds every waypoint to `bounds`; with no waypoints the bounds are untouched and the result
    // is false.
    for (const COverlayMark *waypoint : waypoints)
        waypoint->getLonLatBounds(bounds);
    return !waypoints.empty();
}

COverlayMark *COverlayRoute::getWaypointBefore(const COverlayMark *mark) const
{
    const auto it = std::find(waypoints.begin(), waypoints.end(), mark);
    // Null when `mark` is not in the route or is the first waypoint.
    return it == waypoints.end() || it == waypoints.begin() ? nullptr : *(it - 1);
}

COverlayMark *COverlayRoute::getWaypointAfter(const COverlayMark *mark) const
{
    const auto it = std::find(waypoints.begin(), waypoints.end(), mark);
    // Null when `mark` is not in the route or is the last waypoint.
    return it == waypoints.end() || it + 1 == waypoints.end() ? nullptr : *(it + 1);
}

void COverlayRoute::addWaypoint(COverlayMark *mark, COverlayMark *before)
{
    mark->setRoute(this);
    const auto it = std::find(waypoints.begin(), waypoints.end(), before);
    // A null `before`, or one not in the route, appends `mark` at the end.
    waypoints.insert(before ? it : waypoints.end(), mark);
}

void COverlayRoute::ClearSegments()
{
    segments.clear();
    outline.clear();
}

void COverlayRoute::ClearData()
{
    // Only an installed fly-through can be flying this; none is at exit.
    if (IFlyThrough *flight = InterfaceSlot<IFlyThrough>::current())
        flight->EndFlyThroughOf(this);
    if (following || g_mark_manager.goto_data.route == this) {
        g_mark_manager.CancelNavigation();
        following = 0;
    }
    if (g_mark_manager.drawing_route == this) {
        doneButton().ClearDoneButtonCallback();
        g_mark_manager.drawing_route = nullptr;
    }
    std::vector<COverlayMark *> old;
    // The list is emptied before any waypoint is deleted, so code run by a mark's destructor finds
    // the route already empty.
    old.swap(waypoints);
    for (COverlayMark *waypoint : old)
        delete waypoint;
    name.clear();
    description.clear();
    category.clear();
    ClearSegments();
}

double COverlayRoute::getTotalLengthMeters() const
{
    // Fewer than two waypoints give zero; otherwise the leg distances are summed on a grid whose
    // origin is the first waypoint.
    if (waypoints.size() < 2)
        return 0;
    CSimpleGrid grid;
    grid.SetOrigin(waypoints.front()->lat, waypoints.front()->lon);
    double total = 0;
    for (size_t i = 1; i < waypoints.size(); ++i)
        total += grid.distance(waypoints[i - 1]->lat, waypoints[i - 1]->lon, waypoints[i]->lat, waypoints[i]->lon);
    return total;
}

void COverlayRoute::Map(CMapping &mapping, const CPolynomialProjection &projection) const
{
    mapping.clear();
    mapping.object = this;
    // One image point per waypoint, in projection coordinates, in route order.
    for (const COverlayMark *waypoint : waypoints) {
        double x, y;
        projection.latlong_to_xy(waypoint->lat, waypoint->lon, x, y);
        mapping.image.push_back(FPoint{x, y});
    }
    mapping.count = int32_t(mapping.image.size());
    // The route being drawn takes every tap and press on the chart; other
    // routes none (their waypoints do).
    mapping.kind = g_mark_manager.drawing_route == this ? CMapping::HIT_ALWAYS : CMapping::HIT_NONE;
    mapping.set_bounds();
}

void COverlayRoute::Draw(QPainter *painter, CMapping &mapping) const
{
    // A route with no screen points draws nothing; painter state is saved and restored around the
    // antialiased polyline.
    if (mapping.screen.empty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    CGContextSetStrokeColor(painter, color);
    CGContextSetLineWidthStyle(painter, line_width * graphicsResolution, line_style);
    MDraw_Polyline(painter, mapping.screen.data(), int(mapping.screen.size()));
    painter->restore();
}

const CPolyline &COverlayRoute::GetVertices() const
{
    // Rebuilt only when the cached count differs from the waypoint count, so a change that keeps
    // the count relies on ClearSegments having emptied the cache.
    if (outline.size() != waypoints.size()) {
        outline.clear();
        outline_bounds = CBounds();
        for (const COverlayMark *w : waypoints) {
            outline.push_back(Vertex{w->lon, w->lat});
            outline_bounds.min_x = std::min(outline_bounds.min_x, w->lon);
            outline_bounds.max_x = std::max(outline_bounds.max_x, w->lon);
            outline_bounds.min_y = std::min(outline_bounds.min_y, w->lat);
            outline_bounds.max_y = std::max(outline_bounds.max_y, w->lat);
        }
    }
    return outline;
}

namespace {

// Shifts `lon` by whole turns to within 180 degrees of `centre`: lon -179 about centre 179 gives d
// = -358, then 2, so 181.
double unwrapAbout(double lon, double centre)
{
    double d = lon - centre;
    while (d > 180)
        d -= 360;
    while (d < -180)
        d += 360;
    return centre + d;
}

} // namespace

bool COverlayRoute::pointIsEnclosed(double lat, double lon) const
{
    // An empty route encloses nothing; the box test rejects points outside the waypoints' extent
    // before the polygon test.
    GetVertices();
    if (waypoints.empty())
        return false;
    // Longitudes taken the short way from the first waypoint, so that an
    // area across the antimeridian is the area the user drew.
    const double centre = waypoints.front()->lon;
    CPolyline line;
    CBounds box;
    for (const COverlayMark *w : waypoints) {
        const double x = unwrapAbout(w->lon, centre);
        line.push_back(Vertex{x, w->lat});
        box.min_x = std::min(box.min_x, x);
        box.max_x = std::max(box.max_x, x);
        box.min_y = std::min(box.min_y, w->lat);
        box.max_y = std::max(box.max_y, w->lat);
    }
    const double x = unwrapAbout(lon, centre);
    if (x < box.min_x || x > box.max_x || lat < box.min_y || lat > box.max_y)
        return false;
    return line.doesContain(x, lat);
}

void COverlayRoute::ConvertToTrack(COverlayTrack &track) const
{
    // One track point per waypoint, in order, at time 0 and with no altitude.
    for (const COverlayMark *w : waypoints) {
        CTrackPoint p;
        p.lat = w->lat;
        p.lon = w->lon;
        p.time = 0;
        p.altitude = CTrackPoint::kNoAltitude; // a waypoint has no altitude
        track.addPoint(p, false);
    }
}

// ---- Drawing on the chart ----------------------------------------------------------------------

COverlayMark *COverlayRoute::WP_created_on_MouseDown = nullptr;

bool COverlayRoute::isCurrentToolRoute() const
{
    // True while the active tool has this route selected and no mark, as during a freehand stroke.
    return COverlayTool::the_tool && !COverlayTool::the_tool->GetSelectedMark() &&
           COverlayTool::GetSelectedObject() == this;
}

COverlayMark *COverlayRoute::addWaypointAt(CZentileView *view, const FPoint &screen, const DblPoint &position)
{
    CMarkManager &m = g_mark_manager;
    COverlayMark *waypoint;
    {
        // Made inside the scope so the new mark takes the default-waypoint template.
        CreatingRoute creating;
        waypoint = new COverlayMark;
    }
    waypoint->lat = position.y;
    waypoint->lon = position.x;
    // Only the route being drawn inserts at insert_position (clamped to the size); others append.
    // With five waypoints and insert_position 2, the mark goes before waypoints[2] and
    // insert_position becomes 3.
    size_t at = m.drawing_route == this ? std::min(m.insert_position, waypoints.size()) : waypoints.size();
    COverlayMark *before = at < waypoints.size() ? waypoints[at] : nullptr;
    addWaypoint(waypoint, before);
    if (m.drawing_route == this)
        m.insert_position = at + 1;
    m_justAdded = waypoint;
    double sx, sy;
    // The squared screen distance is tested against four times the squared click precision, so a
    // point within two click radii of the previous waypoint gets no name and icon "None".
    if (at > 0 && view && view->LatLongToScreen(waypoints[at - 1]->lat, waypoints[at - 1]->lon, sx, sy) &&
        (sx - screen.x) * (sx - screen.x) + (sy - screen.y) * (sy - screen.y) < 4 * graphicsClickPrecisionSq) {
        // A shaping point: close to the previous one.
        waypoint->name.clear();
        waypoint->icon = "None";
    } else {
        setDefaultWPnameAndIcon(waypoint);
    }
    if (m.drawing_route == this && m.insert_position < waypoints.size() && !isCurrentToolRoute())
        m.InvokeDone(); // an insertion by a tap adds one waypoint
    SetModifiedNow();
    ClearSegments();
    waypoint->Dispatch(ADDED_OR_MOVED);
    COverlayObject::Dispatch(ADDED_OR_MOVED);
    std::string length;
    CUnits::Default->FormatDistance(float(getTotalLengthMeters()), length);
    // Each added waypoint reports the route's new total length in the status bar.
    SetStatusMessage(("Total distance: " + length).c_str());
    return waypoint;
}

COverlayMark *COverlayRoute::justAdded() const
{
    // m_justAdded may since have been removed; it is returned only while it is still one of the
    // waypoints.
    return std::find(waypoints.begin(), waypoints.end(), m_justAdded) != waypoints.end() ? m_justAdded : nullptr;
}

bool COverlayRoute::onTap(CZentileView *view, const FPoint &screen, const DblPoint &position)
{
    CMarkManager &m = g_mark_manager;
    // Taps add waypoints only to the route being drawn, and not while a freehand stroke tool owns
    // it.
    if (m.drawing_route != this || isCurrentToolRoute())
        return false;
    // Taken before the add: a tap in the middle of the route selects the new waypoint afterwards.
    const bool inserting = m.insert_position < waypoints.size();
    COverlayMark *waypoint = addWaypointAt(view, screen, position);
    COverlayTool::Deselect();
    if (inserting)
        selectionTools().SelectMark(view, waypoint, false);
    CUnits::Default->SetBearingLocation(waypoint->lat, waypoint->lon, CHeartbeat::Timestamp());
    return true;
}

bool COverlayRoute::onMouseDown(CZentileView *view, const FPoint &screen, const DblPoint &position)
{
    // On the route being drawn, a stylus press or a Control-click starts the freehand stroke tool
    // for this route.
    if (g_mark_manager.drawing_route == this &&
        (usingStylusInterface() ||
         (usingMouseInterface() && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)))) {
        COverlayTool::Deselect();
        selectionTools().StartRouteDrawing(view, this, screen);
    }
    if (!isCurrentToolRoute())
        return false;
    // The stroke's first waypoint is remembered so the release can thin the points from it onward.
    WP_created_on_MouseDown = addWaypointAt(view, screen, position);
    return true;
}

void COverlayRoute::onMouseUp(CZentileView *view)
{
    CMarkManager &m = g_mark_manager;
    if (!isCurrentToolRoute())
        return;
    // The release ends the freehand stroke and its tool.
    const auto endStroke = [this] {
        WP_created_on_MouseDown = nullptr;
        if (isCurrentToolRoute())
            COverlayTool::Deselect();
    };
    const size_t at = std::min(m.insert_position, waypoints.size());
    // With nothing to shape the stroke just ends, and Done is invoked when the route has
    // waypoints.
    if (m.drawing_route != this || at == 0) {
        endStroke();
        if (!waypoints.empty())
            m.InvokeDone();
        return;
    }
    COverlayMark *last = waypoints[at - 1];
    const bool inserting = at < waypoints.size();
    // A stroke that added only its first point, or none, keeps its points as they are.
    if (last == WP_created_on_MouseDown || !WP_created_on_MouseDown) {
        endStroke();
        if (inserting)
            m.InvokeDone();
        return;
    }
    // The displayed scale times 1852 is taken as metres per pixel; the tolerance passed is four
    // times its square.
    const double metresPerPixel = view ? view->getDisplayedScale() * 1852.0 : 1.0;
    compactPointsBetween(WP_created_on_MouseDown, last, 4 * metresPerPixel * metresPerPixel);
    const auto it = std::find(waypoints.begin(), waypoints.end(), last);
    // Thinning removes waypoints, so insert_position is found again after the stroke's last
    // waypoint.
    m.insert_position = size_t(it - waypoints.begin()) + 1;
    setDefaultWPnameAndIcon(last);
    Dispatch(ADDED_OR_MOVED);
    endStroke();
    if (inserting) {
        m.InvokeDone();
        selectionTools().SelectMark(view, last, false);
    }
}

void COverlayRoute::InsertWPAfter(COverlayMark *mark)
{
    CMarkManager &m = g_mark_manager;
    doneButton().SetDoneButtonCallback([this] { onDoneButton(this); });
    m.drawing_route = this;
    const auto it = std::find(waypoints.begin(), waypoints.end(), mark);
    // A mark not in the route puts the insertion point at the end.
    m.insert_position = it == waypoints.end() ? waypoints.size() : size_t(it - waypoints.begin()) + 1;
    COverlayObject::Dispatch(ADDED_OR_MOVED);
}

bool COverlayRoute::deleteJustAddedWaypoint()
{
    CMarkManager &m = g_mark_manager;
    if (m.drawing_route != this)
        return false;
    // The waypoint just before insert_position is removed and the insertion point steps back over
    // it.
    const size_t at = std::min(m.insert_position, waypoints.size());
    if (at == 0)
        return false;
    COverlayMark *waypoint = waypoints[at - 1];
    if (WP_created_on_MouseDown == waypoint)
        WP_created_on_MouseDown = nullptr;
    m.insert_position = at - 1;
    // With fewer than three waypoints this deletes the whole route instead of one waypoint.
    DeleteWaypoint(waypoint);
    return true;
}

// Ends route drawing for any route; a null `route` only skips its redraw notice.
void COverlayRoute::onDoneButton(COverlayRoute *route)
{
    g_mark_manager.drawing_route = nullptr;
    if (route)
        route->Dispatch(ADDED_OR_MOVED);
    COverlayTool::Deselect();
}

bool COverlayRoute::compactPointsBetween(const COverlayMark *from, const COverlayMark *to, double tolerance)
{
    const auto first = std::find(waypoints.begin(), waypoints.end(), from);
    if (first == waypoints.end())
        return false;
    // `to` is searched from `from` onward, so it must be a later waypoint; the same mark or a
    // missing one returns false.
    const auto last = std::find(first, waypoints.end(), to);
    if (last == waypoints.end() || last == first)
        return false;
    CSimpleGrid grid;
    grid.SetOrigin(from->lat, from->lon);
    const size_t begin = size_t(first - waypoints.begin());
    const int n = int(last - first) + 1;
    std::vector<VertexI> a(static_cast<size_t>(n));
    std::vector<VertexI> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const COverlayMark *w = waypoints[begin + size_t(i)];
        grid.latlon_to_xy(w->lat, w->lon, a[size_t(i)].x, a[size_t(i)].y);
        a[size_t(i)].index = int32_t(begin) + i;
    }
    int count = n;
    // Thinning passes repeat, swapping buffers so `a` always holds the latest output, until a pass
    // keeps every point.
    for (;;) {
        const int kept = do_compact(a.data(), b.data(), count, tolerance);
        a.swap(b);
        if (kept == count)
            break;
        count = kept;
    }
    if (count == n)
        return false;
    std::vector<bool> keep(size_t(n), false);
    // Each kept point's index maps back to its waypoint; waypoints outside the span are always
    // kept.
    for (int i = 0; i < count; ++i)
        keep[size_t(a[size_t(i)].index) - begin] = true;
    std::vector<COverlayMark *> kept;
    std::vector<COverlayMark *> gone;
    for (size_t i = 0; i < waypoints.size(); ++i)
        (i < begin || i >= begin + size_t(n) || keep[i - begin] ? kept : gone).push_back(waypoints[i]);
    waypoints.swap(kept);
    // Removed waypoints are owned by the route and are deleted here; false means nothing was
    // removed.
    for (COverlayMark *w : gone)
        delete w;
    return true;
}

COverlayRoute *COverlayRoute::SplitRoute(COverlayMark *mark)
{
    const auto at = std::find(waypoints.begin(), waypoints.end(), mark);
    // A null mark, or one not in the route, splits nothing and returns null.
    if (!mark || at == waypoints.end())
        return nullptr;
    auto *other = new COverlayRoute;
    other->name = name + "-split";
    other->color = color;
    other->line_width = line_width;
    other->line_style = line_style;
    other->category = category;
    // The second half is as private and as protected as the first.
    other->do_not_sync = do_not_sync;
    other->locked = locked;
    g_mark_manager.routes.push_back(other);
    // The copy constructor does not copy the position, so it is set here. Splitting A B C D at B
    // leaves A B and makes a new route B' C D.
    auto *first = new COverlayMark(*mark);
    first->lat = mark->lat;
    first->lon = mark->lon;
    other->addWaypoint(first);
    // The later waypoints move to the new route, which resets their owner, and are then erased
    // from this list.
    for (auto it = at + 1; it != waypoints.end(); ++it)
        other->addWaypoint(*it);
    waypoints.erase(at + 1, waypoints.end());
    SetModifiedNow();
    Dispatch(ADDED_OR_MOVED);
    other->Dispatch(ADDED_OR_MOVED);
    return other;
}

void COverlayRoute::JoinRoute(COverlayRoute *other)
{
    // Any route drawing is ended before the join, even when the join is then refused.
    g_mark_manager.InvokeDone();
    // A locked route is never consumed by a join.
    if (!other || other == this || other->waypoints.empty() || other->locked)
        return;
    // The other route's first waypoint is skipped as the shared end: A B joined with B' C D gives
    // A B C D.
    for (size_t i = 1; i < other->waypoints.size(); ++i)
        addWaypoint(other->waypoints[i]);
    // Only that first waypoint is left in the other route when it is deleted, so the moved
    // waypoints stay alive.
    other->waypoints.resize(1);
    g_mark_manager.DeleteRoute(other);
    SetModifiedNow();
    Dispatch(ADDED_OR_MOVED);
}

void COverlayRoute::ReverseWaypoints()
{
    g_mark_manager.InvokeDone();
    ClearSegments();
    std::reverse(waypoints.begin(), waypoints.end());
    // A name "X to Y" becomes "Y to X", split at the first " to ".
    const auto to = name.find(" to ");
    if (to != std::string::npos)
        name = name.substr(to + 4) + " to " + name.substr(0, to);
    SetModifiedNow();
    Dispatch(ADDED_OR_MOVED);
}

void COverlayRoute::DeleteWaypoint(COverlayMark *mark)
{
    // A route keeps at least two waypoints: with fewer than three the whole route is deleted
    // instead.
    if (waypoints.size() < 3) {
        g_mark_manager.DeleteRoute(this);
        return;
    }
    const auto it = std::find(waypoints.begin(), waypoints.end(), mark);
    if (it == waypoints.end())
        return;
    waypoints.erase(it);
    delete mark;
    SetModifiedNow();
    Dispatch(ADDED_OR_MOVED);
}

bool COverlayRoute::sameData(const COverlayRoute &other) const
{
    // Waypoints are compared pairwise in order, so a reversed route does not match.
    if (!sameSyncableData(other) || waypoints.size() != other.waypoints.size())
        return false;
    for (size_t i = 0; i < waypoints.size(); ++i)
        if (!waypoints[i]->sameData(*other.waypoints[i]))
            return false;
    return true;
}

std::string COverlayRoute::getSubText(const CSimpleGrid &) const
{
    std::string length;
    CUnits::Default->FormatDistance(float(getTotalLengthMeters()), length);
    // The grid is not used; the text is the created date, total length and waypoint count.
    return CUnits::FormatDate(created_time) + " " + length + ", " + std::to_string(waypoints.size()) + " points";
}
