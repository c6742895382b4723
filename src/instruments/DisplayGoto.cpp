/*
 * Shows goto and route navigation as text items, a steering arrow and an upcoming-waypoint list.
 * Each text kind implements texts(), which turns a CDataGotoMark record into a title, units and a
 * value. CGotoText::OnUpdate applies the title and units only when texts returns true and always
 * shows the value, so kinds that return false keep their idle title. Angle and Arrow also listen
 * for heading updates and combine them with the last bearing they received. ComingUp walks the
 * route's legs, adding leg lengths to the distance to the active mark.
 */
#include "instruments/DisplayGoto.h"
#include "instruments/ItemTexts.h"

#include "core/Units.h"
#include "core/utils.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdio>

namespace NDisplayGoto {

namespace {

// The latest fix held by the GPS overlay, shared by all items.
const CDataGPSPosition &own() { return COverlayGPSPosition::theLatestPosition; }

// A null mark gives an empty name.
std::string nameOf(const COverlayMark *mark) { return mark ? mark->name : std::string(); }

// The route's last waypoint while a route is followed, else the mark.
std::string endName(const CDataGotoMark &record)
{
    // The last waypoint may be null, which gives an empty name.
    if (record.route && !record.route->waypoints.empty())
        return nameOf(record.route->waypoints.back());
    return nameOf(record.mark);
}

// A non-finite distance, such as one with no mark, shows "---" and clears the units.
std::string distanceValue(float metres, std::string &units)
{
    if (!std::isfinite(metres)) {
        units.clear();
        return "---";
    }
    std::string value;
    CUnits::Default->FormatDistance(metres, value, units);
    return value;
}

} // namespace

// Brings d into -180..180 and marks the side: 270 becomes -90 and shows "<90°". Positive values
// show "N°>". The bytes are the UTF-8 degree sign.
std::string turnText(int d)
{
    while (d > 180)
        d -= 360;
    while (d < -180)
        d += 360;
    // 32 bytes hold any int with the arrow and the degree sign.
    char text[32];
    if (d < 0)
        std::snprintf(text, sizeof text, "<%d\xC2\xB0", -d);
    else
        std::snprintf(text, sizeof text, "%d\xC2\xB0>", d);
    return text;
}

// A non-finite difference, for example from a missing heading, gives an empty text. The int
// conversion truncates, so 45.9 shows as 45.
std::string turnText(float bearing, float heading)
{
    const float d = bearing - heading;
    if (!std::isfinite(d))
        return std::string();
    return turnText(int(d));
}

// Left of the track puts the arrow before the value, right puts it after: -120 gives "<" plus the
// text for 120.
std::string crossTrackText(float metres, std::string &units)
{
    if (metres < 0)
        return "<" + distanceValue(-metres, units);
    return distanceValue(metres, units) + ">";
}

// ---- Text items ---------------------------------------------------------------

void CGotoTextItemWithMenu::addMenus(CActionSheetMenu &menu, OV_HWND anchor) { addNavigationMenus(menu, anchor); }

CGotoText::CGotoText(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow, const char *idleTitle,
                     const std::string &units)
    : CGotoTextItemWithMenu(settings_, pageWindow), m_idleTitle(idleTitle), m_speedUnits(units)
{
    SetTitleUnits(m_idleTitle, units);
}

// The strings start empty each time. Any value that texts leaves unset blanks the display.
void CGotoText::OnUpdate(CDataGotoMark &record)
{
    std::string title, units, value;
    if (texts(record, title, units, value))
        SetTitleUnits(title, units);
    show(value);
}

void CGotoText::show(const std::string &value)
{
    // m_shown keeps the last value so Angle and NextTurn can show it again when they have nothing
    // new.
    m_shown = value;
    SetValue(value);
}

// Each plain kind differs only in its idle title.
#define OV_GOTO_CTOR(Name, idle)                                                                                      \
    Name::Name(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CGotoText(s, w, idle) {}

OV_GOTO_CTOR(Distance, "Dist to WP")
OV_GOTO_CTOR(Bearing, "Bearing to WP")
OV_GOTO_CTOR(CrossTrack, "X-Track")
OV_GOTO_CTOR(EstTimeToGo, "Time to WP")
OV_GOTO_CTOR(EstTimeOfArrival, "ETA Next WP")
OV_GOTO_CTOR(DistanceToEnd, "Dist to End")
OV_GOTO_CTOR(PercentageToEnd, "% Along Route")
OV_GOTO_CTOR(EstTimeToEnd, "Time to End")
OV_GOTO_CTOR(ETAatEnd, "ETA at End")
OV_GOTO_CTOR(NextTurn, "Turn After WP")
OV_GOTO_CTOR(WaypointName, "Waypoint")
#undef OV_GOTO_CTOR

VMGParallelLeg::VMGParallelLeg(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CGotoText(s, w, "VMG // Leg", itemtexts::speedUnitName())
{
}

VMGtoMark::VMGtoMark(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CGotoText(s, w, "VMG to WP", itemtexts::speedUnitName())
{
}

// With no mark, the idle title returns and the value is blank.
bool Distance::texts(const CDataGotoMark &r, std::string &title, std::string &units, std::string &value)
{
    if (!r.mark) {
        title = m_idleTitle;
        return true;
    }
    title = "Dist: " + nameOf(r.mark);
    value = distanceValue(r.distance, units);
    return true;
}

bool Bearing::texts(const CDataGotoMark &r, std::string &title, std::string &units, std::string &value)
{
    if (!r.mark) {
        title = m_idleTitle;
        return true;
    }
    title = nameOf(r.mark) + " bears";
    // The bearing unit is set even when the bearing is not finite; the value then stays empty.
    CUnits::Default->GetBearingUnit(units);
    if (std::isfinite(r.bearing))
        CUnits::Default->FormatBearingValue(r.bearing, value);
    return true;
}

bool CrossTrack::texts(const CDataGotoMark &r, std::string &title, std::string &units, std::string &value)
{
    // Returning false keeps the title as it was and blanks the value.
    if (!r.mark)
        return false;
    title = m_idleTitle;
    value = crossTrackText(r.cross_track, units);
    return true;
}

bool EstTimeToGo::texts(const CDataGotoMark &r, std::string &title, std::string &, std::string &value)
{
    if (!r.mark) {
        title = m_idleTitle;
        return true;
    }
    title = "Time: " + nameOf(r.mark);
    const double t = r.time_to_next_WP();
    // A zero, negative or non-finite time shows "---".
    value = t > 0 && std::isfinite(t) ? CUnits::FormatElapsedTime(t) : "---";
    return true;
}

bool EstTimeOfArrival::texts(const CDataGotoMark &r, std::string &title, std::string &, std::string &value)
{
    if (!r.mark) {
        title = m_idleTitle;
        return true;
    }
    title = "ETA: " + nameOf(r.mark);
    const double t = r.time_to_next_WP();
    // The time to go is added to the last fix time, so the ETA follows the GPS clock.
    value = t > 0 && std::isfinite(t) ? CUnits::FormatTimeOfDay(own().fix_time + t) : "--:--";
    return true;
}

bool DistanceToEnd::texts(const CDataGotoMark &r, std::string &title, std::string &units, std::string &value)
{
    if (!r.mark) {
        title = m_idleTitle;
        return true;
    }
    title = "Dist: " + endName(r);
    // Distance to the next mark plus what remains of the route after it.
    value = distanceValue(r.distance + r.remaining_after, units);
    return true;
}

bool PercentageToEnd::texts(const CDataGotoMark &r, std::string &, std::string &, std::string &value)
{
    if (!r.mark || !r.route)
        return false;
    const float length = float(r.route->TotalLengthofSegments());
    // The negated test also rejects a NaN length.
    if (!(length > 1))
        return false;
    const float along = r.component_parallel_to_leg(float(r.position_x), float(r.position_y));
    // For a length of 1000, remaining_after 600 and along 100: (1000 − 500) / 1000 × 100 gives
    // 50%, shown after truncation to an int.
    const float p = (length - (r.remaining_after - along)) / length * 100;
    if (!std::isfinite(p))
        value = "---";
    else
        value = std::to_string(int(p)) + "%";
    // The idle title is never replaced.
    return false;
}

bool EstTimeToEnd::texts(const CDataGotoMark &r, std::string &title, std::string &, std::string &value)
{
    if (!r.mark) {
        title = m_idleTitle;
        return true;
    }
    title = "Time: " + endName(r);
    // The two times are added as double.
    const double t = double(r.time_to_next_WP()) + r.additional_time_after_WP();
    value = t > 0 && std::isfinite(t) ? CUnits::FormatElapsedTime(t) : "---";
    return true;
}

bool ETAatEnd::texts(const CDataGotoMark &r, std::string &title, std::string &, std::string &value)
{
    if (!r.mark) {
        title = m_idleTitle;
        return true;
    }
    title = "ETA: " + endName(r);
    const double t = double(r.time_to_next_WP()) + r.additional_time_after_WP();
    value = t > 0 && std::isfinite(t) ? CUnits::FormatTimeOfDay(own().fix_time + t) : "--:--";
    return true;
}

bool VMGParallelLeg::texts(const CDataGotoMark &r, std::string &, std::string &, std::string &value)
{
    const CDataGPSPosition &p = own();
    // Without a fix the value stays blank. Otherwise the speed is scaled by the course direction's
    // component along the leg.
    if (r.mark && p.fix_status != 0)
        value = itemtexts::speedValue(p.get_speed() * r.component_parallel_to_leg(p.dir_east, p.dir_north));
    return false;
}

bool VMGtoMark::texts(const CDataGotoMark &r, std::string &, std::string &, std::string &value)
{
    const CDataGPSPosition &p = own();
    // A dot product of the direction to the mark and the course direction, so the speed is scaled
    // by the cosine of the angle between them when both are unit vectors.
    if (r.mark && p.fix_status != 0)
        value = itemtexts::speedValue(p.get_speed() * (r.to_mark_east * p.dir_east + r.to_mark_north * p.dir_north));
    return false;
}

bool NextTurn::texts(const CDataGotoMark &r, std::string &, std::string &, std::string &value)
{
    const CDataGPSPosition &p = own();
    if (!r.mark || !r.mark_after || p.fix_status == 0 || !r.grid.isValid())
        return false;
    double e = 0, n = 0;
    // The mark after the next one, projected onto the record's grid and taken relative to the own
    // grid position.
    r.grid.latlon_to_xy(r.mark_after->lat, r.mark_after->lon, e, n);
    const double east = e - r.position_x, north = n - r.position_y;
    const double range = std::sqrt(east * east + north * north);
    // Within 5 grid units, or for a NaN range, the direction is unstable, so the previous text
    // stays.
    if (!(range > 5)) {
        value = m_shown;
        return false;
    }
    if (p.direction_source != CDataSpeedDirection::SOURCE_NONE)
        value = turnText(fast_atan2(float(north / range), float(east / range)), p.get_heading());
    return false;
}

bool WaypointName::texts(const CDataGotoMark &r, std::string &, std::string &, std::string &value)
{
    value = nameOf(r.mark);
    return false;
}

Angle::Angle(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CGotoText(s, w, "Turn") {}

bool Angle::texts(const CDataGotoMark &r, std::string &title, std::string &, std::string &value)
{
    // 999 stands for no bearing and is tested against 900 in OnUpdate.
    m_lastBearing = r.mark ? r.bearing : 999;
    title = r.mark ? "Turn to " + nameOf(r.mark) : m_idleTitle;
    // Reuses the last turn so a goto record does not blank it; heading updates recompute it.
    value = m_shown;
    return true;
}

void Angle::OnUpdate(CDataSpeedDirection &direction)
{
    std::string value;
    if (m_lastBearing < 900 && direction.direction_source != CDataSpeedDirection::SOURCE_NONE)
        value = turnText(m_lastBearing, direction.get_heading());
    show(value);
}

// ---- Arrow -------------------------------------------------------------------------

// Interactive, as the goto texts are: a right click or a long press opens
// the navigation menu.
Arrow::Arrow(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CItemDraw(s, w, true) {}

void Arrow::addMenus(CActionSheetMenu &menu, OV_HWND anchor) { addNavigationMenus(menu, anchor); }

void Arrow::OnUpdate(CDataGotoMark &record)
{
    // A bearing of 900 or more means no target.
    if (record.bearing < 900) {
        target_dir_x = record.to_mark_east;
        target_dir_y = record.to_mark_north;
        has_target = true;
    } else {
        has_target = false;
    }
}

void Arrow::OnUpdate(CDataSpeedDirection &direction)
{
    if (has_target && direction.direction_source != CDataSpeedDirection::SOURCE_NONE) {
        const float hx = direction.dir_east, hy = direction.dir_north;
        // Turns the target direction into the boat's frame: x is the cross product and y the dot
        // product. Heading north with the target east gives (1, 0), an arrow pointing right.
        arrow_x = hy * target_dir_x - hx * target_dir_y;
        arrow_y = hx * target_dir_x + hy * target_dir_y;
        switch (direction.direction_source) {
        case CDataSpeedDirection::SOURCE_AVERAGED: arrow_color = QColor(0, 0, 153, 180); break;
        case CDataSpeedDirection::SOURCE_GPS: arrow_color = QColor(0, 153, 0, 180); break;
        default: arrow_color = QColor(153, 0, 0, 180); break;
        }
    } else {
        // Once faded, later updates without a target return before repainting.
        if (arrow_color.alpha() <= 16)
            return;
        arrow_x = 0;
        arrow_y = 1;
        arrow_color = QColor(128, 128, 128, 16);
    }
    if (!window)
        return;
    // Painted again only when the picture changes: another colour, or a
    // turn that moves the tip (the point farthest from the middle) by an
    // eighth of a pixel or more since the last painting asked for. A
    // steady course repaints nothing.
    int w = 0, h = 0;
    window->GetSize(w, h);
    // The tip's movement in pixels, at half of the smaller window side. In a 200×100 window, a
    // change of 0.0025 in direction is 0.125 px.
    const double tip = std::hypot(arrow_x - m_paintedX, arrow_y - m_paintedY) * std::min(w, h) / 2;
    if (arrow_color == m_paintedColor && tip < 0.125)
        return;
    m_paintedX = arrow_x;
    m_paintedY = arrow_y;
    m_paintedColor = arrow_color;
    window->Invalidate();
}

void Arrow::onDraw(QPainter *painter, double w, double h)
{
    // Below 10 px of radius the arrow is not drawn.
    const double s = std::min(w, h) / 2;
    if (s < 10 || arrow_color.alpha() == 0 || !painter)
        return;
    const float a = float(arrow_x * s), b = float(arrow_y * s);
    // The first coordinate is across the arrow and the second along it, with the tip at (0, 1).
    // For an upright arrow the tip maps to h/2 − s, which is the top.
    static const double shape[7][2] = {{0, 1},        {0.7, 0.3},   {0.35, 0.3}, {0.35, -0.85},
                                       {-0.35, -0.85}, {-0.35, 0.3}, {-0.7, 0.3}};
    QPolygonF polygon;
    for (const auto &p : shape)
        polygon << QPointF(w / 2 + p[0] * b + p[1] * a, h / 2 + p[0] * a - p[1] * b);
    // Saving and restoring keeps the antialiasing, brush and pen from leaking into later painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(arrow_color);
    painter->setPen(QPen(Qt::white, 2));
    painter->drawPolygon(polygon);
    painter->restore();
}

// ---- Coming up ---------------------------------------------------------------------

ComingUp::ComingUp(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CItemMultilineText(s, w, false)
{
    SetValue("Coming up...");
}

// Returns the lines added: 0 for a null or unnamed mark, 1 for the name, 2 with a description.
int ComingUp::AddWP(const COverlayMark *mark, double distance, std::string &text)
{
    if (!mark || mark->name.empty())
        return 0;
    if (!text.empty())
        text += "\n";
    std::string formatted;
    CUnits::Default->FormatDistance(float(distance), formatted);
    text += formatted + ": " + mark->name;
    if (mark->description.empty())
        return 1;
    text += "\n(" + mark->description + ")";
    return 2;
}

std::string ComingUp::textFor(const CDataGotoMark &r) const
{
    std::string text;
    // With no route, only the single mark is listed.
    if (!r.route) {
        if (!r.mark)
            return "Coming up...";
        AddWP(r.mark, r.distance, text);
        return text;
    }
    if (!r.mark)
        return "Coming up...";
    const auto &legs = r.route->segments;
    size_t leg = 0;
    int lines = 0;
    double d = r.distance;
    // When the mark is the first waypoint, it is listed and the first leg's length is added before
    // the loop. Otherwise the loop starts at the leg that ends at the mark.
    if (!r.route->waypoints.empty() && r.route->waypoints.front() == r.mark) {
        lines = AddWP(r.mark, d, text);
        if (legs.empty())
            return text;
        d += legs.front().length;
    } else {
        while (leg < legs.size() && legs[leg].to != r.mark)
            ++leg;
        // "?" shows that the mark is on no leg of the route.
        if (leg == legs.size())
            return "?";
    }
    // Distances add up along the route: 300 to the mark, then legs of 500 and 700, list 300, 800
    // and 1500. A two-line entry can take the count one past max_lines.
    while (lines < max_lines && leg < legs.size()) {
        lines += AddWP(legs[leg].to, d, text);
        // Stops after the last leg without reading past the end.
        if (++leg == legs.size())
            break;
        d += legs[leg].length;
    }
    return text;
}

void ComingUp::OnUpdate(CDataGotoMark &record) { SetValue(textFor(record)); }

} // namespace NDisplayGoto
