#pragma once
// CMarkManager (the one instance g_mark_manager): owns every free mark and
// every route, the default-mark and default-route templates (the single
// waypoint of the route template is the default-waypoint template), and the
// files "marks.ovtf" and "routes.ovtf" in the application data folder.
// It listens to every published overlay object and makes the file of a
// changed mark, route or waypoint due; SaveIfNeeded writes the due files
// through the atomic ".tmp" save, and while the program runs the autosave
// writes them in the background soon after each change. Deleted objects
// stay in the lists as tombstones until a save purges them.
// For every own-ship fix it updates the goto and follow-route navigation
// record (`goto_data`, published while anything subscribes to it) and checks
// the proximity, anchor, geofence, exclusion-zone and cross-track alarms,
// raising and withdrawing their alerts through the notification manager.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/OV_HWND.h"
#include "core/DataRecords.h"
#include "core/PersistantData.h"
#include "input/DataGotoMark.h"
#include "overlays/OverlayAutosave.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"

#include <functional>
#include <string>
#include <vector>

class CZentileView;

class CMarkManager : public Listener<COverlayObject>, public COverlayManager
{
public:
    CMarkManager();
    ~CMarkManager() override;

    // Reads both files; false when either did not read (a missing file
    // leaves its list empty). Neither file becomes due.
    bool LoadFromFile();
    // Writes the due files; true when every write made succeeded. A failed
    // write leaves its file due. A background save still on its way is
    // finished first: when this returns, the files on disk hold everything.
    bool SaveIfNeeded();
    // SaveIfNeeded, and tells the user of a file it could not write
    // (TellIfFileNotSaved).
    void SaveAndTell();
    // Writes the due files without waiting for the disk: each is serialised
    // now and handed to the file-writer thread. A write that fails makes its
    // file due again and is told, unless a later save holds the change.
    // Runs by itself soon after every change while the autosave is on.
    void SaveInBackground();
    // Runs the background saves and their retries.
    const COverlayAutosave &autosave() const { return m_autosave; }
    void ClearAll();

    void OnUpdate(COverlayObject &object) override;
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override;

    // Navigation. SetGoto and SetFollowRoute first end any navigation; at
    // most one mark carries `goto_target` and one route `following`.
    void SetGoto(COverlayMark *mark);
    void SetFollowRoute(COverlayRoute *route);
    // Ends navigation and publishes the idle record.
    void CancelNavigation();
    // An import is about to replace `object`: when it is navigated (the goto
    // mark, the followed route or one of its waypoints), navigation ends and
    // the user is told; true then.
    bool CancelNavigationReplacing(const COverlayObject &object);
    // One own-ship fix: the navigation update, then the alarms.
    void OnUpdate(CDataGPSPosition &position);
    // The alert of a mark or route, if shown, is withdrawn.
    static void WithdrawAlert(COverlayMark &mark);
    static void WithdrawAlert(COverlayRoute &route);
    // The notification id of the cross-track alarm.
    static constexpr int kCrossTrackAlertId = 1269130;

    // New objects and deletion.
    COverlayMark *CreateNewMark(CZentileView *view, double lat, double lon);
    void CreateRouteStartingAt(double lat, double lon, const std::string &name, CZentileView *view);
    // The same at a mark, which is consumed unless locked.
    void CreateRouteStartingAt(COverlayMark *mark, CZentileView *view);
    void CreateNewRoute(OV_HWND anchor);
    void DeleteMark(COverlayObject *mark);
    void DeleteRoute(COverlayRoute *route);
    COverlayMark *FindMark(const std::string &name) const;

    // Queries. Distances in metres on a grid centred on the point.
    COverlayRoute *FindRouteEndingAt(double lat, double lon, double maxSquaredDistance) const;
    COverlayRoute *FindRouteStartingAt(double lat, double lon, double maxSquaredDistance) const;
    void FindNearestVisibleMarks(double lat, double lon, int n, std::vector<COverlayMark *> &list) const;
    void FindNearestVisibleRoutes(double lat, double lon, int n, std::vector<COverlayRoute *> &list) const;
    // `pattern` in upper case.
    void ForEachMatchingMark(const char *pattern, const std::function<void(COverlayMark *)> &fn) const;
    void ForEachMatchingRoute(const char *pattern, const std::function<void(COverlayRoute *)> &fn) const;
    bool alreadyHave(const COverlayMark &mark) const;
    bool alreadyHave(const COverlayRoute &route) const;

    // Ends any route drawing, running its pending Done action.
    void InvokeDone();
    // The hint on route optimisation, shown once per installation.
    void ShowOptimizeRouteTip(OV_HWND anchor);

    // Names.
    std::string DefaultMarkName(const std::string &pattern) const;
    std::string DefaultRouteName() const;
    COverlayMark *defaultWaypoint() const;
    // Open the editors on the templates; on OK the file is due and saved at
    // once. Nothing happens until the editors are installed.
    void EditDefaultMark(OV_HWND anchor);
    void EditDefaultRoute(OV_HWND anchor);

