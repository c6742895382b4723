// The mark manager's navigation: goto and follow-route, the per-fix update
// of the navigation record, the reactions to changed marks and routes, and
// the alarms checked on every fix.
#include "overlays/MarkManager.h"

#include "core/MessageBox.h"
#include "core/Units.h"
#include "input/UserNotificationManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>

namespace {

float squaredNormal(const CDataGotoMark &g)
{
    return g.leg_normal_east * g.leg_normal_east + g.leg_normal_north * g.leg_normal_north;
}

bool hasLeg(const CDataGotoMark &g) { return squaredNormal(g) > 0.9f; }

// A linear search of the route's waypoints. A null route, or an object that is not a
// ROUTE_WAYPOINT, gives false.
bool isWaypointOf(const COverlayObject &object, const COverlayRoute *route)
{
    if (!route || object.type() != COverlayObject::ROUTE_WAYPOINT)
        return false;
    for (const COverlayMark *w : route->waypoints)
        if (static_cast<const COverlayObject *>(w) == &object)
            return true;
    return false;
}

} // namespace

// ---- Starting and ending ----------------------------------------------------------------------

void CMarkManager::releaseNavigated(COverlayMark *mark, COverlayRoute *route)
{
    // The cross-track alert is withdrawn first. The navigation flags are cleared even on objects
    // being deleted; only their APPEARANCE notice is skipped.
    g_mark_manager.withdrawCrossTrackAlert();
    // An object on its way out is not announced again.
    if (mark) {
        mark->goto_target = 0;
        if (mark->lastAction() != COverlayObject::DELETED)
            mark->Dispatch(COverlayObject::APPEARANCE);
    }
    if (route) {
        route->following = 0;
        if (route->lastAction() != COverlayObject::DELETED)
            route->Dispatch(COverlayObject::APPEARANCE);
    }
}

void CMarkManager::publishGoto()
{
    // Nothing is built or sent while no datasource has listeners.
    if (Listener<CDataGotoMark>::pDatasource && Listener<CDataGotoMark>::pDatasource->hasListeners())
        Listener<CDataGotoMark>::Publish(goto_data);
}

void CMarkManager::SetGoto(COverlayMark *mark)
{
    // The previous navigation is cleared first. A null mark then publishes the cleared record.
    goto_data.CancelNavigation();
    if (!mark) {
        publishGoto();
        return;
    }
    goto_data.mark = mark;
    goto_data.mark_name = mark->name;
    mark->goto_target = 1;
    // The grid is centred on the target, so updateNavigation's position_x and position_y are
    // offsets from the mark.
    goto_data.grid.SetOrigin(mark->lat, mark->lon);
    publishGoto();
    mark->Dispatch(COverlayObject::APPEARANCE);
}

void CMarkManager::SetFollowRoute(COverlayRoute *route)
{
    // The cleared record is published here. goto_data.mark stays null until the next fix, when
    // FindNearestLeg chooses the leg to navigate.
    CancelNavigation();
    if (!route)
        return;
    goto_data.route = route;
    route->following = 1;
    route->Dispatch(COverlayObject::APPEARANCE);
}

void CMarkManager::CancelNavigation()
{
    goto_data.CancelNavigation();
    publishGoto();
}

bool CMarkManager::CancelNavigationReplacing(const COverlayObject &object)
{
    const CDataGotoMark &g = goto_data;
    std::string name;
    // Returns true only when the object is the goto mark, the followed route or one of its
    // waypoints. Navigation is then cancelled and the user told, in a box with a default OV_HWND
    // parent.
    if (g.mark && &object == static_cast<const COverlayObject *>(g.mark))
        name = g.mark->name;
    else if (g.route && (&object == static_cast<const COverlayObject *>(g.route) || isWaypointOf(object, g.route)))
        name = g.route->name;
    else
        return false;
    CancelNavigation();
    MessageBoxOK(OV_HWND(), "Navigation cancelled",
                 "Navigation to \"" + name + "\" was cancelled because an import replaced it.");
    return true;
}

bool COverlayMark::isNavigatingToMark() const { return g_mark_manager.goto_data.mark == this; }

// ---- Changes of marks and routes ----------------------------------------------------------------

