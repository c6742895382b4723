/*
 * Keeps the AIS targets keyed by MMSI and turns each decoded message into target state.
 * OnUpdate(VDM) fills the record according to the message type, then completes its motion with
 * OnUpdatedPosition. It then runs detect_collision against the own ship's grid and velocity, which
 * OnUpdate(CDataGPSPosition) keeps current, and dispatches ADDED_OR_MOVED. Between reports,
 * recomputeAll repeats the check on dead-reckoned positions, while OnHeartbeat marks targets
 * silent for over 366 s as lost and removes them after 600 s. Alerts are posted and cancelled
 * under the target's MMSI, and alarm_raised is only ever reset in clearAlarm.
 */
#include "input/AISTargetManager.h"

#include "core/AppShell.h"
#include "core/Units.h"
#include "core/XMLParse.h"
#include "core/formatMessage.h"
#include "core/utils.h"
#include "input/AlertMarks.h"
#include "input/UserNotificationManager.h"

#include <QLoggingCategory>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcAis, "ov.ais")

CAISTargetManager the_CAISTargetManager;
CAISTargetManager::Persistant CAISTargetManager::persistor;
CAISTarget *CAISTarget::selected_target = nullptr;

// Defaults until the persisted section is loaded: CPA limits in metres and the time limit in
// seconds, as detect_collision compares them.
float CAISTargetManager::cpa_alarm_distance = 300;
float CAISTargetManager::cpa_classB_distance = 100;
float CAISTargetManager::cpa_alarm_time = 1200;
float CAISTargetManager::cpa_min_closing_velocity_knots = 1;
bool CAISTargetManager::alarm_beep = true;
bool CAISTargetManager::show_ais_range_ring = false;
bool CAISTargetManager::enable_settings = false;

// Binds each static setting to a key of the CAISTargetManager section; a change persists once
// persistor.modified is set and SaveAll runs.
void CAISTargetManager::Persistant::DeclareData()
{
    Declare("alarm_distance", cpa_alarm_distance);
    Declare("cpa_classB_distance", cpa_classB_distance);
    Declare("alarm_time", cpa_alarm_time);
    Declare("min_closing_velocity_knots", cpa_min_closing_velocity_knots);
    Declare("alarm_beep", alarm_beep);
    Declare("show_ais_range_ring", show_ais_range_ring);
    Declare("enable_settings", enable_settings);
}

