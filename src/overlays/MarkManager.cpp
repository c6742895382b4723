/*
 * Keeps the program's free marks and routes, with the default mark and default route that serve as
 * templates, and stores them as two files whose path rests on `folder`. Objects are created, found
 * and named here. A deletion leaves a tombstone in its list and dispatches it, so listeners learn
 * of it. A foreground save purges old, unheld tombstones and routes of fewer than two waypoints
 * before writing. A background save writes a purged copy and leaves the lists alone. Loading reads
 * each file and then announces every live object. The settings section reads the template defaults
 * into the manager, which is defined earlier in this file and so is built first.
 */
#include "overlays/MarkManager.h"

#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/SaveNotice.h"
#include "core/SimpleGrid.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/IconManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/SyncableList.h"
#include "overlays/TrackManager.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>

namespace {
Q_LOGGING_CATEGORY(lcMarks, "ov.overlays.marks")
} // namespace


// On by default; a declared cross-track alarm above zero forces it on again after the settings are
// read.
bool CMarkManager::enable_alarm_notifications = true;

// The manager's flag of its own construction: the templates made while the
// manager is being built copy nothing (static storage starts at false).
static bool s_managerReady = false;
// Reset before each file read and handed to the serialisation, which counts there the records it
// could not keep.
static int s_dropped = 0; // records dropped by the read in progress

CMarkManager g_mark_manager;

// ---- Settings -------------------------------------------------------------------------------

struct CMarkManager::Persistant : PersistantData
{
    // The icon manager's defaults, spelt out: its statics may not be built
    // yet while this one is.
    Persistant() : PersistantData("CMarkManager") {}
    std::string mark_icon = "Flag";
    std::string wp_icon = "Dot";
    GraphicsColor mark_color{1.0f, 0.0f, 0.0f, 1.0f};
    GraphicsColor wp_color{0.0f, 0.0f, 1.0f, 1.0f};
    // The installation id as an int so that it can be declared; it carries the current id before
    // the read so that a save writes it back unchanged.
    int installation = 0;

    void DeclareData() override
    {
        CMarkManager &m = g_mark_manager;
        Declare("route_create_hint", m.route_create_hint);
        Declare("route_hint", m.route_hint);
        Declare("optimize_route_tip", m.optimize_route_tip);
        Declare("default_mark_icon", mark_icon);
        Declare("default_wp_icon", wp_icon);
        Declare("default_mark_color2", mark_color);
        Declare("default_wp_color2", wp_color);
        // The templates are rebuilt only on a read, once the icon and colour settings above have
        // reached the members they copy from.
        if (!s_saving)
            applyTemplates();
        Declare("notifications", CMarkManager::enable_alarm_notifications);
        Declare("sync_mode", m.sync_mode);
        Declare("auto_reverse", m.auto_reverse);
        Declare("horiz_speed", m.horiz_speed);
        Declare("ascent_sec_per_meter", m.ascent_sec_per_meter);
        Declare("descent_sec_per_meter", m.descent_sec_per_meter);
        Declare("cross_track_alarm", m.cross_track_alarm);
        // The identity of this installation in every object id: 32 random
        // bits made once and kept.
        installation = int(CSyncable::installation_id);
        Declare("installation_id", installation);
        if (!s_saving) {
            // Zero means no id was ever stored, so a nonzero one is drawn and the section marked
            // modified to get it written.
            if (installation == 0) {
                do
                    installation = int(QRandomGenerator::system()->generate());
                while (installation == 0);
                modified = true;
            }
            CSyncable::installation_id = uint32_t(installation);
            if (m.cross_track_alarm > 0)
                CMarkManager::enable_alarm_notifications = true;
        }
    }

