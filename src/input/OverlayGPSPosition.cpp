/*
 * Implements the own-ship record. The position, course and heading setters fill its fields.
 * DispatchPositionUpdate then runs the step of at most once per second of fix time: icon blink,
 * bearing location, averaged speed and odometer. It then publishes to the listeners and the map.
 * OnHeartbeat calls loseFix, which clears the fix and publishes once; each update resets the
 * countdown to 50. Settings are statics declared to the persistor, and the odometer total is
 * written to the state file at most once per interval.
 */
#include "input/OverlayGPSPosition.h"
#include "input/FeedRMC_to_GPSPosition.h"
#include "input/NMEASentence.h"

#include "charts/OverlayTool.h"
#include "core/Geometry.h"
#include "core/Units.h"
#include "ui/Dlg_Rename.h"

#include <QElapsedTimer>

#include <cmath>

float COverlayMovingTarget::velocity_vector_scale = 5;
bool COverlayMovingTarget::show_vector = true;
int COverlayMovingTarget::num_range_rings = 0;
float COverlayMovingTarget::range_ring_radius = 0;

GraphicsColor COverlayGPSPosition::gc_color(1, 0, 0, 1);
double COverlayGPSPosition::averaging_time = 120;
bool COverlayGPSPosition::show_heading = true;
int COverlayGPSPosition::record_in_background_mode = 1;
bool COverlayGPSPosition::screen_keep_alive = false;
bool COverlayGPSPosition::showOnLockScreen = false;
COverlayGPSPosition::Persistant COverlayGPSPosition::persistor;
COverlayGPSPosition COverlayGPSPosition::theLatestPosition;

namespace {

// Whether the log last said that the own ship has a fix.
bool s_fixLogged = false;

// Logs when the own ship gains or loses its fix (not every fix).
void logFix(const COverlayGPSPosition &position)
{
    const bool fix = position.fix_status != 0;
    // Only the shared own-ship object is logged, and only when its fix state changes, so a steady
    // fix logs a single line.
    if (&position != &COverlayGPSPosition::theLatestPosition || fix == s_fixLogged)
        return;
    s_fixLogged = fix;
    qCDebug(lcNmea) << (fix ? "own position: fix" : "own position: fix lost");
}

} // namespace

void COverlayGPSPosition::Persistant::DeclareData()
{
    Declare("vector_scale", COverlayMovingTarget::velocity_vector_scale);
    Declare("gc_color2", gc_color);
    Declare("averaging_time", averaging_time);
    Declare("show_heading", show_heading);
    Declare("show_vector", COverlayMovingTarget::show_vector);
    Declare("record_in_background_mode", record_in_background_mode);
    Declare("use_averaged_direction", CDataSpeedDirection::use_averaged_direction);
    Declare("screen_keep_alive", screen_keep_alive);
    Declare("showOnLockScreen", showOnLockScreen);
    Declare("compass_damping_time_const", CompassDamping::default_time_const);
    Declare("range_ring_radius", COverlayMovingTarget::range_ring_radius);
    Declare("num_range_rings", COverlayMovingTarget::num_range_rings);
    // On loading only, the restored colour is applied to the own ship and to the default track
    // template.
    if (!PersistantData::s_saving) {
        theLatestPosition.color = gc_color;
        if (IOwnShipTracks *tracks = ownShipTracks())
            tracks->setDefaultTrackTemplate(gc_color, "T#");
    }
}

COverlayMovingTarget::COverlayMovingTarget(unsigned keyPrefix, object_type type)
    : COverlayObject(keyPrefix, type), color(COverlayGPSPosition::gc_color)
{
}

COverlayGPSPosition::COverlayGPSPosition()
    : COverlayMovingTarget(GPS_PREFIX, GPS_POSITION), CHeartbeat::Counter(50)
{
}

COverlayGPSPosition::~COverlayGPSPosition() { Dispatch(DELETED); }

void COverlayGPSPosition::set_latlon(double lat, double lon)
{
    latitude = lat;
    longitude = lon;
    grid.SetOrigin(lat, lon);
    if (mode == TERRAIN)
        SetFromTerrain(lat, lon);
}

