/*
 * Registers the settings factories of the race start and sailing axis page items, and implements
 * how those items update and respond to clicks. Timer items react to the start timer, the
 * distance-to-start data and a heartbeat. The ping and start buttons write the shared start line
 * or start time, publish the change and save it at once. Axis items compare wind, heading and COG
 * with theStartLine.axis, and measure line bias on a flat local grid whose origin is the right end
 * of the line. Titles are rebuilt only when the state, unit or axis they show changes, which is
 * tracked in each item's own fields.
 */
#include "instruments/RaceStartItems.h"

#include "input/OverlayGPSPosition.h"

#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "core/formatMessage.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kDegrees = 180.0 / M_PI;
constexpr double kRadians = M_PI / 180.0;

// This dereferences CUnits::Default with no check, so default units must exist before any item
// formats a value.
CUnits &raceUnits() { return *CUnits::Default; }

template <class Item>
CDisplayView::CItemSettings *makeRaceSettings(const CDisplayView::CItemSettingsType &kind)
{
    // Allocates with new and returns the pointer to whoever calls the factory. Item::CSettings is
    // the CRaceItemSettings<Item> alias, whose CreateItem builds an Item.
    return new typename Item::CSettings(kind);
}

template <class Item>
void install()
{
    // The factory is keyed on Item::kKind, so every class passed to install needs both a static
    // kKind and a CSettings alias.
    CDisplayView::CItemSettingsType::installFactory(Item::kKind, makeRaceSettings<Item>);
}

} // namespace

void installRaceStartKinds()
{
    install<DisplayStartTimer>();
    install<DisplayStartDistance>();
    install<DisplayStartEarly>();
    install<DisplayStartPingRight>();
    install<DisplayStartPingLeft>();
    install<DisplayStartCountdown>();
    install<TrueWind_from_axis>();
    install<Heading_from_axis>();
    install<COG_from_axis>();
    install<Line_Bias_from_axis>();
    install<Line_Bias_from_wind>();
    install<CDispAxis>();
    install<CDispVMGAlongAxis>();
}

// ---- Start timer items ----------------------------------------------------------

void CTimerItem::addMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    // The lambda captures the anchor by value, so the menu entry still works after this call
    // returns.
    menu.Add("Timer Settings", [anchor] { CDataStartTimer::showSettingsDialog(anchor); });
}

void CTimerButton::addMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    menu.Add("Timer Settings", [anchor] { CDataStartTimer::showSettingsDialog(anchor); });
}