    // The folder of the two files; the application data folder unless set.
    std::string folder;
    std::string marksPath() const;
    std::string routesPath() const;

    std::vector<COverlayMark *> marks;
    std::vector<COverlayRoute *> routes;
    CDataGotoMark goto_data;
    COverlayRoute *drawing_route = nullptr;
    size_t insert_position = 0;
    bool marks_changed = false;
    bool routes_changed = false;
    COverlayMark default_mark;
    COverlayRoute default_route;

    // Settings of the "CMarkManager" section.
    bool route_create_hint = false;
    bool route_hint = false;
    bool optimize_route_tip = false;
    int sync_mode = 0;
    bool auto_reverse = false;
    float horiz_speed = 1.3888888f;
    float ascent_sec_per_meter = 6.0f;
    float descent_sec_per_meter = 0.0f;
    float cross_track_alarm = 0.0f;
    static bool enable_alarm_notifications;
    bool crosstrack_notification_sent = false;

    static constexpr int kMarksMagic = int(0xCA2EAF82);
    static constexpr int kRoutesMagic = int(0xDA2EAF93);
    static constexpr double kPurgeAge = 1209600.0; // 14 days

    struct CMarksFile : CSerializable
    {
        bool Serialize(IOStream &stream) override;
    };
    struct CRoutesFile : CSerializable
    {
        bool Serialize(IOStream &stream) override;
    };
    struct Persistant;

    CMarksFile marks_file;
    CRoutesFile routes_file;

private:
    struct PositionListener : Listener<CDataGPSPosition>
    {
        void OnUpdate(CDataGPSPosition &position) override;
    };
    void updateNavigation(const CDataGPSPosition &position);
    void checkAlarms(const CDataGPSPosition &position);
    void rebuildAlarmIndex();
    // False before the manager is built and after it is destroyed.
    static bool isReady();
    void withdrawCrossTrackAlert();
    void withdrawAlarmAlerts();
    void publishGoto();
    static void releaseNavigated(COverlayMark *mark, COverlayRoute *route);

    PositionListener m_positionListener;
    // The marks and routes that may take part in the alarms (an alarm set or
    // an alert shown), in list order; rebuilt after any change of a mark or
    // route, so that a fix walks only these.
    std::vector<COverlayMark *> m_alarmMarks;
    std::vector<COverlayRoute *> m_alarmRoutes;
    bool m_alarmIndexStale = true;
    bool m_alertsShown = false;

    bool isHeld(const COverlayObject *object) const;
    // The purge before a save: what it drops, and the objects it keeps
    // (with `destroy`, the list becomes those and the rest is destroyed).
    bool purgeable(const COverlayMark *mark, double since) const;
    bool purgeable(const COverlayRoute *route, double since) const;
    template <class T> std::vector<T *> purge(std::vector<T *> &list, bool destroy) const;
    void purgeMarks();
    void purgeRoutes();
    template <class T> void announceLoaded(std::vector<T *> &list);
    bool loadOne(CSerializable &file, const std::string &path, int magic, const char *what);
    // Set while a background save serialises: the files are written
    // without what the purge drops, and the lists are left as they are.
    bool m_leaveLists = false;

    COverlayAutosave m_autosave{[this] { SaveInBackground(); }};
    // Saves made of each file: a background save that fails makes its file
    // due again only when no save came after it.
    unsigned m_marksSaves = 0;
    unsigned m_routesSaves = 0;

    // Files set aside this run, told to the user once.
    bool m_toldSetAside = false;
};
extern CMarkManager g_mark_manager;

// The numbered text: the last '#' of `pattern` replaced by n, or n appended.
std::string NumberedName(const std::string &pattern, int32_t n);
// Numbering by use over `names` (tombstones included): placeholders expanded
// for `time` (0: now), then the last '#' replaced by one more than the
// largest number that follows its prefix in any name.
std::string GetNameFromTemplate(const std::string &pattern, const std::vector<std::string> &names, double time);
// Names for many objects in turn from templates, the same as calling
// GetNameFromTemplate for each one over `names` and the names given before
// it, but with one pass over `names` for each distinct text that a template
// expands to, not one per object.
class CTemplateNamer
{
public:
    explicit CTemplateNamer(std::vector<std::string> names) : m_names(std::move(names)) {}
    // The next name from `pattern` for an object created at `time`; it then
    // counts as in use.
    std::string next(const std::string &pattern, double time);

private:
    std::vector<std::string> m_names;
    // The largest number in use after each prefix asked for so far.
    std::vector<std::pair<std::string, long>> m_largest;
};
template <class T> std::string GetNameFromTemplate(const std::string &pattern, const std::vector<T *> &list, double time)
{
    std::vector<std::string> names;
    names.reserve(list.size());
    for (const T *object : list)
        names.push_back(object->name);
    return GetNameFromTemplate(pattern, names, time);
}
