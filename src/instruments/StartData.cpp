/*
 * Keeps the race-start records and the objects that track them. The settings groups load and save
 * the timer and the line, and loading the line also publishes it. The distance computation listens
 * to the timer, the line and own-ship positions, and publishes the distance record with a value,
 * or once without one after it had a value. The feed turns publications into POVI sentences and
 * received sentences back into saved, republished records, raising applying_received while it
 * republishes so that its own listeners do not send them back.
 */
#include "instruments/StartData.h"

#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"
#include "views/DisplayView.h"

#include "core/Units.h"
#include "core/c_locale.h"
#include "core/platform_utils.h"

#include <QLoggingCategory>

#include <cmath>
#include <cstdio>
#include <cstring>

// Used only for the warnings when a received record cannot be saved.
Q_LOGGING_CATEGORY(lcStart, "ov.start")

// Made in this order: the timer and its group, the feed, the computation,
// then the line's group, so that loading the line (which publishes it) finds
// its listeners in place.
CDataStartTimer theStartTime;
CDataStartTimer::Persistant CDataStartTimer::persistor;
CDataStartLine theStartLine;
Feed_StartInfo theFeed_Start_to_NMEA;
CDataDistanceToStart theDistanceToStart;
CDataStartLine::Persistant CDataStartLine::persistor;

// Worked cases: -30 gives fmod -30, plus 360 is 330; 720 gives 0; NaN or infinity gives 0.
float wrapDegrees(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    double d = std::fmod(degrees, 360.0);
    if (d < 0)
        d += 360;
    // fmod of a value just below 0 may round up to 360 once added.
    float f = float(d);
    if (f >= 360.0f)
        f = 0;
    return f;
}

// fmod keeps the sign of a - b, so the result first lies in -360..360 and is folded once: a=10,
// b=350 gives -340, then 20; a=350, b=10 gives 340, then -20. Exactly 180 and -180 stay as they
// are.
double angleDifference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180)
        d -= 360;
    else if (d < -180)
        d += 360;
    return d;
}

namespace startdata {

// Each hands the record to the data bus, whose listeners of that type, including the distance
// computation and the feed here, receive it in their OnUpdate.
void publish(CDataStartTimer &timer) { Listener<CDataStartTimer>::Publish(timer); }
void publish(CDataStartLine &line) { Listener<CDataStartLine>::Publish(line); }

bool saveTimer()
{
    CDataStartTimer::persistor.modified = true;
    return PersistantData::SaveAll();
}

bool saveLine()
{
    CDataStartLine::persistor.modified = true;
    return PersistantData::SaveAll();
}

} // namespace startdata

// Runs both for saving and for loading, told apart by s_saving. after_start_page is declared with
// its byte size, the whole array of five. A time read back that is not finite becomes 0, which
// means no start.
void CDataStartTimer::Persistant::DeclareData()
{
    Declare("time_of_start", theStartTime.time_of_start);
    Declare("period_minutes", theStartTime.period_minutes);
    Declare("after_start_page", theStartTime.after_start_page, int(sizeof theStartTime.after_start_page));
    Declare("new_track_at_start", theStartTime.new_track_at_start);
    if (!s_saving && !std::isfinite(theStartTime.time_of_start))
        theStartTime.time_of_start = 0;
}