void COverlayGPSPosition::set_course(float course, float speed)
{
    gps_course = course;
    // A course of 900 or above means no course, and a speed of 0.1 or less counts as stopped;
    // either case zeroes the direction vector. For example, (45, 0.05) gives speed 0 and vector
    // (0, 0).
    if (speed > 0.1f && course < 900) {
        gps_speed = speed;
        fast_sin_cos(course, gps_east, gps_north);
    } else {
        // With no course, a real speed is kept and only the direction is lost.
        gps_speed = speed > 0.1f ? speed : 0;
        gps_east = gps_north = 0;
    }
}

void COverlayGPSPosition::set_heading(float heading, double time)
{
    // A heading of 900 or more, or a non-finite one, means no compass: 999 is stored and the
    // vector is cleared without feeding the damping.
    if (heading >= 900 || !std::isfinite(heading)) {
        compass.heading = 999;
        compass_east = compass_north = 0;
        return;
    }
    // Wraps once, so 370 becomes 10 and -10 becomes 350.
    if (heading >= 360)
        heading -= 360;
    else if (heading < 0)
        heading += 360;
    compass.Set(heading, time);
    fast_sin_cos(compass.heading, compass_east, compass_north);
}

void COverlayGPSPosition::reset_history()
{
    last_step_time = 0;
    history_count = 0;
    next_averaging_time = 0;
    odometer_pending = 0;
    anchor_latitude = anchor_longitude = 0;
    anchor_time = 0;
    speed_range.reset();
}

void COverlayGPSPosition::DispatchPositionUpdate()
{
    // Each update restarts the fix time-out at 50 heartbeat ticks.
    countdown = period = 50;
    if (fix_status == 0) {
        invalid_direction();
    } else {
        // The step runs at most once per 0.9 s of fix time. For example, fixes at 10.0, 10.5 and
        // 11.0 step at 10.0 and at 11.0 only.
        if (fix_time >= last_step_time + 0.9) {
            last_step_time = fix_time;
            std::swap(icon_a, icon_b);
            if (!COverlayTool::the_tool && CUnits::Default)
                CUnits::Default->SetBearingLocation(latitude, longitude, fix_time);
            // Averaging and the odometer run only when the averaging time has come and only at an
            // accuracy better than 15.
            if (fix_time > next_averaging_time && accuracy < 15) {
                GetAverageSpeed();
                UpdateOdometer();
            }
        } else if (last_step_time > fix_time) {
            last_step_time = 0;
        }
        evaluate_best_direction();
    }
    logFix(*this);
    Listener<CDataGPSPosition>::Publish(*this);
    Listener<CDataSpeedDirection>::Publish(*this);
    Dispatch(ADDED_OR_MOVED);
}

void COverlayGPSPosition::OnHeartbeat() { loseFix(); }

void COverlayGPSPosition::loseFix()
{
    // Already without a fix: nothing is published, so repeated heartbeats stay quiet.
    if (fix_status == 0)
        return;
    fix_status = 0;
    altitude = -9999;
    direction_source = SOURCE_NONE;
    last_time = 0;
    CFeedRMC_to_GPSPosition::the_feed.reset();
    logFix(*this);
    Listener<CDataGPSPosition>::Publish(*this);
    Dispatch(APPEARANCE);
}