void CMarkManager::OnUpdate(COverlayObject &object)
{
    CDataGotoMark &g = goto_data;
    const auto action = object.lastAction();
    const bool gone = action == COverlayObject::DELETED;
    if (g.mark && &object == static_cast<COverlayObject *>(g.mark)) {
        // A target that is deleted or only a tombstone ends navigation, unless it belonged to a
        // followed route that still exists. Then only the route's leg choice is reset.
        if (gone || g.mark->isDeleted()) {
            if (g.route && isWaypointOf(object, g.route) && !g.route->isDeleted()) {
                // A waypoint of the followed route went: the next fix finds
                // the nearest leg of what remains.
                g.route->ClearSegments();
                g.mark = nullptr;
                g.mark_after = nullptr;
                g.grid.metres_per_deg_lat = 0;
            } else {
                CancelNavigation();
            }
        } else if (action == COverlayObject::ADDED_OR_MOVED) {
            // The leg keeps its start and follows the moved mark.
            double lat = 0, lon = 0;
            const bool leg = hasLeg(g);
            // leg_start_x and leg_start_y are relative to the old origin, so they become latitude
            // and longitude before SetOrigin moves it. NavigateFrom then rebuilds the leg from
            // that start.
            if (leg)
                g.grid.xy_to_latlon(g.leg_start_x, g.leg_start_y, lat, lon);
            g.grid.SetOrigin(g.mark->lat, g.mark->lon);
            g.mark_name = g.mark->name;
            if (leg)
                g.NavigateFrom(lat, lon);
        }
    } else if (g.mark_after && &object == static_cast<const COverlayObject *>(g.mark_after) && gone) {
        g.mark_after = nullptr;
    }
    if (g.route && &object == static_cast<COverlayObject *>(g.route)) {
        if (gone || g.route->isDeleted()) {
            CancelNavigation();
        } else if (action == COverlayObject::ADDED_OR_MOVED) {
            // An edited or moved route gets its segments cleared and its target reset, so the next
            // fix chooses the leg afresh.
            g.route->ClearSegments();
            g.mark = nullptr;
            g.mark_after = nullptr;
            g.grid.metres_per_deg_lat = 0;
        }
    }
    if (gone && object.type() == COverlayObject::ROUTE_WAYPOINT) {
        // Legs may name the waypoint that goes.
        if (COverlayRoute *owner = static_cast<COverlayMark &>(object).route)
            owner->ClearSegments();
    }
    // Alerts shown for the deleted object are withdrawn. A route being drawn that goes also loses
    // its pending Done action.
    if (gone) {
        if (object.type() == COverlayObject::MARK || object.type() == COverlayObject::ROUTE_WAYPOINT)
            WithdrawAlert(static_cast<COverlayMark &>(object));
        else if (object.type() == COverlayObject::ROUTE)
            WithdrawAlert(static_cast<COverlayRoute &>(object));
        if (drawing_route == &object) {
            // The pending Done action names the route: it goes with it.
            doneButton().ClearDoneButtonCallback();
            drawing_route = nullptr;
        }
    }
    // Clearing everything ends navigation, drawing, track recording and fly-through. It also flags
    // both lists as changed and schedules an autosave.
    if (action == COverlayObject::ALL_CLEARED) {
        CancelNavigation();
        drawing_route = nullptr;
        marks_changed = true;
        routes_changed = true;
        m_autosave.afterEdit();
        if (CTrackManager::doRecordTrack)
            g_track_manager.stopTrackRecording();
        flyThrough().EndFlyThrough();
    }
    // Any notice about a mark, route or waypoint, whatever its action, makes the alarm index stale
    // and schedules an autosave. Only marks set marks_changed.
    switch (object.type()) {
    case COverlayObject::MARK:
        marks_changed = true;
        m_alarmIndexStale = true;
        m_autosave.afterEdit();
        break;
    case COverlayObject::ROUTE:
    case COverlayObject::ROUTE_WAYPOINT:
        routes_changed = true;
        m_alarmIndexStale = true;
        m_autosave.afterEdit();
        break;
    default:
        break;
    }
}

// ---- Every fix ----------------------------------------------------------------------------------

void CMarkManager::PositionListener::OnUpdate(CDataGPSPosition &position) { g_mark_manager.OnUpdate(position); }

void CMarkManager::OnUpdate(CDataGPSPosition &position)
{
    // Without a fix, neither navigation nor alarms are updated.
    if (position.fix_status == 0)
        return;
    // Nobody reads the record: no navigation work at all.
    if (Listener<CDataGotoMark>::pDatasource && Listener<CDataGotoMark>::pDatasource->hasListeners())
        updateNavigation(position);
    if (enable_alarm_notifications)
        checkAlarms(position);
    else if (m_alertsShown)
        withdrawAlarmAlerts(); // disarmed from outside with alerts up
}