    // The first waypoint of the route template is created only once; later reads restyle the
    // manager's templates but leave that waypoint as it is.
    void applyTemplates()
    {
        CMarkManager &m = g_mark_manager;
        m.default_mark.name = "P#";
        m.default_mark.icon = mark_icon;
        m.default_mark.color = mark_color;
        m.default_route.name = "R#";
        m.default_route.color = wp_color;
        if (m.default_route.waypoints.empty()) {
            auto *waypoint = new COverlayMark;
            waypoint->name = "%RP#";
            waypoint->icon = wp_icon;
            waypoint->color = wp_color;
            m.default_route.addWaypoint(waypoint);
        }
        CIconManager::initMap();
    }
};
// Defined after g_mark_manager in the same file, so it is initialised after the manager and its
// DeclareData can reach the manager's members.
static CMarkManager::Persistant s_persistant;

// ---- Construction ---------------------------------------------------------------------------

CMarkManager::CMarkManager()
{
    // Installed before anything else so the goto record can report released objects back to the
    // manager; the record then starts idle.
    CDataGotoMark::released = &CMarkManager::releaseNavigated;
    goto_data.CancelNavigation();
    s_managerReady = true;
}

CMarkManager::~CMarkManager()
{
    // Nothing is told any more: the listeners and the notification manager
    // may be gone already.
    DetachListener();
    m_positionListener.DetachListener();
    // Cleared before ClearAll, so defaultWaypoint returns null while the objects are destroyed.
    s_managerReady = false;
    CDataGotoMark::released = nullptr;
    ClearAll();
}

bool CMarkManager::isReady() { return s_managerReady; }

COverlayMark *CMarkManager::defaultWaypoint() const
{
    if (!s_managerReady || default_route.waypoints.empty())
        return nullptr;
    return default_route.waypoints.front();
}

// Example: with an empty `folder` the marks file lies in the application directory; otherwise it
// lies directly in `folder`.
std::string CMarkManager::marksPath() const { return (folder.empty() ? getAppDirectory() : folder) + "/marks.ovtf"; }
std::string CMarkManager::routesPath() const { return (folder.empty() ? getAppDirectory() : folder) + "/routes.ovtf"; }

void CMarkManager::ClearAll()
{
    // The objects go: navigation ends without touching them.
    withdrawCrossTrackAlert();
    // The pointers are nulled first so that CancelNavigation does not reach objects about to be
    // deleted.
    goto_data.mark = nullptr;
    goto_data.route = nullptr;
    goto_data.CancelNavigation();
    m_alarmMarks.clear();
    m_alarmRoutes.clear();
    m_alarmIndexStale = true;
    // The pending Done action is dropped, not run: it would finish a route that is about to be
    // deleted.
    if (drawing_route)
        doneButton().ClearDoneButtonCallback();
    drawing_route = nullptr;
    std::vector<COverlayMark *> oldMarks;
    // Swapped out before deleting, so anything reached from a destructor sees empty lists rather
    // than half-deleted ones.
    oldMarks.swap(marks);
    for (COverlayMark *mark : oldMarks)
        delete mark;
    std::vector<COverlayRoute *> oldRoutes;
    oldRoutes.swap(routes);
    for (COverlayRoute *route : oldRoutes)
        delete route;
}

// ---- Notices --------------------------------------------------------------------------------

void CMarkManager::forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn)
{
    for (COverlayMark *mark : marks)
        if (mark->visible)
            fn(*mark);
    // A visible route passes each of its waypoints, whatever their own flag, and then the route
    // itself.
    for (COverlayRoute *route : routes) {
        if (!route->isVisible())
            continue;
        for (COverlayMark *waypoint : route->waypoints)
            fn(*waypoint);
        fn(*route);
    }
}

// ---- Files ----------------------------------------------------------------------------------

// A save in the background writes what the purge would keep and leaves the
// lists alone: the objects it would destroy may still be on show (a route of
// one waypoint, a tombstone in the overlay list); the next save of the
// program's own purges them.
bool CMarkManager::CMarksFile::Serialize(IOStream &stream)
{
    CMarkManager &m = g_mark_manager;
    Section section(stream);
    // While m_leaveLists is set, the purge runs without destroying anything and only the kept copy
    // is written; the default mark follows the list in the same section.
    if (stream.isWriting() && m.m_leaveLists) {
        std::vector<COverlayMark *> kept = m.purge(m.marks, false);
        return CSerializableDeclareStatic(section, kept, &s_dropped) && m.default_mark.Serialize(stream);
    }
    return CSerializableDeclareStatic(section, m.marks, &s_dropped) && m.default_mark.Serialize(stream);
}

