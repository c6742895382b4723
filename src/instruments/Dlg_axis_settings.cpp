/*
 * The sailing-axis dialog. The constructor takes a snapshot of the stored axis in the user's
 * bearing units and of the goto leg bearing. Two listener callbacks keep the heading/COG and the
 * averaged true wind up to date. onDismiss picks the new axis from the closing code, wraps it,
 * publishes it and saves it.
 */
#include "instruments/Dlg_axis_settings.h"
#include "instruments/StartData.h"

#include "input/TrueWind.h"
#include "overlays/MarkManager.h"

#include "core/Units.h"
#include "ui/FieldText.h"

#include <cmath>
#include <cstdlib>

void CDataStartTimer::showAxisDialog(OV_HWND anchor)
{
    // No setup callback is needed; the constructor reads everything the dialog shows.
    COVDialog::ShowDialog<CDlg_axis_settings>(anchor.data(), QPointF(), [](CDlg_axis_settings *) {});
}

namespace {

CUnits &units() { return *CUnits::Default; }

} // namespace

CDlg_axis_settings::CDlg_axis_settings(QQuickItem *parent) : COVDialog(parent)
{
    units().GetBearingUnit(m_units);
    units().FormatBearingValue(theStartLine.axis, m_axis);
    // atoi keeps only the leading whole number of the formatted text; the step arrows start from
    // it.
    m_storedAxis = std::atoi(m_axis.c_str());
    float legBearing = 999;
    // 999 is a placeholder for "unknown". The leg bearing is used only when GetAxis succeeds and
    // returns a value below 900.
    if (g_mark_manager.goto_data.GetAxis(legBearing) && legBearing < 900) {
        m_gotoValue = legBearing;
        units().FormatBearing(legBearing, m_goto);
    }
}

CDlg_axis_settings::~CDlg_axis_settings()
{
    Listener<CDataSpeedDirection>::DetachListener();
    Listener<CDataTrueWind>::DetachListener();
}

void CDlg_axis_settings::OnUpdate(CDataSpeedDirection &motion)
{
    m_heading.clear();
    m_cog.clear();
    m_headingValue = 0;
    m_cogValue = 0;
    // COG counts only above 1.0 speed and with a course below 900. Otherwise it stays empty and 0,
    // as do headings of 900 or more.
    if (motion.gps_speed > 1.0f && motion.gps_course < 900) {
        m_cogValue = motion.gps_course;
        units().FormatBearing(m_cogValue, m_cog);
    }
    if (motion.compass.heading < 900) {
        m_headingValue = motion.compass.heading;
        units().FormatBearing(m_headingValue, m_heading);
    }
    Q_EMIT changed();
}

void CDlg_axis_settings::OnUpdate(CDataTrueWind &)
{
    m_windValue = CDataTrueWind::theAverageTrueWind.damping.direction;
    units().FormatBearing(m_windValue, m_wind);
    Q_EMIT changed();
}

void CDlg_axis_settings::onDismiss(int code)
{
    double axis = 0;
    switch (code) {
    case kTyped: {
        // Read as every number field reads ("92,5" and "92.5" alike).
        const std::optional<double> typed = numberFromText(QString::fromStdString(m_axis));
        if (!typed)
            return; // no number: the axis stays
        axis = *typed;
        // In bearing mode 1 the magnetic variation is added to the typed value, e.g. 90 with a
        // variation of 5 stores 95.
        if (units().bearings == 1)
            axis += units().magnetic_variation;
        break;
    }
    case kFromWind:
        axis = m_windValue;
        break;
    case kFromCourse:
        axis = m_cogValue;
        break;
    case kFromGoto:
        axis = m_gotoValue;
        break;
    case kFromHeading:
        axis = m_headingValue;
        break;
    default:
        return; // closed without a choice
    }
    // Every choice is wrapped into 0..360, then published and saved in that order.
    theStartLine.axis = wrapDegrees(axis);
    startdata::publish(theStartLine);
    startdata::saveLine();
}
