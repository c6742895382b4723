// Merging a cleanly read GPX file into the mark and track managers.
#include "core/utils.h"
#include "overlays/GPXReader.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/SyncableList.h"
#include "overlays/TrackManager.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace {

// Files larger than this are refused before reading (a GPX of a year of
// one-second fixes stays far below).
constexpr long long kMaxFileBytes = 1LL << 30;

// While non-empty, this category goes to every imported route, track and waypoint outside a route,
// in place of the file's type element. ImportGPXFileIntoCategory sets it for one import and clears
// it afterwards.
std::string category_override;

// Reads the whole file in one piece. The size comes from seeking to the end and is checked against
// kMaxFileBytes, and the read must return every byte. An empty file gives true with empty bytes.
// Any failure returns false with a short reason in `error`.
bool readWholeFile(const std::string &path, std::string &bytes, std::string &error)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open the file";
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> closer(f, &std::fclose);
    if (std::fseek(f, 0, SEEK_END) != 0) {
        error = "cannot read the file";
        return false;
    }
    const long long size = std::ftell(f);
    // ftell reports -1 on failure, which is told apart here from a file that is merely too large.
    if (size < 0 || size > kMaxFileBytes) {
        error = size < 0 ? "cannot read the file" : "the file is too large";
        return false;
    }
    std::rewind(f);
    bytes.resize(size_t(size));
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        error = "cannot read the file";
        return false;
    }
    return true;
}

// Object ids of one import: built from the manager's list on first use;
// objects made by this import are not entered.
template <class T> class IdMap
{
public:
    // Id 0 never matches, so an object without a parsable id always becomes a new object. The map
    // is filled once, from the list as it stands at the first lookup with a non-zero id, and list
    // objects with id 0 are left out.
    T *find(const std::vector<T *> &list, uint64_t id)
    {
        if (id == 0)
            return nullptr;
        if (!m_built) {
            m_built = true;
            for (T *o : list)
                if (o->object_id != 0)
                    m_map[o->object_id] = o;
        }
        const auto it = m_map.find(id);
        return it == m_map.end() ? nullptr : it->second;
    }

private:
    bool m_built = false;
    std::unordered_map<uint64_t, T *> m_map;
};

// Copies one parsed waypoint onto a mark that is new or was emptied by ClearData. Name and link
// are appended to what the mark holds. Only a mark outside a route takes a category. A negative
// proximity reads as an anchor radius: -50 gives anchor 50 and proximity 2*50+1000 = 1100.
void applyWaypoint(const GPXWaypoint &w, COverlayMark &mark)
{
    mark.lat = w.lat;
    mark.lon = w.lon;
    // A time of 0 means the file gave none, and the mark keeps its own creation time.
    if (w.time != 0)
        mark.created_time = w.time;
    mark.name += w.name;
    mark.description = w.description;
    mark.link += w.link;
    mark.category.clear();
    if (!mark.route) {
        if (!category_override.empty())
            mark.category = category_override;
        else if (w.hasType)
            mark.category = w.type;
    }
    if (w.color.present)
        mark.color = GraphicsColor(w.color.r / 255.0f, w.color.g / 255.0f, w.color.b / 255.0f, 1.0f);
    if (w.hasProximity) {
        // Clamped so the float conversion and the doubling below stay finite.
        const double p = std::clamp(w.proximity, -1e6, 1e6);
        mark.proximity_radius = float(p);
        if (p < 0) {
            mark.anchor_radius = float(-p);
            mark.proximity_radius = float(2 * -p + 1000);
        }
    }
    if (w.hasSym)
        mark.icon = CIconManager::to_file_name(w.sym);
}

// Applies the fields that routes and tracks share. Without a name, the number makes the name, e.g.
// "Route #" plus "3" gives "Route #3". The colour is set before the opacity, so an opacity alone
// changes only the alpha of the object's current colour.
void applyPath(const GPXPath &p, CSyncable &object, const char *numberPrefix, GraphicsColor &color, float &width,
               int32_t &style)
{
    if (p.hasName)
        object.name += p.name;
    else if (p.hasNumber)
        object.name = numberPrefix + p.number;
    object.description = p.description;
    object.category.clear();
    if (!category_override.empty())
        object.category = category_override;
    else if (p.hasType)
        object.category = p.type;
    const GPXLineStyle &s = p.style;
    if (s.color.present)
        color = GraphicsColor(s.color.r / 255.0f, s.color.g / 255.0f, s.color.b / 255.0f, 1.0f);
    if (s.hasOpacity)
        color = GraphicsColor(color.red(), color.green(), color.blue(), float(s.opacity));
    if (s.hasWidth)
        width = float(s.width);
    if (s.hasPattern)
        style = s.pattern;
}

// Leaves a category from the file or from the override as it is. Otherwise it copies the
// template's category and expands it with this object's creation time, so that time must already
// be set.
void defaultCategory(CSyncable &object, const CSyncable &templ)
{
    if (!object.category.empty())
        return;
    object.category = templ.category;
    ExpandDateAndTime(object.category, object.created_time);
}

} // namespace