namespace {

// Converts 0..255 channels to the 0..1 floats of GraphicsColor, fully opaque.
GraphicsColor rgb(int r, int g, int b) { return GraphicsColor(r / 255.f, g / 255.f, b / 255.f, 1); }

struct StatusRow
{
    int r, g, b;
    const char *text;
};
// Navigation status 0..8; a higher status uses row 0.
const StatusRow kStatus[] = {
    {0, 220, 0, "Under way using engine"},     {128, 128, 128, "At anchor"},
    {200, 50, 200, "NOT UNDER COMMAND"},        {200, 50, 200, "RESTRICTED MANOEVRABILITY"},
    {200, 50, 200, "CONSTRAINED BY DRAFT"},     {128, 128, 128, "Moored"},
    {200, 50, 200, "AGROUND"},                  {200, 50, 200, "FISHING"},
    {0, 148, 234, "Under way sailing"},
};

const GraphicsColor kClassB = rgb(100, 200, 100);
const GraphicsColor kAircraft = rgb(100, 100, 200);
const GraphicsColor kAid = rgb(160, 0, 115);
const GraphicsColor kRed = rgb(255, 0, 0);
const GraphicsColor kYellow = rgb(220, 220, 0);
const GraphicsColor kWhite = rgb(255, 255, 255);

// These pointers are stored in class_label, and detect_collision compares the pointer with
// kClassBLabel, so Class B targets must be given this very constant.
const char *const kClassA = "Class A";
const char *const kClassBLabel = "Class B";

// AIS marks a missing position with 91 and 181; anything out of range is
// no position either.
bool validPosition(const CNEMA_AIS::CAIS_Sentence &m)
{
    // The bounds are strict, so exactly ±90 and ±180 are rejected too.
    return m.latitude < 90 && m.latitude > -90 && m.longitude < 180 && m.longitude > -180;
}

// Course 360 and above and heading 511 (or anything from 360) say "none".
float courseOf(const CNEMA_AIS::CAIS_Sentence &m) { return m.course < 360 ? m.course : 999; }
float headingOf(const CNEMA_AIS::CAIS_Sentence &m) { return m.heading < 360 ? m.heading : 999; }

// withHeading false stores 999, the no-heading value that OnUpdatedPosition replaces with the
// course for a target moving faster than 1.
void storePosition(CAISTarget &t, const CNEMA_AIS::CAIS_Sentence &m, bool withHeading)
{
    t.latitude = m.latitude;
    t.longitude = m.longitude;
    t.gps_course = courseOf(m);
    t.gps_speed = m.speed;
    t.compass.heading = withHeading ? headingOf(m) : 999;
}

void classBDetails(CAISTarget &t)
{
    // LOA is the sum of the bow and stern distances, e.g. 12 + 3 gives LOA:15m; name and type are
    // whatever earlier messages stored.
    t.details = stringprintf("\"%s\" Type:%s, LOA:%dm\nClass B MMSI:%u", t.name.c_str(), t.ship_type_text.c_str(),
                             int(t.to_bow) + int(t.to_stern), t.mmsi);
}

void storeDimensions(CAISTarget &t, const CNEMA_AIS::CAIS_Sentence &m)
{
    t.to_bow = m.to_bow;
    t.to_stern = m.to_stern;
    t.to_port = m.to_port;
    t.to_starboard = m.to_starboard;
}

// Beacons have MMSIs "97x...": 2 man overboard, 4 EPIRB, 0 SART.
const char *beaconLabel(const std::string &mmsiText)
{
    // Null for any MMSI not starting with 97, and an empty string for a 97 prefix with another
    // third digit, so callers can colour it red yet keep their own label.
    if (mmsiText.size() < 3 || mmsiText.compare(0, 2, "97") != 0)
        return nullptr;
    switch (mmsiText[2]) {
    case '2': return "Man Overboard";
    case '4': return "EPIRB";
    case '0': return "Search and Rescue Transponder";
    default: return "";
    }
}

} // namespace

// ---- target ----------------------------------------------------------------

CAISTarget::CAISTarget() : COverlayMovingTarget(AIS_PREFIX, AIS_TARGET) {}

CAISTarget::~CAISTarget()
{
    // Clears the static selection so it never points at a deleted target.
    if (selected_target == this)
        selected_target = nullptr;
}

void CAISTarget::OnUpdatedPosition()
{
    // A latitude above 90 means no position: the target stays unfixed and hasPosition stays false.
    if (latitude > 90) {
        fix_status = 0;
        return;
    }
    grid.SetOrigin(latitude, longitude);
    // Values from 900 mean none (999 is stored); without a heading, a target faster than 1 with a
    // course points along its course.
    if (compass.heading >= 900) {
        if (gps_speed > 1 && gps_course < 900)
            compass.Set(gps_course, 0);
        else
            compass.heading = 999;
    }
    // Turns a compass bearing into east and north unit components, clockwise from north: 90
    // degrees gives east 1, north 0; a none value gives a zero vector.
    auto unit = [](float degrees, float &east, float &north) {
        if (degrees >= 900) {
            east = north = 0;
            return;
        }
        const double a = degrees * M_PI / 180;
        east = float(std::sin(a));
        north = float(std::cos(a));
    };
    unit(gps_course, gps_east, gps_north);
    unit(compass.heading, compass_east, compass_north);
    // The direction of motion comes only from the course; without one it is marked invalid even
    // when a heading exists.
    if (gps_course < 900) {
        direction_source = SOURCE_GPS;
        dir_east = gps_east;
        dir_north = gps_north;
    } else {
        invalid_direction();
    }
    fix_status = 1;
}

std::string CAISTarget::tapText() const
{
    // After a static report the details string leads, with the current speed appended; otherwise
    // MMSI, class and status are shown.
    if (!details.empty())
        return details + stringprintf(", Speed:%.1f kts", gps_speed);
    return stringprintf("MMSI:%u, %s\nSpeed:%.1f kts, %s", mmsi, class_label ? class_label : "", gps_speed,
                        status_text);
}

// ---- manager ---------------------------------------------------------------

CAISTargetManager::CAISTargetManager() : CHeartbeat::Counter(1200) {}

CAISTargetManager::~CAISTargetManager() = default;