namespace {

// Worked cases: lat 91 fails; lon -180 or 180 passes; NaN in either fails.
bool endOnGlobe(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

} // namespace

// Takes the coordinates as given, with no range check.
void CDataStartLine::setLeft(double lat, double lon)
{
    left_lat = lat;
    left_lon = lon;
    left_set = true;
}

void CDataStartLine::setRight(double lat, double lon)
{
    right_lat = lat;
    right_lon = lon;
    right_set = true;
}

// The coordinates are zeroed as well, so two cleared ends compare equal when a received line is
// checked for change.
void CDataStartLine::clearLeft()
{
    left_lat = left_lon = 0;
    left_set = false;
}

void CDataStartLine::clearRight()
{
    right_lat = right_lon = 0;
    right_set = false;
}

// Only the exact pair (0, 0) clears; (0, 5) sets the end at those coordinates.
void CDataStartLine::takeStoredLeft(double lat, double lon)
{
    if (storedAsUnset(lat, lon))
        clearLeft();
    else
        setLeft(lat, lon);
}

void CDataStartLine::takeStoredRight(double lat, double lon)
{
    if (storedAsUnset(lat, lon))
        clearRight();
    else
        setRight(lat, lon);
}

// On save the locals carry the values out; on load Declare fills them, and the code after the
// s_saving check takes them into the line.
void CDataStartLine::Persistant::DeclareData()
{
    CDataStartLine &line = theStartLine;
    // An end not set is written as (0, 0).
    double leftLat = line.left_set ? line.left_lat : 0;
    double leftLon = line.left_set ? line.left_lon : 0;
    double rightLat = line.right_set ? line.right_lat : 0;
    double rightLon = line.right_set ? line.right_lon : 0;
    Declare("left_lat", leftLat);
    Declare("left_lon", leftLon);
    Declare("right_lat", rightLat);
    Declare("right_lon", rightLon);
    Declare("axis", line.axis);
    // A save leaves the line exactly as it is.
    if (s_saving)
        return;
    // Files written by older versions may hold an unwrapped axis, and a
    // hand-edited one anything at all: an end off the globe is not set.
    line.axis = wrapDegrees(line.axis);
    if (endOnGlobe(leftLat, leftLon))
        line.takeStoredLeft(leftLat, leftLon);
    else
        line.clearLeft();
    if (endOnGlobe(rightLat, rightLon))
        line.takeStoredRight(rightLat, rightLon);
    else
        line.clearRight();
    // Once loaded, the line reaches its listeners: the distance computation measures against it
    // and the feed sends it if both ends are set.
    startdata::publish(line);
}

// ---- The distance computation ------------------------------------------------

double CDataDistanceToStart::earliestTrustedFix()
{
    // Computed once. __DATE__ is "Mmm dd yyyy": the day starts at offset 4 (atoi skips a leading
    // space) and the year at 7. A month name that matches none stays at 1.
    static const double earliest = [] {
        static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
        const char *date = __DATE__; // "Mmm dd yyyy"
        int month = 1;
        for (int m = 0; m < 12; ++m)
            if (std::strncmp(kMonths + 3 * m, date, 3) == 0)
                month = m + 1;
        const int day = std::atoi(date + 4);
        const int year = std::atoi(date + 7);
        // A day early: the build's local date may be ahead of UTC.
        return getStartOfDayUTC(year, month, day) - 86400;
    }();
    return earliest;
}

void CDataDistanceToStart::OnUpdate(CDataStartLine &line)
{
    have_distance = false;
    have_late = false;
    // A line without both ends, or of no usable length, leaves no line:
    // measuring against the one before it would show a distance to a line
    // the user has replaced.
    if (!line.haveBothEnds()) {
        line_grid.metres_per_deg_lat = 0;
        withdraw();
        return;
    }
    // The right end is the grid origin and the left end is placed in metres from it. (y,
    // -x)/length is the unit perpendicular: a left end at x=0, y=100 gives length 100 and normal
    // (1, 0).
    line_grid.SetOrigin(line.right_lat, line.right_lon);
    double x = 0, y = 0;
    line_grid.latlon_to_xy(line.left_lat, line.left_lon, x, y);
    const double length = std::hypot(x, y);
    // Written negated so that a NaN length is also rejected.
    if (!(length >= kMinLine && length <= kMaxLine)) {
        line_grid.metres_per_deg_lat = 0;
        withdraw();
        return;
    }
    line_normal_x = y / length;
    line_normal_y = -x / length;
    Compute();
}

void CDataDistanceToStart::withdraw()
{
    // The flag is cleared before publishing, so a lasting loss publishes only once.
    if (!m_published_value)
        return;
    m_published_value = false;
    Listener<CDataDistanceToStart>::Publish(*this);
}

namespace {

void changePageAtGun(const CDataStartTimer &timer)
{
    IStartPages *pages = startPages();
    if (!pages)
        return;
    CDisplayViewPageSet *set = pages->currentPageSet();
    if (!set)
        return;
    // Only the page found for the stored signature in the current set is shown; with no interface,
    // set or match nothing changes.
    CDisplayView *page = set->bestPageForSignature(timer.after_start_page).first;
    if (page)
        pages->showPage(page);
}

void beginStartTrack(const CDataStartTimer &timer)
{
    // A recording in progress is stopped so that the start gets a fresh track, taken as the
    // manager's last.
    if (CTrackManager::doRecordTrack)
        g_track_manager.stopTrackRecording();
    g_track_manager.startTrackRecording();
    if (g_track_manager.empty())
        return;
    COverlayTrack *track = g_track_manager.back();
    track->name = "Start at " + CUnits::FormatTimeOfDay(timer.time_of_start);
    track->Dispatch(COverlayObject::APPEARANCE);
}

} // namespace

bool CDataDistanceToStart::Compute()
{
    have_distance = false;
    have_late = false;
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    if (own.fix_status == 0) {
        withdraw();
        return false;
    }
    // Only a fix with a full, plausible date sets the program clock: a
    // time of day without its date, or a receiver that rolled its week
    // over, would move every time stamp of the program by years.
    if (own.fix_status != 3 && std::isfinite(own.fix_time) && own.fix_time >= earliestTrustedFix())
        CDataSource::timestamp_correction = own.fix_time - GetTimeNow();

    // seconds_to_start starts at 0, so the first Compute after start-up fires neither the gun's
    // page change (previous > 0) nor the track (previous >= 120).
    const double previous = seconds_to_start;
    const CDataStartTimer &timer = theStartTime;
    if (timer.time_of_start <= 0) {
        // Far in the future: neither crossing below can fire and the late estimate (under 3600 s)
        // is skipped.
        seconds_to_start = 1e10;
    } else {
        const double now = own.fix_time;
        seconds_to_start = timer.time_of_start - now;
        // Fires once, as the countdown passes from above 0 to 0 or below; likewise the track at
        // 120: previous 121, now 119 begins it.
        if (previous > 0 && seconds_to_start <= 0 && timer.after_start_page[0] != 0)
            changePageAtGun(timer);
        if (timer.new_track_at_start && previous >= 120 && seconds_to_start < 120)
            beginStartTrack(timer);
    }

    if (!line_grid.isValid()) {
        withdraw();
        return false;
    }
    double x = 0, y = 0;
    line_grid.latlon_to_xy(own.latitude, own.longitude, x, y);
    // r is the position's component along the normal, measured from the right end; negating it
    // makes the pre-start side positive.
    const double r = x * line_normal_x + y * line_normal_y;
    distance_to_line = -r;
    have_distance = std::isfinite(distance_to_line);

    if (have_distance && seconds_to_start > 0 && seconds_to_start < 3600 && r < 0 &&
        own.direction_source == CDataSpeedDirection::SOURCE_GPS) {
        const double towards = (own.dir_east * line_normal_x + own.dir_north * line_normal_y) * own.gps_speed;
        if (towards > 0.1) {
            // Time to the line less time to the gun: 100 m at a closing 5 m/s is 20 s, with 30 s
            // to go gives -10, early.
            seconds_late = distance_to_line / (towards * 0.5144444444444445) - seconds_to_start;
            have_late = true;
        }
    }
    // Recorded so that withdraw republishes only after a value went out.
    m_published_value = have_distance;
    Listener<CDataDistanceToStart>::Publish(*this);
    return true;
}

// ---- The sentences ----------------------------------------------------------------

void Feed_StartInfo::OnUpdate(CDataStartTimer &timer)
{
    // Set while a received timer is republished, so it is not sent back.
    if (applying_received)
        return;
    CNMEA_Raw raw;
    // The gun goes out in whole seconds, the period as an integer.
    c_snprintf(raw.text, sizeof raw.text, "$POVI,SetStartTimer,%.0f,%d", timer.time_of_start,
               int(timer.period_minutes));
    raw.AddChecksumAndDispatch();
}

void Feed_StartInfo::OnUpdate(CDataStartLine &line)
{
    // A line with an end unset is not sent.
    if (applying_received || !line.haveBothEnds())
        return;
    CNMEA_Raw raw;
    c_snprintf(raw.text, sizeof raw.text, "$POVI,SetStartLine,%.6f,%.6f,%.6f,%.6f", line.left_lat, line.left_lon,
               line.right_lat, line.right_lon);
    raw.AddChecksumAndDispatch();
}

void Feed_StartInfo::OnUpdate(NMEA_POVI::SetStartTimer &received)
{
    CDataStartTimer &timer = theStartTime;
    // A timer equal to this one is neither saved nor republished, so a sentence echoed back goes
    // no further.
    if (timer.time_of_start == received.time_of_start && timer.period_minutes == received.period_minutes)
        return;
    timer.time_of_start = received.time_of_start;
    timer.period_minutes = received.period_minutes;
    if (!startdata::saveTimer())
        qCWarning(lcStart) << "the received start time could not be saved";
    // Raised only for the publish, so the feed's own OnUpdate(timer) reached through it sends
    // nothing.
    applying_received = true;
    startdata::publish(timer);
    applying_received = false;
}

void Feed_StartInfo::OnUpdate(NMEA_POVI::SetStartLine &received)
{
    CDataStartLine &line = theStartLine;
    // Built on a copy so the received line can be compared with the present one, by exact equality
    // of flags and coordinates, before anything changes.
    CDataStartLine next = line;
    next.takeStoredLeft(received.left_lat, received.left_lon);
    next.takeStoredRight(received.right_lat, received.right_lon);
    if (line.left_set == next.left_set && line.right_set == next.right_set && line.left_lat == next.left_lat &&
        line.left_lon == next.left_lon && line.right_lat == next.right_lat && line.right_lon == next.right_lon)
        return;
    line = next;
    if (!startdata::saveLine())
        qCWarning(lcStart) << "the received start line could not be saved";
    applying_received = true;
    startdata::publish(line);
    applying_received = false;
}