bool CMarkManager::CRoutesFile::Serialize(IOStream &stream)
{
    CMarkManager &m = g_mark_manager;
    Section section(stream);
    if (stream.isWriting() && m.m_leaveLists) {
        std::vector<COverlayRoute *> kept = m.purge(m.routes, false);
        return CSerializableDeclareStatic(section, kept, &s_dropped) && m.default_route.Serialize(stream);
    }
    return CSerializableDeclareStatic(section, m.routes, &s_dropped) && m.default_route.Serialize(stream);
}

template <class T> void CMarkManager::announceLoaded(std::vector<T *> &list)
{
    // Detached while the loaded objects are dispatched, so that the manager's own handler, which
    // makes a file due, is not run for each of them.
    DetachListener();
    for (T *object : list)
        if (!object->isDeleted())
            object->Dispatch(COverlayObject::ADDED_OR_MOVED);
    m_node.attach(pDatasource, &Listener::m_func, static_cast<Listener<COverlayObject> *>(this), 0);
}

bool CMarkManager::loadOne(CSerializable &file, const std::string &path, int magic, const char *what)
{
    // `aside` comes back non-empty when the reader kept a damaged file under another name; the
    // first such file in a LoadFromFile is told to the user.
    s_dropped = 0;
    std::string aside;
    const bool ok = ReadOverlayFile(file, path, magic, s_dropped, aside);
    if (!aside.empty()) {
        qCWarning(lcMarks) << "Damaged" << what << "file kept as" << aside.c_str();
        if (!m_toldSetAside) {
            m_toldSetAside = true;
            MessageBoxOK(OV_HWND(), "Problem",
                         std::string("Some of your ") + what +
                             " could not be read. The damaged file was kept as " + aside + ".");
        }
    }
    return ok;
}

bool CMarkManager::LoadFromFile()
{
    m_toldSetAside = false; // one message for the two files
    const bool marksOk = loadOne(marks_file, marksPath(), kMarksMagic, "marks");
    // Each list is announced right after its own file, so marks are live before the routes are
    // read.
    announceLoaded(marks);
    const bool routesOk = loadOne(routes_file, routesPath(), kRoutesMagic, "routes");
    announceLoaded(routes);
    // Both flags are cleared even after a failed read; a file that did not load is written again
    // only after an edit.
    marks_changed = false;
    routes_changed = false;
    m_alarmIndexStale = true;
    return routesOk && marksOk;
}

bool CMarkManager::isHeld(const COverlayObject *object) const
{
    // Objects still referenced by drawing, navigation, a waypoint just made on mouse-down or the
    // overlay tool's selection are never purged.
    if (object == drawing_route || object == goto_data.mark || object == goto_data.route ||
        object == goto_data.mark_after)
        return true;
    if (object == COverlayRoute::WP_created_on_MouseDown)
        return true;
    return COverlayTool::the_tool && COverlayTool::GetSelectedObject() == object;
}

bool CMarkManager::purgeable(const COverlayMark *mark, double since) const
{
    // A change that may still need to sync keeps the tombstone. Example: with kPurgeAge of 14
    // days, a syncable mark deleted three days ago stays; one marked do_not_sync goes as soon as
    // nothing holds it.
    const bool awaitsSync = !mark->do_not_sync && mark->modified_time > since;
    return mark->isDeleted() && !awaitsSync && !isHeld(mark);
}

bool CMarkManager::purgeable(const COverlayRoute *route, double since) const
{
    const bool awaitsSync = !route->do_not_sync && route->modified_time > since;
    bool held = isHeld(route);
    // A route is held when it or any one of its waypoints is held, since purging it deletes its
    // waypoints too.
    for (const COverlayMark *waypoint : route->waypoints)
        held = held || isHeld(waypoint);
    // Besides tombstones, a route with fewer than two waypoints is purged once nothing holds it
    // and no sync is due.
    return (route->isDeleted() || route->waypoints.size() < 2) && !awaitsSync && !held;
}