CAISTarget *CAISTargetManager::find(uint32_t mmsi) const
{
    auto it = targets.find(mmsi);
    return it == targets.end() ? nullptr : it->second.get();
}

CAISTarget &CAISTargetManager::findOrCreate(uint32_t mmsi)
{
    // operator[] inserts an empty slot for a new MMSI, filled at once, so every stored target has
    // its mmsi and decimal mmsi_text.
    std::unique_ptr<CAISTarget> &slot = targets[mmsi];
    if (!slot) {
        slot = std::make_unique<CAISTarget>();
        slot->mmsi = mmsi;
        slot->mmsi_text = std::to_string(mmsi);
    }
    return *slot;
}

// !AIVDM,1,1,,B,13F?Vv700<DJuLEtvep`iToV0<00,0*78 — see the decoder for the fields.
void CAISTargetManager::OnUpdate(CNEMA_AIS::VDM &m)
{
    if (m.message_type == 0)
        return;
    CAISTarget &t = findOrCreate(m.mmsi);
    // fix_time is the data source's clock, which OnHeartbeat and recomputeAll compare with
    // CHeartbeat::Timestamp for age and dead reckoning.
    t.fix_time = Listener<CNEMA_AIS::VDM>::pDatasource->Timestamp();
    t.last_message = m.message_type;
    // A position report without a valid position changes nothing else, though its time and last
    // message were already updated, which keeps the target from ageing out.
    const bool positioned = validPosition(m);

    switch (m.message_type) {
    case 1:
    case 2:
    case 3: {
        if (!positioned)
            break;
        t.class_label = kClassA;
        storePosition(t, m, true);
        t.rate_of_turn = m.rate_of_turn;
        const StatusRow &row = kStatus[m.nav_status <= 8 ? m.nav_status : 0];
        t.base_color = rgb(row.r, row.g, row.b);
        t.status_text = row.text;
        t.nav_status = m.nav_status;
        // A beacon MMSI turns the target red; a known beacon kind also replaces the Class A label.
        if (const char *beacon = beaconLabel(t.mmsi_text)) {
            t.base_color = kRed;
            if (*beacon)
                t.class_label = beacon;
        }
        break;
    }
    case 5:
        t.class_label = kClassA;
        t.name = m.name;
        t.ship_type_text = m.type_text;
        storeDimensions(t, m);
        // These details carry callsign, destination and ETA, and tapText shows them in place of
        // the MMSI line.
        t.details = stringprintf("\"%s\" Type:%s LOA:%dm\nCallsign:%s, MMSI:%u\nDest:%s, ETA:%02d:%02d %d/%d", m.name,
                                 m.type_text, int(m.to_bow) + int(m.to_stern), m.callsign, m.mmsi, m.destination,
                                 m.eta_hour, m.eta_minute, m.eta_day, m.eta_month);
        break;
    case 9:
        if (!positioned)
            break;
        t.class_label = "Aircraft";
        t.base_color = kAircraft;
        t.latitude = m.latitude;
        t.longitude = m.longitude;
        t.altitude = m.altitude;
        t.gps_course = courseOf(m);
        // An aircraft's course also serves as its heading, so a missing course leaves it without a
        // heading.
        t.compass.heading = t.gps_course;
        t.gps_speed = m.speed;
        break;
    case 18:
        if (!positioned)
            break;
        t.class_label = kClassBLabel;
        t.base_color = kClassB;
        // Type 18 carries no navigation status, hence the fixed text; its colour replaces any
        // earlier status colour.
        t.status_text = "n/a";
        storePosition(t, m, true);
        break;
    case 19:
        if (!positioned)
            break;
        t.class_label = kClassBLabel;
        t.base_color = kClassB;
        storePosition(t, m, true);
        t.name = m.name;
        t.ship_type_text = m.type_text;
        storeDimensions(t, m);
        classBDetails(t);
        break;
    case 21:
        if (!positioned)
            break;
        t.class_label = "Aid to Navigation";
        t.latitude = m.latitude;
        t.longitude = m.longitude;
        t.name = m.name;
        t.base_color = kAid;
        // An aid to navigation has no heading, speed or course, so detect_collision treats it as
        // not moving.
        t.compass.heading = 999;
        t.gps_speed = 0;
        t.gps_course = 999;
        t.details = stringprintf("\"%s\" Aid to Navigation, Type:%d, MMSI:%u", m.name, int(m.aid_type), m.mmsi);
        t.ship_type_text = "Aid to Navigation";
        break;
    case 24:
        // Part 0 of a type 24 report carries the name, any other part the type and dimensions;
        // both rebuild the Class B details from what is known so far.
        if (m.part_number == 0) {
            t.name = m.name;
        } else {
            t.ship_type_text = m.type_text;
            storeDimensions(t, m);
        }
        classBDetails(t);
        break;
    default:
        break;
    }

    // A target that no message has yet given a class, such as one with only type 24 parts or only
    // unpositioned reports, gets no motion update, check or dispatch.
    if (!t.class_label)
        return;
    t.color = t.base_color;
    t.OnUpdatedPosition();
    // The check needs both the target's fix and the own ship's grid.
    if (t.hasPosition() && own_grid.isValid())
        detect_collision(t);
    t.Dispatch(COverlayObject::ADDED_OR_MOVED);
    // The first shown target turns the AIS settings entry on for good and saves it at once.
    if (!enable_settings) {
        enable_settings = true;
        persistor.modified = true;
        PersistantData::SaveAll();
    }
}