void COverlayGPSPosition::GetAverageSpeed()
{
    const double T = averaging_time;
    // With T = 120 the next average comes 12 s later, and history older than 180 s is dropped.
    next_averaging_time = fix_time + T / 10;
    const double cutoff = fix_time - 1.5 * T;
    auto oldest = [this] {
        // The history is a ring of 10: the oldest live entry sits history_count slots behind the
        // write index, wrapped. For example, index 2 with count 5 gives slot 7.
        int i = history_index - history_count;
        return i < 0 ? i + 10 : i;
    };
    while (history_count > 0 && history[oldest()].time < cutoff)
        --history_count;
    auto store = [this] {
        history[history_index] = {latitude, longitude, fix_time};
        history_index = (history_index + 1) % 10;
    };
    // A single entry gives no span to average over, so it is only stored.
    if (history_count == 0) {
        store();
        history_count = 1;
        return;
    }
    const HistoryEntry &e = history[oldest()];
    double x = 0, y = 0;
    // The grid origin is the current position (set in set_latlon), so x and y are metres from here
    // to the oldest point. Negating them and dividing by 1852 and by the hours gives knots toward
    // here. For example, x = -1852 over 0.1 h gives 10 knots east.
    grid.latlon_to_xy(e.latitude, e.longitude, x, y);
    const double hours = (fix_time - e.time) / 3600;
    if (hours > 0) {
        const float east = float(x / -1852 / hours);
        const float north = float(y / -1852 / hours);
        averaged_speed = std::sqrt(east * east + north * north);
        // Averages of 200 or more are kept out of the speed range.
        if (averaged_speed < 200)
            speed_range.SetValue(averaged_speed, fix_time);
        // Below 0.1 the course becomes 999 (none) and the unit vector zero, avoiding a division by
        // a near-zero speed.
        if (averaged_speed > 0.1f) {
            avg_east = east / averaged_speed;
            avg_north = north / averaged_speed;
            averaged_course = fast_atan2(avg_north, avg_east);
        } else {
            averaged_course = 999;
            avg_east = avg_north = 0;
        }
    }
    store();
    // The count stops at 10; after that, store overwrites the oldest slot.
    if (history_count < 10)
        ++history_count;
}

void COverlayGPSPosition::UpdateOdometer()
{
    // The pending distance is the straight line from the anchor, not the path sailed, until the
    // anchor advances.
    if (anchor_time > 0) {
        double x = 0, y = 0;
        grid.latlon_to_xy(anchor_latitude, anchor_longitude, x, y);
        odometer_pending = std::sqrt(x * x + y * y);
    }
    // The anchor advances after 60 s when moving faster than 1 knot, or after 10 s on a course or
    // speed change; the pending distance is then banked into the total.
    const bool advance = (fix_time > anchor_time + 60 && averaged_speed > 1) ||
                         (fix_time > anchor_time + 10 && hasChangedCourseSpd());
    if (!advance)
        return;
    const bool moved = odometer_pending > 0;
    odometer_total += odometer_pending;
    odometer_pending = 0;
    anchor_latitude = latitude;
    anchor_longitude = longitude;
    anchor_time = fix_time;
    // A save is considered only when distance was actually banked.
    if (moved)
        saveOdometerIfDue();
}

void COverlayGPSPosition::saveOdometerIfDue()
{
    // A monotonic clock starts at the first call; because the last save starts at -1e300, the
    // first banked distance saves at once and later ones wait kOdometerSaveInterval seconds.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const double now = clock.elapsed() / 1000.0;
    // An empty state file name means no periodic save.
    if (state_file.empty() || now - m_last_odometer_save < kOdometerSaveInterval)
        return;
    m_last_odometer_save = now;
    WriteFile(state_file, OV_HWND(), kFileMagic);
}

bool COverlayGPSPosition::Serialize(CSerializable::IOStream &stream)
{
    bool ok;
    {
        CSerializable::Section section(stream);
        // The odometer total is read or written as an 8-byte block in its own section, ahead of
        // the altitude data.
        ok = section.declare_fblock(&odometer_total, 8);
    }
    // A non-finite total read from the file becomes 0.
    if (stream.isReading() && !std::isfinite(odometer_total))
        odometer_total = 0;
    // The base part is serialized even when the block failed; the result is true only if both
    // succeed.
    return CDataAltitude::Serialize(stream) && ok;
}

void COverlayGPSPosition::forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) { fn(*this); }

void COverlayGPSPosition::ShowOdometerDialog(const std::string &name, OV_HWND anchor,
                                             std::function<void(const std::string &)> callback)
{
    COVDialog::ShowDialog<CDlg_Rename>(anchor.data(), QPointF(), [&](CDlg_Rename *d) {
        d->message = QStringLiteral("Name of this odometer");
        d->name = QString::fromStdString(name);
        // The callback is moved into the dialog's result handler.
        d->on_result = std::move(callback);
    });
}