void CMarkManager::withdrawAlarmAlerts()
{
    // WithdrawAlert returns at once for objects with no alert shown, so looping over every mark
    // and route is enough.
    for (COverlayMark *mark : marks)
        WithdrawAlert(*mark);
    for (COverlayRoute *route : routes)
        WithdrawAlert(*route);
    withdrawCrossTrackAlert();
    m_alertsShown = false;
}

void CMarkManager::updateNavigation(const CDataGPSPosition &position)
{
    CDataGotoMark &g = goto_data;
    if (COverlayRoute *route = g.route) {
        // Auto-reverse applies when heading for the last waypoint, within 20% of the leg length of
        // it, with neither bearing nor course at 999. Example: bearing 10, course 200. fmod gives
        // -190, fabs gives 190, folded to 170. That exceeds 135, so the route is reversed.
        if (auto_reverse && g.mark && !route->waypoints.empty() && g.mark == route->waypoints.back() &&
            g.distance < 0.2f * g.leg_length && g.bearing != 999 && position.gps_course != 999) {
            float difference = std::fabs(std::fmod(g.bearing - position.gps_course, 360.0f));
            if (difference > 180)
                difference = 360 - difference;
            if (difference > 135)
                route->ReverseWaypoints(); // its notice makes the search start afresh
        }
        COverlayMark *previous = nullptr, *next = nullptr;
        // When the nearest leg's end differs from the current target, the target switches and the
        // normal is zeroed. Without a previous waypoint, the leg is later taken from the position
        // instead.
        if (route->FindNearestLeg(position, previous, next, g.remaining_after, g.mark_after) && next != g.mark) {
            g.mark = next;
            g.mark_name = next->name;
            g.leg_normal_east = 0;
            g.leg_normal_north = 0;
            g.grid.SetOrigin(next->lat, next->lon);
            if (previous)
                g.NavigateFrom(previous->lat, previous->lon);
        }
        // Set only when the route has segments and the target is its first waypoint. The first
        // segment's direction is then copied.
        g.at_route_start = !route->segments.empty() && g.mark == route->waypoints.front();
        if (g.at_route_start) {
            g.first_leg_east = float(route->segments.front().dir_east);
            g.first_leg_north = float(route->segments.front().dir_north);
        }
    }
    // With no valid grid there is no target, and nothing is published.
    if (!g.grid.isValid())
        return;
    g.grid.latlon_to_xy(position.latitude, position.longitude, g.position_x, g.position_y);
    // At 5 or less, the flat distance is kept, while bearing, direction and cross-track keep their
    // values from earlier fixes.
    const double flat = std::hypot(g.position_x, g.position_y);
    g.distance = float(flat);
    if (flat > 5) {
        // Distance and bearing on the ellipsoid: one flat grid is not good
        // enough for a mark far away. The legs stay on the grid.
        double metres = 0, azimuth = 0, azimuthThere = 0;
        GeographicLib::Geodesic::WGS84().Inverse(position.latitude, position.longitude, g.grid.origin_lat,
                                                 g.grid.origin_lon, metres, azimuth, azimuthThere);
        g.distance = float(metres);
        // Inverse gives azimuths in (-180, 180]; for example -90 becomes 270. The east part is the
        // sine and the north part the cosine, so 90 gives east 1, north 0.
        if (azimuth < 0)
            azimuth += 360;
        g.bearing = float(azimuth);
        const double radians = azimuth * M_PI / 180;
        g.to_mark_east = float(std::sin(radians));
        g.to_mark_north = float(std::cos(radians));
        // With no leg yet, the leg starts from the current position.
        if (!hasLeg(g))
            g.NavigateFrom(position.latitude, position.longitude);
        // The position's offset from the target, projected onto the leg normal; its sign tells the
        // side.
        g.cross_track = float(g.position_x * g.leg_normal_east + g.position_y * g.leg_normal_north);
    }
    Listener<CDataGotoMark>::Publish(g);
}

// ---- Alarms -------------------------------------------------------------------------------------

void CMarkManager::WithdrawAlert(COverlayMark &mark)
{
    // The flag is cleared even when the system is not ready; the system notification is cancelled
    // only when isReady.
    if (!mark.alarm_shown)
        return;
    mark.alarm_shown = 0;
    if (isReady())
        CancelSystemNotification(mark.GetKey());
}

void CMarkManager::WithdrawAlert(COverlayRoute &route)
{
    if (!route.alarm_shown)
        return;
    route.alarm_shown = 0;
    if (isReady())
        CancelSystemNotification(route.GetKey());
}