void CAISTargetManager::OnUpdate(CNEMA_AIS::VDO &m)
{
    COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // VDO drives the own ship only while there is no fix or the fix already came from this
    // manager; the source is claimed before the type check, so any VDO message claims it.
    if (own.fix_status != 0 && own.position_source != this)
        return;
    own.position_source = this;
    switch (m.message_type) {
    case 1:
    case 2:
    case 3:
    case 18:
        break;
    default:
        return;
    }
    if (!validPosition(m))
        return;
    const double now = Listener<CNEMA_AIS::VDO>::pDatasource->Timestamp();
    own.fix_status = 1;
    own.set_latlon(m.latitude, m.longitude);
    own.set_course(courseOf(m), m.speed);
    own.set_heading(headingOf(m), now);
    own.fix_time = now;
    own.DispatchPositionUpdate();
}

void CAISTargetManager::OnUpdate(CDataGPSPosition &p)
{
    if (p.fix_status == 0)
        return;
    own_grid.SetOrigin(p.latitude, p.longitude);
    // Own velocity in metres per second, e.g. 10 knots due east gives about 5.14 east and 0 north.
    const float speed = p.get_speed() * kKnots;
    own_velocity_east = speed * p.dir_east;
    own_velocity_north = speed * p.dir_north;
}

void CAISTargetManager::clearAlarm(CAISTarget &t)
{
    // Clearing also re-arms the man-overboard goto for the next event.
    if (!t.alarm_raised)
        return;
    t.alarm_raised = false;
    t.mob_goto_started = false;
    CancelSystemNotification(t.mmsi);
}