// Merges the document in file order. An object whose src id matches an existing one of the same
// kind is restored and refilled in place; any other becomes a new object at the front of its list.
// Each object widens `bound` and is dispatched as added.
bool ImportGPXFile(const std::string &path, CBounds &bound, std::string &error)
{
    std::string bytes;
    GPXDocument doc;
    if (!readWholeFile(path, bytes, error) || !ReadGPX(bytes, doc, error))
        return false;
    // Frees the file's bytes before the objects are built; doc holds all that is still needed.
    bytes = std::string();

    IdMap<COverlayMark> markIds;
    IdMap<COverlayRoute> routeIds;
    IdMap<COverlayTrack> trackIds;
    CMarkManager &marks = g_mark_manager;
    CTrackManager &tracks = g_track_manager;
    int imported = 0;
    int cut = 0; // texts cut to what the files can hold
    for (const auto &[kind, index] : doc.order) {
        switch (kind) {
        case GPXDocument::Waypoint: {
            const GPXWaypoint &w = doc.waypoints[index];
            const uint64_t id = CSyncable::ParseObjectID(w.src);
            COverlayMark *mark = markIds.find(marks.marks, id);
            if (mark) {
                marks.CancelNavigationReplacing(*mark);
                mark->UndeleteSyncItem();
                mark->ClearData();
            } else {
                mark = new COverlayMark;
                mark->SetObjectID(id);
                marks.marks.insert(marks.marks.begin(), mark);
            }
            applyWaypoint(w, *mark);
            defaultCategory(*mark, marks.default_mark);
            cut += mark->cutOverlongTexts();
            mark->getLonLatBounds(bound);
            mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
            ++imported;
            break;
        }
        case GPXDocument::Route: {
            const GPXRoute &r = doc.routes[index];
            const uint64_t id = CSyncable::ParseObjectID(r.src);
            COverlayRoute *route = routeIds.find(marks.routes, id);
            if (route) {
                marks.CancelNavigationReplacing(*route);
                route->UndeleteSyncItem();
                route->ClearData();
            } else {
                route = new COverlayRoute;
                route->SetObjectID(id);
                marks.routes.insert(marks.routes.begin(), route);
            }
            applyPath(r, *route, "Route #", route->color, route->line_width, route->line_style);
            // Set only while this route's waypoints are made and added.
            COverlayMark::creating_route = true;
            for (const GPXWaypoint &w : r.points) {
                auto *wp = new COverlayMark;
                wp->setRoute(route);
                wp->name.clear();
                wp->icon = "None";
                applyWaypoint(w, *wp);
                route->addWaypoint(wp);
            }
            COverlayMark::creating_route = false;
            // A route takes the creation time of its first waypoint when that waypoint has one.
            if (!route->waypoints.empty() && route->waypoints.front()->created_time != 0)
                route->created_time = route->waypoints.front()->created_time;
            defaultCategory(*route, marks.default_route);
            cut += route->cutOverlongTexts();
            route->getLonLatBounds(bound);
            route->Dispatch(COverlayObject::ADDED_OR_MOVED);
            ++imported;
            break;
        }
        case GPXDocument::Track: {
            const GPXTrack &t = doc.tracks[index];
            const uint64_t id = CSyncable::ParseObjectID(t.src);
            COverlayTrack *track = trackIds.find(tracks, id);
            if (track) {
                track->UndeleteSyncItem();
                track->ClearData();
            } else {
                track = new COverlayTrack;
                track->SetObjectID(id);
                tracks.insert(tracks.begin(), track);
            }
            CLineAppearance &look = track->line_appearance;
            applyPath(t, *track, "Track #", look.color, look.width, look.style);
            for (const CTrackPoint &p : t.points)
                track->addPoint(p, false);
            if (const CTrackPoint *first = track->firstPoint(); first && first->time != 0)
                track->created_time = first->time;
            defaultCategory(*track, tracks.default_track);
            cut += track->cutOverlongTexts();
            const int n = track->getTotalPoints();
            // Compacts dense tracks. For example, 3600 points over 3600 seconds average 1 s per
            // point, which is below 5, so CompactData(2.0) runs. A track of 1000 points or fewer
            // is kept as read.
            if (n > 1000 && track->getElapsedTime() / n < 5)
                track->CompactData(2.0);
            track->getLonLatBounds(bound);
            track->Dispatch(COverlayObject::ADDED_OR_MOVED);
            ++imported;
            break;
        }
        }
    }
    // The marks are saved in their own statement, and the tracks form the first operand below, so
    // both managers save even when the other fails.
    const bool marksSaved = marks.SaveIfNeeded();
    const bool saved = tracks.SaveIfNeeded() && marksSaved;
    TellImportOutcome("GPX Import", cut, saved);
    // Set after the save and the outcome message, which both run even when nothing was imported.
    if (imported == 0)
        error = "the file holds no waypoint, route or track";
    return imported > 0;
}

bool ImportGPXFile(const std::string &path, CBounds &bound)
{
    std::string error;
    return ImportGPXFile(path, bound, error);
}

bool ImportGPXFile(const std::string &path)
{
    CBounds bound;
    return ImportGPXFile(path, bound);
}

bool ImportGPXFileIntoCategory(const std::string &path, const std::string &category)
{
    // Holds for exactly this one call; applyWaypoint and applyPath read it.
    category_override = category;
    const bool ok = ImportGPXFile(path);
    category_override.clear();
    return ok;
}
