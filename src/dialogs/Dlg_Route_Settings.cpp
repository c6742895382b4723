/*
 * Backs the route settings dialog. It reads the route speed and the seconds per metre of ascent
 * and descent from the mark manager, and the averaging time from the own-ship overlay. Values are
 * converted between stored units and the user's units with two factors fixed at construction. The
 * text properties are formatted in the user's units, and acceptSettings converts typed values
 * back, stores each one its field accepts, and saves all persisted data. The averaging time and
 * auto-reverse write through as soon as they are set.
 */
#include "dialogs/Dlg_Route_Settings.h"

#include "core/PersistantData.h"
#include "core/Units.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"

#include <limits>

CRouteSettings theRouteSettings;

void CRouteSettings::showDialog(OV_HWND anchor)
{
    COVDialog::ShowDialog<CDlg_Route_Settings>(anchor.data(), QPointF(), [](CDlg_Route_Settings *) {});
}

namespace {

// Index into the speed tables. It falls back to 1 when no default units exist or the stored index
// lies outside 0 to 3, so tab_speed_factors and tab_speed_units are never read out of range.
int speedUnit()
{
    const int u = CUnits::Default ? CUnits::Default->speed : 1;
    return u >= 0 && u <= 3 ? u : 1;
}

// The same for depth, whose tables take 0 to 2.
int depthUnit()
{
    const int u = CUnits::Default ? CUnits::Default->depth : 1;
    return u >= 0 && u <= 2 ? u : 1;
}

QString oneDecimal(double v) { return QString::asprintf("%.1f", v); }

} // namespace

// The unit indices are read once here, so the factors and the unit labels agree for the dialog's
// whole life.
CDlg_Route_Settings::CDlg_Route_Settings(QQuickItem *parent)
    : CSettingsDialog(parent), speed_factor(CUnits::tab_speed_factors[speedUnit()] * 1.94384449f),
      elevation_factor(CUnits::tab_depth_factors[depthUnit()]), m_speedUnit(speedUnit()), m_depthUnit(depthUnit())
{
    // Route times divide by the speed: its least is the smallest that a
    // float still keeps above 0.
    m_fields = {{"horiz_speed", double(std::numeric_limits<float>::min()) * speed_factor, kMaxSpeed * speed_factor, false},
                {"ascent", 0, kMaxSecondsPerMetre / elevation_factor, false},
                {"descent", 0, kMaxSecondsPerMetre / elevation_factor, false},
                {"averaging_time", kMinAveraging, kMaxAveraging, true}};
}

// Stored metres per second times speed_factor: with a factor of 2, a stored 2 shows as "4.0".
QString CDlg_Route_Settings::horizSpeed() const { return oneDecimal(g_mark_manager.horiz_speed * speed_factor); }
// Seconds per metre divided by the metres-to-unit factor gives seconds per user unit: with a
// factor of 2, 3600 s/m shows as "1800.0".
QString CDlg_Route_Settings::ascent() const { return oneDecimal(g_mark_manager.ascent_sec_per_meter / elevation_factor); }
QString CDlg_Route_Settings::descent() const
{
    return oneDecimal(g_mark_manager.descent_sec_per_meter / elevation_factor);
}
QString CDlg_Route_Settings::speedUnits() const { return QString::fromLatin1(CUnits::tab_speed_units[m_speedUnit]); }
QString CDlg_Route_Settings::elevUnits() const
{
    return QStringLiteral("sec/") + QString::fromLatin1(CUnits::tab_depth_units[m_depthUnit]);
}

int CDlg_Route_Settings::averagingTime() const { return int(COverlayGPSPosition::averaging_time); }

void CDlg_Route_Settings::setAveragingTime(int seconds)
{
    // A refused or unchanged value neither writes nor emits.
    if (!acceptsValue(QStringLiteral("averaging_time"), seconds) || double(seconds) == COverlayGPSPosition::averaging_time)
        return;
    COverlayGPSPosition::averaging_time = seconds;
    // Only flags the own-ship section; it is written by the next PersistantData::SaveAll, such as
    // the one acceptSettings runs.
    COverlayGPSPosition::persistor.modified = true;
    Q_EMIT averagingTimeChanged();
}

bool CDlg_Route_Settings::autoReverse() const { return g_mark_manager.auto_reverse; }
void CDlg_Route_Settings::setAutoReverse(bool on)
{
    if (g_mark_manager.auto_reverse == on)
        return;
    g_mark_manager.auto_reverse = on;
    Q_EMIT autoReverseChanged();
}

// The inverse of the getters: speed is divided by speed_factor and times are multiplied by
// elevation_factor, so typing "4.0" with a speed factor of 2 stores 2 m/s. Each value is checked
// against its own field only.
void CDlg_Route_Settings::acceptSettings(double spd, double asc, double desc)
{
    if (acceptsValue(QStringLiteral("horiz_speed"), spd))
        g_mark_manager.horiz_speed = float(spd / speed_factor);
    if (acceptsValue(QStringLiteral("ascent"), asc))
        g_mark_manager.ascent_sec_per_meter = float(asc * elevation_factor);
    if (acceptsValue(QStringLiteral("descent"), desc))
        g_mark_manager.descent_sec_per_meter = float(desc * elevation_factor);
    // One persistor, found by the speed key, is flagged for the three values; SaveAll then writes
    // it and any other flagged section.
    if (PersistantData *p = PersistantData::find_persistor("CMarkManager:horiz_speed"))
        p->modified = true;
    PersistantData::SaveAll();
}