void CAISTargetManager::detect_collision(CAISTarget &t, double elapsed)
{
    double distance = 0, bearing = 0;
    // Distance and bearing are stored for every checked target, moving or not; manOverboard
    // formats them.
    own_grid.distance_and_bearing(t.latitude, t.longitude, distance, bearing);
    t.distance = float(distance);
    t.bearing = float(bearing);

    // MMSIs starting 972 within 10 km raise the man-overboard alert instead of a CPA check.
    if (t.mmsi_text.compare(0, 3, "972") == 0 && distance < 10000) {
        manOverboard(t);
        return;
    }

    // A stationary target or one without course cannot close: CPA becomes huge and any alarm ends.
    const bool moving = t.gps_speed >= 0.1f && t.gps_course < 900;
    if (!moving) {
        t.tcpa = 0;
        t.cpa = 1e10f;
        t.color = t.base_color;
        clearAlarm(t);
        return;
    }

    // x, y are the target's offset in metres from the own ship; rvx, rvy its velocity relative to
    // the own ship.
    double x = 0, y = 0;
    own_grid.latlon_to_xy(t.latitude, t.longitude, x, y);
    const double speed = t.gps_speed * kKnots;
    const double course = t.gps_course * M_PI / 180;
    const double rvx = speed * std::sin(course) - own_velocity_east;
    const double rvy = speed * std::cos(course) - own_velocity_north;
    // The target has moved on since its report; the own ship's position is
    // its last fix.
    x += speed * std::sin(course) * elapsed;
    y += speed * std::cos(course) * elapsed;
    // Closest approach on the straight relative track: tcpa = -(p·v)/|v|², cpa = |p + v·tcpa|.
    // E.g. a target 1000 m north heading south at 10 m/s toward a stopped own ship gives r2 100,
    // tcpa 100 s and cpa 0. A tcpa of 0 or less, or a near-zero relative speed, leaves cpa at
    // 1e10.
    const double r2 = rvx * rvx + rvy * rvy;
    double tcpa = 0, cpa = 1e10;
    if (r2 > 0.000001) {
        tcpa = -(x * rvx + y * rvy) / r2;
        if (tcpa > 0)
            cpa = std::hypot(x + rvx * tcpa, y + rvy * tcpa);
    }
    // The target's length is taken off the CPA; a negative result becomes 0.0001.
    cpa -= double(t.to_bow) + double(t.to_stern);
    if (cpa < 0)
        cpa = 0.0001;
    t.tcpa = float(tcpa);
    t.cpa = float(cpa);

    // The closing-speed limit compares squared speeds: 1 knot means r2 above about 0.265.
    const float D = t.class_label == kClassBLabel ? cpa_classB_distance : cpa_alarm_distance;
    const float T = cpa_alarm_time;
    const double V = cpa_min_closing_velocity_knots * kKnots;
    const bool inside = tcpa > 0 && T > tcpa && D > cpa && r2 > V * V;
    // A standing alarm ends only clearly outside: no new alert for a value
    // that wavers at a limit.
    const bool beyond = tcpa <= 0 || tcpa >= T * kClearMargin || cpa >= D * kClearMargin ||
                        r2 <= V * V / (kClearMargin * kClearMargin);

    // With the defaults, an alarm raised under 300 m ends only once CPA reaches 330 m, TCPA
    // reaches 1320 s, or the closing speed drops to 1/1.1 knot or below; a TCPA of 0 or less ends
    // it at once.
    if (t.alarm_raised && beyond)
        clearAlarm(t);
    // A standing alarm keeps the target red between the inner and clearing limits. With alarm_beep
    // off, the first detection posts nothing, and each later pass with the alarm still raised
    // posts it.
    if (inside || t.alarm_raised) {
        t.color = kRed;
        const bool first = !t.alarm_raised;
        t.alarm_raised = true;
        if (alarm_beep || !first)
            ShowSystemNotification(t.mmsi, stringprintf("AIS collision alert, %s", t.class_label),
                                   stringprintf("%s, CPA %d m, %d min",
                                                t.name.empty() ? "Unknown name" : t.name.c_str(), int(cpa),
                                                int(tcpa / 60)));
    } else if (tcpa > 0 && 2 * T > tcpa && 2 * D > cpa) {
        // Yellow warns, without an alert, while TCPA and CPA are within twice their limits, e.g.
        // under 2400 s and 600 m with the defaults.
        t.color = kYellow;
    } else {
        t.color = t.base_color;
    }
}

void CAISTargetManager::manOverboard(CAISTarget &t)
{
    // Reposted at every call, with distance and bearing in the user's units when CUnits::Default
    // exists, else empty.
    t.alarm_raised = true;
    std::string distance, bearing;
    if (CUnits::Default) {
        CUnits::Default->FormatDistance(t.distance, distance);
        CUnits::Default->FormatBearing(t.bearing, bearing);
    }
    ShowSystemNotification(t.mmsi, "AIS Man Overboard", distance + " away, bearing " + bearing);
    IAlertMarks::Mark mark;
    mark.name = stringprintf("AIS MOB: %u", t.mmsi);
    mark.latitude = t.latitude;
    mark.longitude = t.longitude;
    // The goto starts once per event, so that the user may navigate elsewhere
    // while the reports keep coming.
    const bool startGoto = t.distance < 500 && !t.mob_goto_started;
    // A goto starts only within 500 m; further out the mark is placed without one and the flag
    // stays clear, so a later, closer report can still start it.
    if (startGoto)
        t.mob_goto_started = true;
    PlaceAlertMark(mark, startGoto);
}