DisplayStartTimer::DisplayStartTimer(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CTimerItem(settings_, pageWindow), CHeartbeat::Counter(10)
{
    SetTitleUnits("Time till start", "");
    AlignToClock(1);
}

void DisplayStartTimer::update()
{
    // A start time of 0 means that no start is set. In that case the item shows "---" under the
    // neutral title.
    const double start = theStartTime.time_of_start;
    if (start == 0) {
        if (shown_state != 0) {
            SetTitleUnits("Time till start", "");
            SetValue("---");
            shown_state = 0;
        }
        return;
    }
    // Example: with the gun at the timestamp now + 75, remaining is 75 and the countdown is shown.
    // At now − 12, the next branch shows "+" and the elapsed time for 12.
    const double remaining = start - CHeartbeat::Timestamp();
    std::string value;
    if (remaining > 0) {
        value = CUnits::FormatElapsedTime(remaining);
        // shown_state remembers which title is shown, so SetTitleUnits runs only when the phase
        // changes and not on every heartbeat.
        if (shown_state != 1) {
            SetTitleUnits("Time to start", "");
            shown_state = 1;
        }
    } else {
        if (shown_state != 2) {
            SetTitleUnits("Time since start", "");
            shown_state = 2;
        }
        // 0 - remaining: at the gun itself, +0 rather than -0.
        value = "+" + CUnits::FormatElapsedTime(0.0 - remaining);
    }
    SetValue(value);
}

DisplayStartDistance::DisplayStartDistance(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CTimerItem(settings_, pageWindow)
{
    SetTitleUnits("Distance to Line", "");
}

void DisplayStartDistance::OnUpdate(CDataDistanceToStart &data)
{
    // Without a distance the value is blanked, but the title keeps the unit it last showed.
    if (!data.have_distance) {
        SetValue("");
        return;
    }
    std::string value, unit;
    raceUnits().FormatDistance(float(data.distance_to_line), value, unit);
    // The title changes only with the unit: a fix a second need not
    // rebuild it.
    if (unit != m_unit) {
        SetTitleUnits("Distance to Line", unit);
        m_unit = unit;
    }
    SetValue(value);
}

DisplayStartEarly::DisplayStartEarly(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CTimerItem(settings_, pageWindow)
{
    SetTitleUnits("ETA Early/Late", "");
}

void DisplayStartEarly::OnUpdate(CDataDistanceToStart &data)
{
    // When there is no prediction the item is blank, and the Early/Late title stays as it was.
    if (!data.have_late) {
        SetValue("");
        return;
    }
    // Early or late by the whole seconds shown: less than half a second
    // early shows as "+0", as on time does, never as "-0". Adding 0 turns
    // a rounded -0 into 0.
    const double seconds = std::nearbyint(data.seconds_late) + 0.0;
    // Zero counts as late. Example: seconds_late −0.4 rounds to −0, becomes 0 and shows "+0" under
    // "Late (s)". A value of −3.6 rounds to −4 and is shown as early.
    const int late = seconds >= 0 ? 1 : 0;
    if (late != m_late) {
        SetTitleUnits(late ? "Late (s)" : "Early (s)", "");
        m_late = late;
    }
    SetValue(late ? "+" + formatFixed(seconds, 0) : formatFixed(seconds, 0));
}

DisplayStartPing::DisplayStartPing(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow,
                                   bool right)
    : CTimerButton(settings_, pageWindow), m_right(right)
{
    SetLabel(right ? "Ping Right" : "Ping Left");
}

void DisplayStartPing::OnClick()
{
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // A ping marks where the boat is now: an old or missing position would
    // put the line somewhere else without a word.
    if (own.fix_status == 0 || !ValidLatLon(own.latitude, own.longitude) || std::fabs(own.longitude) > 180) {
        MessageBoxOK(hWnd(), "Start line", kNoFix);
        return;
    }
    // This edits the shared start line in place, so every listener of theStartLine sees the new
    // end after publish.
    CDataStartLine &line = theStartLine;
    if (m_right)
        line.setRight(own.latitude, own.longitude);
    else
        line.setLeft(own.latitude, own.longitude);
    startdata::publish(line);
    // Saved at once: the line end is lost otherwise when the program ends
    // before the next save.
    startdata::saveLine();
}

DisplayStartCountdown::DisplayStartCountdown(CDisplayView::CItemSettings &settings_,
                                             CDisplayView::IWindow &pageWindow)
    : CTimerButton(settings_, pageWindow)
{
    SetLabel("Start");
}

void DisplayStartCountdown::OnClick()
{
    // The gun time is whatever startFrom derives from the current timestamp. It is then published
    // and saved in the same order as a ping.
    theStartTime.time_of_start = theStartTime.startFrom(CHeartbeat::Timestamp());
    startdata::publish(theStartTime);
    startdata::saveTimer();
}

// ---- Axis texts ----------------------------------------------------------------------

std::string axistext::signedAngle(double degrees, double axis)
{
    const double d = angleDifference(degrees, axis);
    // Adding 0.4999 rounds halves down. For example, 12.5 gives 12, 12.6 gives 13 and −0.3 gives
    // 0.
    const int whole = int(std::fabs(d) + 0.4999);
    // An angle that rounds to 0 is "+000" from either side.
    return stringprintf("%c%03d", d < 0 && whole > 0 ? '-' : '+', whole);
}

bool axistext::lineVector(const CDataStartLine &line, double &east, double &north)
{
    if (!line.haveBothEnds())
        return false;
    CSimpleGrid grid;
    // With the right end as the origin, the left end's grid coordinates form the line vector, from
    // the right end to the left end, in metres east and north.
    grid.SetOrigin(line.right_lat, line.right_lon);
    grid.latlon_to_xy(line.left_lat, line.left_lon, east, north);
    // A conversion that yields NaN or infinity is treated the same as a missing end.
    return std::isfinite(east) && std::isfinite(north);
}

double axistext::biasAlong(double east, double north, double direction)
{
    // This is the dot product with the unit vector of the bearing (sin, cos). Example: direction
    // 90 with east 100 and north 0 gives 100.
    return std::sin(direction * kRadians) * east + std::cos(direction * kRadians) * north;
}

std::string axistext::lineBias(const CUnits &u, double x, double y, double direction, bool noNegativeAngle)
{
    const double length = std::hypot(x, y);
    // Written as a negation so that a NaN length is also rejected.
    if (!(length >= CDataDistanceToStart::kMinLine && length <= CDataDistanceToStart::kMaxLine))
        return {};
    // The bearing of the line's normal: the line from the right end to the
    // left end turned 90 degrees clockwise.
    const double normal = std::atan2(y, -x) * kDegrees;
    double d = angleDifference(normal, direction);
    double v = biasAlong(x, y, direction);
    char marker = '<';
    // A negative projection means the right end lies further along the direction. The marker and
    // the angle are flipped so that the distance shown is positive. Example: x −100, y 0 at
    // direction 10 gives v ≈ −17.4, which is shown as ">" and 17.4.
    if (v < 0) {
        marker = '>';
        d = -d;
        v = -v;
    }
    // When this is set, a flipped angle that came out negative is shown as 0 rather than with a
    // minus sign.
    if (noNegativeAngle && d < 0)
        d = 0;
    // Whole degrees as shown; adding 0 turns a rounded -0 into 0.
    const double degrees = std::nearbyint(d) + 0.0;
    std::string value, unit;
    u.FormatDistance(float(v), value, unit);
    return stringprintf("%c%s %s%c%.0f\xC2\xB0", marker, value.c_str(), unit.c_str(),
                        marker, degrees);
}

// ---- Axis items ------------------------------------------------------------------------

void CAxisTextItem::addMenus(CActionSheetMenu &menu, OV_HWND)
{
    // The dialog is anchored to the item's own window, not to the anchor passed in, unlike the
    // timer items' menus.
    OV_HWND own = hWnd();
    menu.Add("Set Axis", [own] { CDataStartTimer::showAxisDialog(own); });
}

bool CAxisTextItem::axisChanged()
{
    // shown_axis starts at 999, and a units update resets it to 999. Either way the next call
    // reports a change, so the title gets rebuilt.
    if (theStartLine.axis == shown_axis)
        return false;
    shown_axis = theStartLine.axis;
    return true;
}

std::string CAxisTextItem::titleWithAxis(const char *prefix) const
{
    std::string bearing;
    // This formats shown_axis, so it must be called after axisChanged has taken the new axis.
    raceUnits().FormatBearing(shown_axis, bearing);
    return prefix + bearing;
}

TrueWind_from_axis::TrueWind_from_axis(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CAxisTextItem(settings_, pageWindow)
{
    // Because shown_axis is still 999 at this point, this first call builds the title.
    updateTitle();
}

void TrueWind_from_axis::updateTitle()
{
    if (axisChanged())
        SetTitleUnits(titleWithAxis("True Wind vs "), "");
}

void TrueWind_from_axis::OnUpdate(CDataTrueWind &wind)
{
    // The raw axis is compared, not shown_axis, so the value is current even before updateTitle
    // runs.
    SetValue(axistext::signedAngle(wind.damping.direction, theStartLine.axis));
    updateTitle();
}

Heading_from_axis::Heading_from_axis(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CAxisTextItem(settings_, pageWindow)
{
    updateTitle();
}

void Heading_from_axis::updateTitle()
{
    if (axisChanged())
        SetTitleUnits(titleWithAxis("Heading vs "), "");
}

void Heading_from_axis::OnUpdate(CDataSpeedDirection &motion)
{
    const float heading = motion.compass.heading;
    // A heading of 900 or more, or one that is not finite, is treated as no heading.
    SetValue(heading >= 900 || !std::isfinite(heading) ? std::string("---")
                                                        : axistext::signedAngle(heading, theStartLine.axis));
    updateTitle();
}

COG_from_axis::COG_from_axis(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CAxisTextItem(settings_, pageWindow)
{
    updateTitle();
}

void COG_from_axis::updateTitle()
{
    if (axisChanged())
        SetTitleUnits(titleWithAxis("COG vs "), "");
}

void COG_from_axis::OnUpdate(CDataSpeedDirection &motion)
{
    const float course = motion.gps_course;
    // The course additionally treats negative values as having no course.
    SetValue(course >= 900 || course < 0 || !std::isfinite(course)
                 ? std::string("---")
                 : axistext::signedAngle(course, theStartLine.axis));
    updateTitle();
}

Line_Bias_from_axis::Line_Bias_from_axis(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CAxisTextItem(settings_, pageWindow)
{
    updateTitle();
}

// This item listens to no wind or motion data. Its value is recomputed here, on line and unit
// updates, through the base class OnUpdate overloads.
void Line_Bias_from_axis::updateTitle()
{
    if (axisChanged())
        SetTitleUnits(titleWithAxis("Start Line vs "), "");
    double x = 0, y = 0;
    if (!axistext::lineVector(theStartLine, x, y)) {
        SetValue("---");
        return;
    }
    // false keeps the sign of the angle, so the normal can be shown on either side of the axis.
    const std::string text = axistext::lineBias(raceUnits(), x, y, theStartLine.axis, false);
    SetValue(text.empty() ? std::string("---") : text);
}

Line_Bias_from_wind::Line_Bias_from_wind(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemText(settings_, pageWindow, false)
{
    // This fills the item from the current line right away instead of waiting for the first line
    // update.
    OnUpdate(theStartLine);
}

void Line_Bias_from_wind::OnUpdate(CDataStartLine &line)
{
    SetTitleUnits("Start Line vs True Wind", "");
    // Cleared first, so any early return leaves wind updates showing "---".
    usable_line = false;
    // A line that is gone shows "---" at once, like one of no use.
    if (!axistext::lineVector(line, line_east, line_north)) {
        SetValue("---");
        return;
    }
    const double length = std::hypot(line_east, line_north);
    // This is the same length rule lineBias applies. When the line is usable, the value shown
    // stays unchanged until the next true wind update.
    if (!(length >= CDataDistanceToStart::kMinLine && length <= CDataDistanceToStart::kMaxLine)) {
        SetValue("---");
        return;
    }
    usable_line = true;
}

void Line_Bias_from_wind::OnUpdate(CDataTrueWind &wind)
{
    if (!usable_line) {
        SetValue("---");
        return;
    }
    // Passing true clamps a flipped negative angle to 0.
    SetValue(axistext::lineBias(raceUnits(), line_east, line_north, wind.damping.direction, true));
}

CDispAxis::CDispAxis(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CAxisTextItem(settings_, pageWindow)
{
    updateTitle();
}

void CDispAxis::updateTitle()
{
    // The value here is the axis itself, so it is set only when the axis changes, along with the
    // title.
    if (!axisChanged())
        return;
    SetTitleUnits("Course Axis", "");
    std::string bearing;
    raceUnits().FormatBearing(shown_axis, bearing);
    SetValue(bearing);
}

CDispVMGAlongAxis::CDispVMGAlongAxis(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CAxisTextItem(settings_, pageWindow)
{
    updateTitle();
}

void CDispVMGAlongAxis::updateTitle()
{
    if (!axisChanged())
        return;
    // The low two bits of the units' speed setting select the unit label shown in the title.
    SetTitleUnits(titleWithAxis("VMG to "), CUnits::tab_speed_units[raceUnits().speed & 3]);
    // The axis unit vector is cached so that each motion update needs only a dot product. Example:
    // an axis of 90 gives (1, 0).
    axis_east = std::sin(double(shown_axis) * kRadians);
    axis_north = std::cos(double(shown_axis) * kRadians);
}

void CDispVMGAlongAxis::OnUpdate(CDataSpeedDirection &motion)
{
    // Called first so that the cached vector matches the current axis before it is used.
    updateTitle();
    if (motion.direction_source == CDataSpeedDirection::SOURCE_NONE) {
        SetValue("---");
        return;
    }
    // The speed times the dot product of the axis vector with the motion's direction components.
    // Example: for axis 0 the vector is (0, 1), so v = speed × dir_north.
    const double v = motion.get_speed() * (axis_east * motion.dir_east + axis_north * motion.dir_north);
    std::string text;
    raceUnits().FormatSpeedValue(float(v), text);
    SetValue(text);
}