void CMarkManager::withdrawCrossTrackAlert()
{
    if (!crosstrack_notification_sent)
        return;
    crosstrack_notification_sent = false;
    if (isReady())
        CancelSystemNotification(kCrossTrackAlertId);
}

void CMarkManager::rebuildAlarmIndex()
{
    m_alarmMarks.clear();
    m_alarmRoutes.clear();
    // Objects with an alert still shown are kept even after their alarm is switched off, so
    // checkAlarms can withdraw that alert.
    for (COverlayMark *mark : marks)
        if (mark->proximity_radius > 0 || mark->alarm_shown)
            m_alarmMarks.push_back(mark);
    for (COverlayRoute *route : routes)
        if (route->geofence_alarm || route->exclusion_alarm || route->alarm_shown)
            m_alarmRoutes.push_back(route);
    m_alarmIndexStale = false;
}

void CMarkManager::checkAlarms(const CDataGPSPosition &position)
{
    if (m_alarmIndexStale)
        rebuildAlarmIndex();
    CSimpleGrid local = position.grid;
    // The fix's grid is reused only when it is valid and centred on this exact position.
    if (!local.isValid() || local.origin_lat != position.latitude || local.origin_lon != position.longitude)
        local.SetOrigin(position.latitude, position.longitude);
    bool anyTakesPart = false;
    std::string distance;
    for (COverlayMark *mark : m_alarmMarks) {
        const bool takesPart = mark->proximity_radius > 0 && !mark->isDeleted();
        anyTakesPart = anyTakesPart || takesPart;
        const double d2 = takesPart ? local.distance_squared(mark->lat, mark->lon) : 0;
        const double r = mark->anchor_radius, R = mark->proximity_radius;
        // Fires between the anchor radius r and the proximity radius R. Example: r 0, R 100, d 50:
        // 0 ≤ 2500 < 10000, so "Proximity alarm". Example: r 50, R 200, d 30: 2500 ≤ 900 fails, so
        // the alert is withdrawn. The notification is shown again on each fix under the same key.
        if (takesPart && r * r <= d2 && d2 < R * R) {
            CUnits::Default->FormatDistance(float(std::sqrt(d2)), distance);
            ShowSystemNotification(mark->GetKey(), r == 0 ? "Proximity alarm" : "Anchor alarm",
                                   mark->name + " is " + distance + " away");
            mark->alarm_shown = 1;
            m_alertsShown = true;
        } else {
            // Outside, or no longer taking part (radius cleared): withdrawn.
            WithdrawAlert(*mark);
        }
    }
    for (COverlayRoute *route : m_alarmRoutes) {
        const bool takesPart = (route->geofence_alarm || route->exclusion_alarm) && !route->isDeleted();
        anyTakesPart = anyTakesPart || takesPart;
        // The exclusion test comes first. A route with both alarms and the position inside reports
        // exclusion; outside, it reports geofence.
        const bool inside = takesPart && route->pointIsEnclosed(position.latitude, position.longitude);
        if (takesPart && route->exclusion_alarm && inside) {
            ShowSystemNotification(route->GetKey(), "Exclusion Zone Alarm", "You are in " + route->name);
            route->alarm_shown = 1;
            m_alertsShown = true;
        } else if (takesPart && route->geofence_alarm && !inside) {
            ShowSystemNotification(route->GetKey(), "Geofence Alarm", "You are outside " + route->name);
            route->alarm_shown = 1;
            m_alertsShown = true;
        } else {
            WithdrawAlert(*route);
        }
    }
    if (cross_track_alarm > 0) {
        // Without a valid navigation grid, an existing cross-track alert is left as it is.
        if (goto_data.grid.isValid()) {
            const float off = std::fabs(goto_data.cross_track);
            if (off > cross_track_alarm) {
                CUnits::Default->FormatDistance(off, distance);
                ShowSystemNotification(kCrossTrackAlertId, "CrossTrack Alarm", "You are " + distance + " off course");
                crosstrack_notification_sent = true;
                m_alertsShown = true;
            } else {
                withdrawCrossTrackAlert();
            }
        }
    } else {
        withdrawCrossTrackAlert(); // the limit was switched off
    }
    // Once no mark or route takes part and cross-track is off, notifications are disabled. The
    // next fix then withdraws any alerts still up.
    if (!anyTakesPart && cross_track_alarm <= 0)
        enable_alarm_notifications = false;
}