void CAISTargetManager::recomputeAll(double now)
{
    if (!own_grid.isValid())
        return;
    for (auto &[mmsi, target] : targets) {
        CAISTarget &t = *target;
        // A beacon's alert and mark follow its own reports.
        if (!t.class_label || !t.hasPosition() || t.last_message == 254 || t.mmsi_text.compare(0, 3, "972") == 0)
            continue;
        const GraphicsColor before = t.color;
        const bool raised = t.alarm_raised;
        // Seconds since the report, never negative.
        const double elapsed = now > t.fix_time ? now - t.fix_time : 0;
        detect_collision(t, elapsed);
        // Only a change of colour or alarm state is dispatched; a target with neither change is
        // not redrawn.
        if (!(before == t.color) || raised != t.alarm_raised)
            t.Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
}

void CAISTargetManager::remove(std::map<uint32_t, std::unique_ptr<CAISTarget>>::iterator it)
{
    // Alarm and selection go before the deletion notice, and the object is freed right after it,
    // so listeners must not keep the pointer.
    CAISTarget &t = *it->second;
    clearAlarm(t);
    if (CAISTarget::selected_target == &t) {
        CAISTarget::selected_target = nullptr;
        ClearStatusMessage();
    }
    t.last_message = 255;
    t.fix_status = 0;
    t.Dispatch(COverlayObject::DELETED);
    targets.erase(it);
}

void CAISTargetManager::OnHeartbeat()
{
    const double now = CHeartbeat::Timestamp();
    // remove(it++) advances before erasing, keeping the loop iterator valid.
    for (auto it = targets.begin(); it != targets.end();) {
        CAISTarget &t = *it->second;
        if (now - t.fix_time > 600) {
            remove(it++);
            continue;
        }
        // Marked lost only once, since last_message 254 guards the repeat; a new message
        // overwrites last_message, so recomputeAll checks the target again.
        if (now - t.fix_time > 366 && t.last_message != 254) {
            t.gps_speed = 0;
            t.color = t.base_color = kWhite;
            t.status_text = "Lost contact";
            t.last_message = 254;
            clearAlarm(t);
            t.Dispatch(COverlayObject::ADDED_OR_MOVED);
        }
        ++it;
    }
}

void CAISTargetManager::clear()
{
    // remove erases the first entry each time, so the loop ends with the map empty and every alert
    // cancelled.
    while (!targets.empty())
        remove(targets.begin());
}

void CAISTargetManager::forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn)
{
    // Every target is offered, including lost and unpositioned ones.
    for (auto &[mmsi, target] : targets)
        fn(*target);
}

bool CAISTargetManager::ReadInstantTargets(const std::string &path)
{
    std::unique_ptr<CXMLnode> root(CXMLnode::ParseFile(path.c_str()));
    if (!root)
        return false;
    // The Watchmate element may be the root or a direct child of it.
    CXMLnode *list = root->name == "Watchmate" ? root.get() : root->FindChild("Watchmate");
    if (!list)
        return false;
    const double now = CHeartbeat::Timestamp();
    for (CXMLnode *node : list->children) {
        if (!node->isElement || _tcsicmp(node->name.c_str(), "Target") != 0)
            continue;
        std::string text;
        if (!node->FindChildGetContents("MMSI", text))
            continue;
        char *end = nullptr;
        const unsigned long mmsi = std::strtoul(text.c_str(), &end, 10);
        // Rejects non-numeric text, zero and values above 32 bits before the narrowing cast.
        if (mmsi == 0 || mmsi > 0xffffffffUL || end == text.c_str())
            continue;
        CAISTarget &t = findOrCreate(uint32_t(mmsi));
        // Setting fix_time to now makes listed targets age out like received ones; fields filled
        // by AIS messages are not overwritten.
        t.fix_time = now;
        if (t.name.empty())
            node->FindChildGetContents("Name", t.name);
        if (t.ship_type_text.empty())
            node->FindChildGetContents("VesselTypeString", t.ship_type_text);
        if (!t.class_label)
            t.class_label = "Instant";
        if (t.details.empty()) {
            // A beacon MMSI shows red with its beacon kind (possibly empty) as details; other
            // targets get name, type, callsign and MMSI.
            if (const char *beacon = beaconLabel(t.mmsi_text)) {
                t.color = t.base_color = kRed;
                t.details = beacon;
            } else {
                std::string callsign;
                node->FindChildGetContents("CallSign", callsign);
                t.details = stringprintf("\"%s\" Type:%s Callsign:%s, MMSI:%u", t.name.c_str(),
                                         t.ship_type_text.c_str(), callsign.c_str(), t.mmsi);
            }
        }
    }
    return true;
}