template <class T> std::vector<T *> CMarkManager::purge(std::vector<T *> &list, bool destroy) const
{
    // The cut-off is set once, so every object of one purge is judged against the same moment;
    // list order is kept in both parts.
    const double since = CHeartbeat::Timestamp() - kPurgeAge;
    std::vector<T *> keep;
    std::vector<T *> gone;
    for (T *object : list)
        (purgeable(object, since) ? gone : keep).push_back(object);
    if (destroy) {
        list.swap(keep);
        for (T *object : gone)
            delete object;
    }
    return keep;
}

void CMarkManager::purgeMarks() { purge(marks, true); }

void CMarkManager::purgeRoutes() { purge(routes, true); }

namespace {

// The last guard before writing: a text that the file cannot hold would
// fail every later save, so it is cut, and the user told.
template <class T> void cutBeforeSaving(std::vector<T *> &list, CSyncable &templ)
{
    // The template's texts are counted as well, since it is written into the same file.
    int cut = templ.cutOverlongTexts();
    for (T *object : list)
        cut += object->cutOverlongTexts();
    if (cut > 0)
        qCWarning(lcMarks) << cut << "texts cut to what the file can hold";
    TellTextsCutForSaving(cut);
}

} // namespace


bool CMarkManager::SaveIfNeeded()
{
    // A background save on its way is waited for: its file is then whole on
    // disk. One that failed leaves its file due, and it is written here.
    if (!marks_changed && !CSerializable::FinishBackgroundSaves(marksPath()))
        marks_changed = true;
    if (!routes_changed && !CSerializable::FinishBackgroundSaves(routesPath()))
        routes_changed = true;
    bool ok = true;
    if (marks_changed) {
        // Purging destroys the tombstones first, so the file holds only kept objects.
        purgeMarks();
        cutBeforeSaving(marks, default_mark);
        // The count lets a background save that fails later see that this newer save already holds
        // its change.
        ++m_marksSaves;
        const bool written = marks_file.WriteFile(marksPath(), OV_HWND(), kMarksMagic);
        // A failed write leaves the file due, so the change is not lost at exit.
        marks_changed = !written;
        if (written)
            m_autosave.succeeded(marksPath());
        ok = written;
    }
    if (routes_changed) {
        purgeRoutes();
        cutBeforeSaving(routes, default_route);
        ++m_routesSaves;
        const bool written = routes_file.WriteFile(routesPath(), OV_HWND(), kRoutesMagic);
        routes_changed = !written;
        if (written)
            m_autosave.succeeded(routesPath());
        // True only when every write attempted succeeded; with nothing due, it stays true.
        ok = ok && written;
    }
    return ok;
}

void CMarkManager::SaveAndTell()
{
    SaveIfNeeded();
    // The flag still set after SaveIfNeeded marks a file that could not be written.
    TellIfFileNotSaved(marksPath(), !marks_changed);
    TellIfFileNotSaved(routesPath(), !routes_changed);
}

void CMarkManager::SaveInBackground()
{
    // Set only around the two serialisations, so that Serialize takes the non-destroying purge
    // path; the lists and their tombstones stay untouched.
    m_leaveLists = true;
    if (marks_changed) {
        cutBeforeSaving(marks, default_mark);
        SaveOverlayFileInBackground(marks_file, marksPath(), kMarksMagic, m_marksSaves, marks_changed, m_autosave);
    }
    if (routes_changed) {
        cutBeforeSaving(routes, default_route);
        SaveOverlayFileInBackground(routes_file, routesPath(), kRoutesMagic, m_routesSaves, routes_changed, m_autosave);
    }
    m_leaveLists = false;
}

// ---- New objects, deletion, lookup -------------------------------------------------------------

void CMarkManager::InvokeDone() { doneButton().InvokeDoneButtonCallback(); }

