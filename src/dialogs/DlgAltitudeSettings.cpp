/*
 * Backs the Altitude dialog. The constructor copies the latest position's altitude record into
 * members, scaled from metres into the user's depth unit. The setters let the QML edit that copy
 * and emit changed only on a real change. The altitude and both smoothing times are checked with
 * acceptsValue against m_fields first. Only onDismiss with code 0 writes the copy back, in one
 * SetAltitudeSettings call.
 */
#include "dialogs/DlgAltitudeSettings.h"

#include "core/Units.h"
#include "core/platform_utils.h"
#include "input/OverlayGPSPosition.h"

#include <cmath>
#include <limits>

CAltSettings theAltSettings;

void CAltSettings::showDialog(OV_HWND anchor)
{
    COVDialog::ShowDialog<CDlgAltitudeSettings>(anchor.data(), QPointF(), [](CDlgAltitudeSettings *) {});
}

namespace {
constexpr double kNone = -9000; // an altitude below this is none
}

CDlgAltitudeSettings::CDlgAltitudeSettings(QQuickItem *parent) : CSettingsDialog(parent)
{
    // Only unit indexes 0 to 2 are taken; anything else, or no default units, keeps index 1, so
    // the unit tables are always read within those three.
    if (CUnits::Default && CUnits::Default->depth >= 0 && CUnits::Default->depth <= 2)
        m_depthUnit = CUnits::Default->depth;
    m_factor = double(CUnits::tab_depth_factors[m_depthUnit]);
    // Only the altitude limits are scaled into the display unit; the times keep their own units.
    m_fields = {{"altitude", kMinAltitude * m_factor, kMaxAltitude * m_factor, false},
                {"gps_time_min", 0, kMaxGpsTimeMin, false},
                {"baro_time_sec", 0, kMaxBaroTimeSec, false}};
    const CDataAltitude &record = COverlayGPSPosition::theLatestPosition;
    m_gpsAltitudeKnown = record.last_gps_altitude >= kNone;
    m_altitudeKnown = record.altitude >= kNone || m_gpsAltitudeKnown;
    // The current altitude is preferred; the GPS one fills in when it alone is known, and
    // otherwise NaN leaves the field empty.
    if (record.altitude >= kNone)
        m_altitude = record.altitude * m_factor;
    else if (m_gpsAltitudeKnown)
        m_altitude = record.last_gps_altitude * m_factor;
    else
        m_altitude = std::numeric_limits<double>::quiet_NaN();
    m_gpsAltitude = record.last_gps_altitude * m_factor;
    m_mode = record.mode;
    m_baroTimeSec = record.baro_time_const;
    // The record holds seconds and the dialog shows minutes, e.g. 300 gives 5; onDismiss
    // multiplies by 60 again.
    m_gpsTimeMin = record.gps_time_const / 60;
}

QString CDlgAltitudeSettings::altitudeUnits() const { return QString::fromLatin1(CUnits::tab_depth_units[m_depthUnit]); }

bool CDlgAltitudeSettings::hasBarometer() const { return HasBarometer(); }

void CDlgAltitudeSettings::assign(double &field, double value)
{
    // A NaN never compares equal, so writing NaN always emits changed.
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void CDlgAltitudeSettings::setAltitude(double v)
{
    if (acceptsValue(QStringLiteral("altitude"), v))
        assign(m_altitude, v);
}

void CDlgAltitudeSettings::setGpsAltitude(double v) { assign(m_gpsAltitude, v); }

void CDlgAltitudeSettings::setBaroTimeSec(double v)
{
    if (acceptsValue(QStringLiteral("baro_time_sec"), v))
        assign(m_baroTimeSec, v);
}

void CDlgAltitudeSettings::setGpsTimeMin(double v)
{
    if (acceptsValue(QStringLiteral("gps_time_min"), v))
        assign(m_gpsTimeMin, v);
}

void CDlgAltitudeSettings::setMode(int v)
{
    // Modes outside NO_ALTITUDE..TERRAIN are dropped without a signal.
    if (v < CDataAltitude::NO_ALTITUDE || v > CDataAltitude::TERRAIN || v == m_mode)
        return;
    m_mode = v;
    Q_EMIT changed();
}

void CDlgAltitudeSettings::onDismiss(int code)
{
    if (code != 0)
        return;
    // No altitude to calibrate to: the record keeps its offset.
    const double metres = std::isfinite(m_altitude) ? m_altitude / m_factor : -9999;
    // The altitude goes back in metres by dividing out m_factor.
    COverlayGPSPosition::theLatestPosition.SetAltitudeSettings(60 * m_gpsTimeMin, CDataAltitude::mode_e(m_mode), metres,
                                                              m_baroTimeSec);
}
