#include "overlays/OverlayRoute.h"

#include "charts/Graphics_Draw.h"
#include "charts/PolynomialProjection.h"
#include "core/SimpleGrid.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"

#include <QPainter>

#include <algorithm>

namespace {

struct RouteType : CSerializable::Type
{
    RouteType() : Type(COverlayRoute::kTypeId) {}
    CSerializable *Create() override { return new COverlayRoute; }
};
RouteType s_routeType;

// Sets a flag for the life of a scope.
struct CreatingRoute
{
    bool previous = COverlayMark::creating_route;
    CreatingRoute() { COverlayMark::creating_route = true; }
    ~CreatingRoute() { COverlayMark::creating_route = previous; }
};

} // namespace

// Reads or writes a list of records inside `section`: an int32 count, then
// each record. Reading replaces the list; a record that fails is dropped; a
// count above 10,000,000 fails. `dropped` counts the records dropped.
template <class T>
bool CSerializableDeclareStatic(CSerializable::Section &section, std::vector<T *> &list, int *dropped = nullptr)
{
    CSerializable::IOStream &stream = section.stream();
    if (stream.isWriting()) {
        int32_t count = int32_t(list.size());
        if (!section.declare_fblock(&count, 4))
            return false;
        for (T *object : list)
            if (!object->Serialize(stream))
                return false;
        return stream.good();
    }
    for (T *object : list)
        delete object;
    list.clear();
    if (stream.position() >= section.end())
        return true;
    int32_t count = 0;
    if (!section.declare_fblock(&count, 4) || uint32_t(count) > 10000000u)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        T *object = new T;
        if (object->Serialize(stream) && stream.good()) {
            list.push_back(object);
        } else {
            if (dropped)
                ++*dropped;
            delete object;
            if (!stream.good())
                return false;
        }
    }
    return true;
}
template bool CSerializableDeclareStatic<COverlayMark>(CSerializable::Section &, std::vector<COverlayMark *> &, int *);
template bool CSerializableDeclareStatic<COverlayRoute>(CSerializable::Section &, std::vector<COverlayRoute *> &, int *);

COverlayRoute::COverlayRoute() : COverlayObject(ROUTE_PREFIX, ROUTE)
{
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
    Dispatch(DELETED);
    ClearData();
}

void COverlayRoute::Dispatch(update_action action)
{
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
    CreatingRoute creating;
    Section section(stream);
    const bool reading = stream.isReading();
    bool chain = section.declare(name);
    if (chain) {
        Section appearance(stream);
        chain = appearance.declarecolor(color) && appearance.declare_fblock(&line_width, 4) &&
                appearance.declare_fblock(&line_style, 4);
    }
    chain = chain && CSerializableDeclareStatic(section, waypoints) && section.declare(description) &&
            declareFlag(section, following, 1);
    if (!reading || stream.position() < section.end())
        SerializeSyncable(stream);
    section.declare(category);
    declareFlag(section, geofence_alarm, 1);
    declareFlag(section, exclusion_alarm, 1);
    if (reading) {
        for (COverlayMark *waypoint : waypoints)
            waypoint->setRoute(this);
        if (!waypoints.empty() && created_time > waypoints.front()->created_time)
            created_time = waypoints.front()->created_time;
        if (geofence_alarm || exclusion_alarm)
            CMarkManager::enable_alarm_notifications = true;
        if (following)
            g_mark_manager.SetFollowRoute(this);
    }
    return chain;
}

bool COverlayRoute::getLonLatBounds(CBounds &bounds) const
{
    for (const COverlayMark *waypoint : waypoints)
        waypoint->getLonLatBounds(bounds);
    return !waypoints.empty();
}

COverlayMark *COverlayRoute::getWaypointBefore(const COverlayMark *mark) const
{
    const auto it = std::find(waypoints.begin(), waypoints.end(), mark);
    return it == waypoints.end() || it == waypoints.begin() ? nullptr : *(it - 1);
}

COverlayMark *COverlayRoute::getWaypointAfter(const COverlayMark *mark) const
{
    const auto it = std::find(waypoints.begin(), waypoints.end(), mark);
    return it == waypoints.end() || it + 1 == waypoints.end() ? nullptr : *(it + 1);
}

void COverlayRoute::addWaypoint(COverlayMark *mark, COverlayMark *before)
{
    mark->setRoute(this);
    const auto it = std::find(waypoints.begin(), waypoints.end(), before);
    waypoints.insert(before ? it : waypoints.end(), mark);
}

void COverlayRoute::ClearSegments()
{
    segments.clear();
    outline.clear();
}

void COverlayRoute::ClearData()
{
    if (following || g_mark_manager.goto_data.route == this) {
        g_mark_manager.CancelNavigation();
        following = 0;
    }
    if (g_mark_manager.drawing_route == this)
        g_mark_manager.drawing_route = nullptr;
    std::vector<COverlayMark *> old;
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
    for (const COverlayMark *waypoint : waypoints) {
        double x, y;
        projection.latlong_to_xy(waypoint->lat, waypoint->lon, x, y);
        mapping.image.push_back(FPoint{x, y});
    }
    mapping.count = int32_t(mapping.image.size());
    mapping.kind = CMapping::HIT_POLYLINE;
    mapping.set_bounds();
}

void COverlayRoute::Draw(QPainter *painter, CMapping &mapping) const
{
    if (mapping.screen.size() < 2)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    CGContextSetStrokeColor(painter, color);
    CGContextSetLineWidthStyle(painter, line_width, line_style);
    MDraw_Polyline(painter, mapping.screen.data(), int(mapping.screen.size()));
    painter->restore();
}