COverlayMark *CMarkManager::CreateNewMark(CZentileView *view, double lat, double lon)
{
    // Any route being drawn is finished before the new mark exists, so the mark is never taken
    // into that route.
    InvokeDone();
    // Copies the default mark, so the new mark starts with its name pattern, icon and colour.
    auto *mark = new COverlayMark(default_mark);
    mark->lat = lat;
    mark->lon = lon;
    marks.push_back(mark);
    if (view)
        mark->onTap(view, FPoint{0, 0}, DblPoint{lon, lat});
    else
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
    marks_changed = true;
    m_autosave.afterEdit();
    return mark;
}

namespace {

void showRouteHint(OV_HWND anchor)
{
    CMarkManager &m = g_mark_manager;
    // Shown once; the flag is stored and all settings saved at once, so the hint does not return
    // after a crash.
    if (m.route_create_hint)
        return;
    MessageBoxHint(anchor, "Tap to add a series of waypoints. Tap \"Done\" to finish.");
    m.route_create_hint = true;
    if (PersistantData *p = PersistantData::find_persistor("CMarkManager:route_create_hint"))
        p->modified = true;
    PersistantData::SaveAll();
}

} // namespace

void CMarkManager::CreateNewRoute(OV_HWND anchor)
{
    auto *route = new COverlayRoute;
    route->name = DefaultRouteName();
    route->category = default_route.category;
    ExpandDateAndTime(route->category, 0);
    // Listed before the dispatch, so handlers see it among the routes; it starts with no waypoints
    // and its first tap adds one at position 0.
    routes.push_back(route);
    drawing_route = route;
    insert_position = 0;
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    doneButton().SetDoneButtonCallback([route] { COverlayRoute::onDoneButton(route); });
    drawing_route = route; // setting the action ended any earlier drawing
    insert_position = route->waypoints.size();
    showRouteHint(anchor);
}

void CMarkManager::CreateRouteStartingAt(double lat, double lon, const std::string &name, CZentileView *view)
{
    auto *first = new COverlayMark;
    first->lat = lat;
    first->lon = lon;
    first->name = name;
    // Without the waypoint template (manager not ready or template empty) nothing is created and
    // the earlier drawing continues.
    const COverlayMark *waypointTemplate = defaultWaypoint();
    if (!waypointTemplate) {
        delete first;
        return;
    }
    first->SetIcon(waypointTemplate->icon, waypointTemplate->color);
    // Ends any earlier drawing before the new route becomes drawing_route.
    doneButton().InvokeDoneButtonCallback();
    auto *route = new COverlayRoute;
    routes.push_back(route);
    route->addWaypoint(first);
    drawing_route = route;
    insert_position = route->waypoints.size();
    // The route is named before the waypoint's default name, because that name substitutes the
    // route name for %R.
    route->name = DefaultRouteName();
    route->category = default_route.category;
    ExpandDateAndTime(route->category, 0);
    const std::string &pattern = default_mark.name;
    // Example: a pattern "P#" gives prefix "P"; a name "P12" or "" takes the waypoint default,
    // e.g. "R3P1" from "%RP#" with route "R3", while "Dock" is kept. A pattern without '#' is its
    // own prefix.
    const std::string prefix = pattern.substr(0, pattern.rfind('#'));
    if (name.empty() || string_starts_with(name, prefix.c_str()))
        route->setDefaultWPnameAndIcon(first);
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    if (view)
        first->onTap(view, FPoint{0, 0}, DblPoint{lon, lat});
    doneButton().SetDoneButtonCallback([route] { COverlayRoute::onDoneButton(route); });
    drawing_route = route;
    insert_position = route->waypoints.size();
    if (view)
        showRouteHint(view->anchor());
}

void CMarkManager::CreateRouteStartingAt(COverlayMark *mark, CZentileView *view)
{
    if (!mark)
        return;
    // The mark's position and name are copied first; only then may it be deleted.
    CreateRouteStartingAt(mark->lat, mark->lon, mark->name, view);
    if (!mark->locked)
        DeleteMark(mark);
}

void CMarkManager::DeleteMark(COverlayObject *object)
{
    auto *mark = dynamic_cast<COverlayMark *>(object);
    if (!mark)
        return;
    // A waypoint is removed by its route rather than tombstoned here.
    if (COverlayRoute *route = mark->route) {
        route->DeleteWaypoint(mark);
        return;
    }
    // The alert goes before the data is cleared; the object stays listed as a tombstone until a
    // save purges it, and the dispatch lets listeners, the manager included, see the deletion.
    WithdrawAlert(*mark);
    mark->DeleteSyncItem();
    mark->ClearData();
    mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void CMarkManager::DeleteRoute(COverlayRoute *route)
{
    if (!route)
        return;
    WithdrawAlert(*route);
    route->DeleteSyncItem();
    route->ClearData();
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

COverlayMark *CMarkManager::FindMark(const std::string &name) const
{
    // Tombstones are skipped; with duplicate names, the first in list order wins.
    for (COverlayMark *mark : marks)
        if (!mark->isDeleted() && mark->name == name)
            return mark;
    return nullptr;
}

namespace {

// The visible route whose first (`atStart`) or last waypoint lies nearest the
// position, closer than the square root of `maxSquaredDistance` metres.
COverlayRoute *routeWithEndNear(const std::vector<COverlayRoute *> &routes, double lat, double lon,
                                double maxSquaredDistance, bool atStart)
{
    CSimpleGrid grid;
    grid.SetOrigin(lat, lon);
    COverlayRoute *best = nullptr;
    // Only a distance strictly below the limit counts, and ties keep the earlier route. Example: a
    // limit of 400 accepts ends within 20 m.
    double smallest = maxSquaredDistance;
    for (COverlayRoute *route : routes) {
        if (route->waypoints.empty() || !route->isVisible())
            continue;
        const COverlayMark *end = atStart ? route->waypoints.front() : route->waypoints.back();
        const double d = grid.distance_squared(end->lat, end->lon);
        if (d < smallest) {
            smallest = d;
            best = route;
        }
    }
    return best;
}

} // namespace

COverlayRoute *CMarkManager::FindRouteEndingAt(double lat, double lon, double maxSquaredDistance) const
{
    return routeWithEndNear(routes, lat, lon, maxSquaredDistance, false);
}

COverlayRoute *CMarkManager::FindRouteStartingAt(double lat, double lon, double maxSquaredDistance) const
{
    return routeWithEndNear(routes, lat, lon, maxSquaredDistance, true);
}

namespace {

// The n (at least one) nearest of the candidates offered in list order,
// nearest first, equal distances in the order offered. Keeps only the n best
// in a max-heap, so a query over many objects costs no sort of them all.
template <class T> class NearestN
{
public:
    // A count below one is taken as one; the reservation is capped so a huge n does not allocate
    // ahead.
    explicit NearestN(int n) : m_n(size_t(std::max(n, 1))) { m_heap.reserve(std::min<size_t>(m_n, 4096)); }

    void offer(double distance, T *object)
    {
        // `before` as the heap order puts the farthest, or latest-offered among equals, at the
        // front, so that entry is the one replaced.
        const Entry entry{distance, m_offered++, object};
        if (m_heap.size() < m_n) {
            m_heap.push_back(entry);
            std::push_heap(m_heap.begin(), m_heap.end(), before);
        } else if (before(entry, m_heap.front())) {
            std::pop_heap(m_heap.begin(), m_heap.end(), before);
            m_heap.back() = entry;
            std::push_heap(m_heap.begin(), m_heap.end(), before);
        }
    }
    void appendTo(std::vector<T *> &list)
    {
        // Sorting leaves the vector no longer a heap, so this is called once, after the last
        // offer.
        std::sort_heap(m_heap.begin(), m_heap.end(), before);
        for (const Entry &e : m_heap)
            list.push_back(e.object);
    }

private:
    struct Entry
    {
        double distance;
        size_t order;
        T *object;
    };
    // Nearer first; among equal distances (or ones that do not compare) the
    // one offered first.
    static bool before(const Entry &a, const Entry &b)
    {
        if (a.distance < b.distance)
            return true;
        if (b.distance < a.distance)
            return false;
        return a.order < b.order;
    }

    size_t m_n;
    size_t m_offered = 0;
    std::vector<Entry> m_heap;
};

} // namespace

void CMarkManager::FindNearestVisibleMarks(double lat, double lon, int n, std::vector<COverlayMark *> &list) const
{
    list.clear();
    CSimpleGrid grid;
    grid.SetOrigin(lat, lon);
    NearestN<COverlayMark> nearest(n);
    for (COverlayMark *mark : marks)
        if (mark->isVisible())
            nearest.offer(grid.distance_squared(mark->lat, mark->lon), mark);
    nearest.appendTo(list);
}

void CMarkManager::FindNearestVisibleRoutes(double lat, double lon, int n, std::vector<COverlayRoute *> &list) const
{
    list.clear();
    CSimpleGrid grid;
    grid.SetOrigin(lat, lon);
    NearestN<COverlayRoute> nearest(n);
    for (COverlayRoute *route : routes) {
        if (!route->isVisible())
            continue;
        // A route is as near as its nearest waypoint; one with no waypoints is offered at 1e10.
        double d = 1e10;
        for (const COverlayMark *w : route->waypoints)
            d = std::min(d, grid.distance_squared(w->lat, w->lon));
        nearest.offer(d, route);
    }
    nearest.appendTo(list);
}

void CMarkManager::ForEachMatchingMark(const char *pattern, const std::function<void(COverlayMark *)> &fn) const
{
    for (COverlayMark *mark : marks)
        if (mark->matches_search(pattern))
            fn(mark);
}

void CMarkManager::ForEachMatchingRoute(const char *pattern, const std::function<void(COverlayRoute *)> &fn) const
{
    for (COverlayRoute *route : routes)
        if (route->matches_search(pattern))
            fn(route);
}

bool CMarkManager::alreadyHave(const COverlayMark &mark) const
{
    // Every listed mark is compared, tombstones included.
    return std::any_of(marks.begin(), marks.end(), [&](const COverlayMark *m) { return mark.sameData(*m); });
}

bool CMarkManager::alreadyHave(const COverlayRoute &route) const
{
    return std::any_of(routes.begin(), routes.end(), [&](const COverlayRoute *r) { return route.sameData(*r); });
}

// ---- Names ----------------------------------------------------------------------------------

std::string NumberedName(const std::string &pattern, int32_t n)
{
    const std::string number = std::to_string(n);
    // Example: "R#" with 3 gives "R3", "A#B#" gives "A#B3", and "WP" gives "WP3".
    const auto hash = pattern.rfind('#');
    if (hash == std::string::npos)
        return pattern + number;
    return pattern.substr(0, hash) + number + pattern.substr(hash + 1);
}

namespace {

// The number that follows `prefix` in `name` when it starts with it (0 for
// none); -1 when it does not start with it.
long numberAfter(const std::string &name, const std::string &prefix)
{
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    // strtol reads 0 when no digits follow. Example with prefix "P": "P12" gives 12, "Px" gives 0,
    // "Q1" gives -1.
    return std::strtol(name.c_str() + prefix.size(), nullptr, 10);
}

long largestAfter(const std::vector<std::string> &names, const std::string &prefix)
{
    // Starting at 0 makes the first number given out 1 when no name matches.
    long largest = 0;
    for (const std::string &name : names)
        largest = std::max(largest, numberAfter(name, prefix));
    return largest;
}

} // namespace

std::string GetNameFromTemplate(const std::string &pattern, const std::vector<std::string> &names, double time)
{
    std::string text = pattern;
    ExpandDateAndTime(text, time);
    const auto hash = text.rfind('#');
    if (hash == std::string::npos)
        return text;
    const std::string prefix = text.substr(0, hash);
    // Example: names "P1", "P7" and "Q9" with pattern "P#" give "P8".
    return prefix + std::to_string(largestAfter(names, prefix) + 1) + text.substr(hash + 1);
}

std::string CTemplateNamer::next(const std::string &pattern, double time)
{
    std::string text = pattern;
    ExpandDateAndTime(text, time);
    const auto hash = text.rfind('#');
    if (hash != std::string::npos) {
        const std::string prefix = text.substr(0, hash);
        // The largest number after a prefix is scanned from m_names only the first time that
        // prefix is asked for.
        auto known = std::find_if(m_largest.begin(), m_largest.end(), [&](const auto &p) { return p.first == prefix; });
        if (known == m_largest.end()) {
            m_largest.emplace_back(prefix, largestAfter(m_names, prefix));
            known = m_largest.end() - 1;
        }
        text = prefix + std::to_string(known->second + 1) + text.substr(hash + 1);
    }
    // The new name raises every cached prefix it extends, and is recorded for prefixes asked for
    // later.
    for (auto &[prefix, largest] : m_largest)
        largest = std::max(largest, numberAfter(text, prefix));
    m_names.push_back(text);
    return text;
}

std::string CMarkManager::DefaultMarkName(const std::string &pattern) const
{
    // The template overload collects the names of all marks, tombstones included, so a deleted
    // mark's number is not reused.
    return GetNameFromTemplate(pattern, marks, 0);
}

std::string CMarkManager::DefaultRouteName() const { return GetNameFromTemplate(default_route.name, routes, 0); }

void CMarkManager::EditDefaultMark(OV_HWND anchor)
{
    overlayEditors().EditMarkProperties(&default_mark, anchor, true, [this](int code) {
        // Only code 0 stores the template, and SaveAndTell writes it at once.
        if (code != 0)
            return;
        marks_changed = true;
        SaveAndTell();
    });
}

void CMarkManager::EditDefaultRoute(OV_HWND anchor)
{
    overlayEditors().EditRouteProperties(&default_route, anchor, true, [this](int code) {
        if (code != 0)
            return;
        routes_changed = true;
        SaveAndTell();
    });
}

void COverlayRoute::setDefaultWPnameAndIcon(COverlayMark *waypoint)
{
    const COverlayMark *t = g_mark_manager.defaultWaypoint();
    if (!t || !waypoint)
        return;
    std::string pattern = t->name;
    // Only the first "%R" takes the route name; the number is the current waypoint count, so a
    // waypoint just appended gets its 1-based position.
    const auto r = pattern.find("%R");
    if (r != std::string::npos)
        pattern.replace(r, 2, name);
    waypoint->name = NumberedName(pattern, int32_t(waypoints.size()));
    waypoint->SetIcon(t->icon, t->color);
}

void COverlayRoute::SetAllWaypointsLike(const COverlayMark &templateMark)
{
    // On the route template only the name pattern is stored in its waypoint and icons are set; the
    // routes file becomes due, but nothing is dispatched or renumbered.
    if (this == &g_mark_manager.default_route) {
        if (COverlayMark *t = g_mark_manager.defaultWaypoint())
            t->name = templateMark.name;
        for (COverlayMark *waypoint : waypoints)
            waypoint->SetIcon(templateMark.icon, templateMark.color);
        g_mark_manager.routes_changed = true;
        return;
    }
    for (COverlayMark *waypoint : waypoints)
        waypoint->SetIcon(templateMark.icon, templateMark.color);
    // An empty name leaves the waypoint names alone; otherwise they are renumbered 1, 2, … in
    // route order.
    if (!templateMark.name.empty()) {
        std::string pattern = templateMark.name;
        const auto r = pattern.find("%R");
        if (r != std::string::npos)
            pattern.replace(r, 2, name);
        for (size_t i = 0; i < waypoints.size(); ++i)
            waypoints[i]->name = NumberedName(pattern, int32_t(i + 1));
    }
    Dispatch(APPEARANCE);
}

void COverlayRoute::SetNameFromEndWaypoints()
{
    // Example: waypoints "Dock" … "Buoy" give "Dock to Buoy"; a route of one waypoint keeps its
    // name.
    if (waypoints.size() > 1)
        name = waypoints.front()->name + " to " + waypoints.back()->name;
}
