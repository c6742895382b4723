/*
 * Implements the on-chart selection tools: a Qt Quick bubble item that turns the user's drags into
 * pixel offsets, a base tool that keeps the bubble on its object, and the mark, track and
 * route-drawing tools built on it. A drag of the bubble reaches the tool's Move, which changes the
 * object, dispatches ADDED_OR_MOVED and rebuilds the text through SetLabel and showLabel. Painting
 * sets the anchor x and y and hands the bubble's placement to WhileCurrent. CSelectionTools is the
 * entry point: each of its Select and StartRouteDrawing calls first deselects the current tool and
 * then constructs a new one with new, keeping no pointer to it here.
 */
#include "dialogs/SelectionTools.h"

#include "charts/Graphics_Draw.h"
#include "charts/ZentileView.h"
#include "core/AppShell.h"
#include "core/GraphicsResolution.h"
#include "core/InterfaceSlot.h"
#include "core/Units.h"
#include "core/units_position.h"
#include "elevation/gxelevationdata.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/SelectedObject.h"
#include "views/DisplayViewZentile.h"
#include "ui/EngineComponent.h"

#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>

#include <cmath>


std::string utf8Prefix(const std::string &text, size_t bytes)
{
    // Text within the limit is returned whole, and text[bytes] below is then always in range. For
    // example, "héllo" cut at 2 would split the two bytes of "é", so end backs up to 1 and the
    // result is "h".
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    // Back over continuation bytes (10xxxxxx) to the start of the character
    // that the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

namespace {

// Only showLabel calls this, and only when the label really changed. Nothing is reported while no
// IChartActivity is installed.
void reportActivity()
{
    if (IChartActivity *activity = InterfaceSlot<IChartActivity>::current())
        activity->userActivity();
}

// Formats in the user's distance unit. The value is narrowed to float on the way.
std::string distanceText(double metres)
{
    std::string text;
    CUnits::Default->FormatDistance(float(metres), text);
    return text;
}

} // namespace

// ---- The bubble item ---------------------------------------------------------------

COverlayToolItem::COverlayToolItem(QQuickItem *parent) : QQuickItem(parent) {}

// Each setter emits only on a real change, so repeated values do not re-evaluate the QML bindings.
// All three properties share the one `changed` signal.
void COverlayToolItem::setDragging(bool on)
{
    if (on == m_dragging)
        return;
    m_dragging = on;
    Q_EMIT changed();
}

void COverlayToolItem::setLabel(const QString &text)
{
    if (text == m_label)
        return;
    m_label = text;
    Q_EMIT changed();
}

void COverlayToolItem::setLocked(bool on)
{
    if (on == m_locked)
        return;
    m_locked = on;
    Q_EMIT changed();
}

// Divides by graphicsResolution to turn device pixels into item units, then shifts half the width
// left and 38 units up. For example, point (200, 300) at resolution 2 with width 80 gives (60,
// 112). The position is remembered so that onMoved sees only the user's own drag.
void COverlayToolItem::setCenterPoint(const FPoint &point)
{
    const double r = graphicsResolution;
    m_lastX = point.x / r - width() * 0.5;
    m_lastY = point.y / r - 38;
    setPosition(QPointF(m_lastX, m_lastY));
}

void COverlayToolItem::onClickPopup()
{
    if (m_tool)
        m_tool->OnMenu();
}

// Passes only the step since the last position, scaled back to device pixels, and advances the
// remembered position by it. For example, x at 65 after a last x of 60, at resolution 2, gives
// Move(10, …). A locked bubble, or one whose tool is gone, passes nothing on.
void COverlayToolItem::onMoved()
{
    if (m_locked || !m_tool)
        return;
    const double dx = x() - m_lastX, dy = y() - m_lastY;
    m_lastX += dx;
    m_lastY += dy;
    const double r = graphicsResolution;
    m_tool->Move(dx * r, dy * r);
}

// ---- The tool with a bubble --------------------------------------------------------

CBubbleTool::CBubbleTool(CZentileView *view, COverlayObject *mark, COverlayObject *route, bool withBubble)
    : COverlayTool(view, mark, route)
{
    // Route drawing passes false, so m_bubble stays null and every bubble step in this class is
    // skipped.
    if (!withBubble)
        return;
    QQmlComponent *component = engineComponent(QStringLiteral("qrc:/QT/OverlayTool.qml"), "the selection bubble");
    if (!component || !component->isReady())
        return;
    // beginCreate and completeCreate are split so that the tool and the button flag are set before
    // QML finishes the item. An object of the wrong type is still completed before it is deleted.
    QObject *object = component->beginCreate(theAppEngine->rootContext());
    auto *item = qobject_cast<COverlayToolItem *>(object);
    if (!item) {
        component->completeCreate();
        delete object;
        return;
    }
    item->setTool(this);
    item->setShowButtons(!usingMouseInterface());
    // The view's anchor becomes both the visual parent and the QObject owner, so the bubble draws
    // over the chart and goes away with it. m_bubble is a QPointer, so it reads null once the item
    // is destroyed.
    if (view && view->anchor()) {
        item->setParentItem(view->anchor());
        item->setParent(view->anchor());
    }
    component->completeCreate();
    m_bubble = item;
}

// The item is unhooked from this tool before deleteLater, so a click or move that arrives before
// the deletion finds no tool. setVisible hides it at once.
CBubbleTool::~CBubbleTool()
{
    ClearStatusMessage();
    if (m_bubble) {
        m_bubble->setTool(nullptr);
        m_bubble->setVisible(false);
        m_bubble->deleteLater();
    }
    Listener<COverlayObject>::DetachListener();
}

// Only updates of the selected object, and only while this tool is the current one, rebuild the
// label.
void CBubbleTool::OnUpdate(COverlayObject &object)
{
    if (&object == GetSelectedObject() && the_tool == this)
        SetLabel();
}

// The anchor and the last placement shift together, so placeBubble sees no change, while the
// bubble itself is moved here.
void CBubbleTool::onScroll(double dx, double dy)
{
    x += dx;
    y += dy;
    last_x = x;
    last_y = y;
    if (m_bubble)
        m_bubble->setCenterPoint(FPoint(x, y));
}

void CBubbleTool::onDrawLocked(QPainter *, COverlayObject::CMapping &mapping, bool locked, int index)
{
    // The image points are the object's own; the screen points may be stale
    // for an object the last frame did not reach, so map the one needed.
    if (index < 0 || size_t(index) >= mapping.image.size() || !m_view) {
        // An index past the mapping, or no view, ends the selection. This covers a waypoint that
        // was deleted.
        DeselectFromPaint();
        return;
    }
    if (!m_bubble)
        return;
    // Paint may run on the render thread while the GUI thread waits: the
    // anchor is plain data, but the bubble is placed on the GUI thread.
    if (!m_bubble->dragging()) {
        const FPoint &p = mapping.image[size_t(index)];
        m_view->viewParams().ImageToScreen(p.x, p.y, x, y);
    }
    // `locked` is captured by value, because the lambda runs after this call has returned.
    WhileCurrent([this, locked] { placeBubble(locked); });
}

void CBubbleTool::placeBubble(bool locked)
{
    if (!m_bubble)
        return;
    // Moves the bubble only when the anchor changed since the last placement. The lock state is
    // passed every time, since setLocked drops repeated values.
    if (x != last_x || y != last_y) {
        last_x = x;
        last_y = y;
        m_bubble->setCenterPoint(FPoint(x, y));
    }
    m_bubble->setLocked(locked);
}

void CBubbleTool::showLabel(const std::string &text)
{
    if (!m_bubble)
        return;
    const QString label = QString::fromStdString(text);
    // A redraw that rebuilds the same text neither touches QML nor reports activity.
    if (label == m_bubble->label())
        return;
    m_bubble->setLabel(label);
    reportActivity();
}

// ---- Marks and waypoints -----------------------------------------------------------

CMarkTool::CMarkTool(CZentileView *view, COverlayMark *mark) : CBubbleTool(view, mark, nullptr, true)
{
    // A press may drag the mark before the first redraw places the anchor.
    if (view)
        view->LatLongToScreen(mark->lat, mark->lon, x, y);
    // A waypoint measures from its neighbour on the route. A lone mark measures from the own GPS
    // position when it has a valid fix: the grid origin is put at the boat, the mark is placed in
    // that grid, and m_refX and m_refY stay 0, which is the origin. Without a fix the grid is left
    // unset until OnUpdate.
    if (mark->route) {
        referToNeighbour();
    } else {
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        if (own.fix_status != 0 && ValidLatLon(own.latitude, own.longitude)) {
            m_grid.SetOrigin(own.latitude, own.longitude);
            m_grid.latlon_to_xy(mark->lat, mark->lon, m_markX, m_markY);
        }
    }
    SetLabel();
}

CMarkTool::~CMarkTool()
{
    // Both extra listener bases are detached here. The base destructor detaches the object
    // listener.
    Listener<CDataGPSPosition>::DetachListener();
    Listener<GXElevationData>::DetachListener();
}

COverlayMark *CMarkTool::mark() const { return static_cast<COverlayMark *>(m_mark); }

// Uses the previous waypoint as the reference. The first waypoint uses the next one and sets
// m_reverse; the vector then points from the next waypoint back, and adding 180 keeps the bearing
// along the route. With no neighbour the grid is reset and the reference stays at 0, 0.
void CMarkTool::referToNeighbour()
{
    COverlayMark *wp = mark();
    COverlayRoute *route = wp->route;
    COverlayMark *reference = route->getWaypointBefore(wp);
    m_reverse = false;
    if (!reference) {
        reference = route->getWaypointAfter(wp);
        m_reverse = true;
    }
    m_refX = m_refY = 0;
    if (!reference) {
        m_grid = CSimpleGrid();
        return;
    }
    m_grid.SetOrigin(reference->lat, reference->lon);
    m_grid.latlon_to_xy(wp->lat, wp->lon, m_markX, m_markY);
}

void CMarkTool::OnUpdate(CDataGPSPosition &position)
{
    COverlayMark *wp = mark();
    // Waypoints ignore GPS, and so do fixes without a valid position.
    if (wp->route || position.fix_status == 0 || !ValidLatLon(position.latitude, position.longitude))
        return;
    // The first valid fix for a mark made without one sets the origin. Later fixes keep that
    // origin and move only the reference point, so mark minus reference stays the offset from the
    // current position.
    if (!m_grid.isValid()) {
        m_grid.SetOrigin(position.latitude, position.longitude);
        m_grid.latlon_to_xy(wp->lat, wp->lon, m_markX, m_markY);
    }
    m_grid.latlon_to_xy(position.latitude, position.longitude, m_refX, m_refY);
    SetLabel();
}

void CMarkTool::SetLabel()
{
    COverlayMark *wp = mark();
    if (!wp || !m_bubble)
        return;
    COverlayRoute *route = wp->route;
    // The label follows the mark and its neighbours wherever they moved.
    if (route)
        referToNeighbour();
    else if (m_grid.isValid())
        m_grid.latlon_to_xy(wp->lat, wp->lon, m_markX, m_markY);

    std::string text = wp->name;
    // The name is cut only when a distance line follows it. For example, a 40-byte name becomes 28
    // bytes plus "...", which is 31.
    if (text.size() > kLongName && m_grid.isValid())
        text = utf8Prefix(text, kCutName) + "...";
    if (m_grid.isValid()) {
        // The offset from the reference goes through distanceText, which takes metres. For
        // example, 300 east and 400 north gives d = 500 and a bearing. Offsets of 0.1 or less give
        // no distance line.
        const double ex = m_markX - m_refX, ny = m_markY - m_refY;
        const double d = std::hypot(ex, ny);
        if (d > 0.1) {
            float bearing = fast_atan2(float(ny / d), float(ex / d));
            if (m_reverse)
                bearing += 180;
            // Wraps the bearing after the reversal. For example, 270 + 180 = 450 becomes 90.
            if (bearing >= 360)
                bearing -= 360;
            std::string b;
            CUnits::Default->FormatBearing(bearing, b);
            if (!text.empty())
                text += '\n';
            text += ' ' + distanceText(d) + ' ' + b;
        }
    }
    if (route) {
        const double g = route->getDistanceUpToWaypoint(wp);
        // The first waypoint has distance 0, so it shows no "From start" line and highlights
        // nothing in the profile.
        if (g > 0) {
            text += "\nFrom start: " + distanceText(g);
            if (IProfileMarker *marker = profileMarker())
                marker->highlightProfilePoint(route, g, route->TotalLengthofSegments());
        }
    } else {
        std::string position;
        // With no position format set, the position string stays empty.
        if (CUnits::Default->position_format)
            CUnits::Default->position_format->format(wp->lat, wp->lon, position);
        text += '\n' + position;
    }
    float height = 0;
    // The height is shown only when the lookup returns a positive result, and FormatDepth puts it
    // in the user's depth unit.
    if (GXElevationData::g_elevation &&
        GXElevationData::g_elevation->elevationAtBestLevel(wp->lat, wp->lon, height, 12, true, true) > 0) {
        std::string h;
        CUnits::Default->FormatDepth(height, h);
        text += "\nElevation " + h;
    }
    showLabel(text);
    if (route) {
        const std::string status = "Route " + route->name + "\nTotal distance: " +
                                   distanceText(route->getTotalLengthMeters());
        SetStatusMessage(status.c_str());
    }
}

void CMarkTool::onDraw(QPainter *painter, COverlayObject::CMapping &mapping)
{
    // A mark has a single point, so its anchor is point 0 of the mapping.
    onDrawLocked(painter, mapping, mark()->isLocked(), 0);
}

void CMarkTool::Move(double dx, double dy)
{
    COverlayMark *wp = mark();
    if (wp->isLocked() || !m_view)
        return;
    double lat, lon;
    // The target is converted first: a point off the chart changes neither the anchor nor the
    // mark.
    if (!m_view->ScreenTolatlong(x + dx, y + dy, lat, lon))
        return;
    x += dx;
    y += dy;
    wp->lat = lat;
    wp->lon = lon;
    if (m_grid.isValid())
        m_grid.latlon_to_xy(lat, lon, m_markX, m_markY);
    // A waypoint stamps and dispatches its whole route, so the route's legs redraw. A lone mark
    // stamps and dispatches itself.
    if (COverlayRoute *route = wp->route) {
        route->SetModifiedNow();
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    } else {
        wp->SetModifiedNow();
        wp->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    SetLabel();
}

void CMarkTool::OnMenu()
{
    if (m_bubble)
        mark()->onMenuDown(OV_HWND(m_bubble.data()));
}

// ---- Tracks ------------------------------------------------------------------------

CTrackTool::CTrackTool(CZentileView *view, CTrackSection *section, const DblPoint &tapped)
    : CBubbleTool(view, nullptr, nullptr, true), m_section(section)
{
    // The grid is centred on the tapped spot (y latitude, x longitude). best starts huge, so the
    // section's nearest point is always taken.
    m_grid.SetOrigin(tapped.y, tapped.x);
    double best = 1e100;
    m_index = section->FindClosestPoint(m_grid, tapped.y, tapped.x, best);
    // The dot is tinted in the track's line colour, or drawn black for a section without a track.
    // Half its width centres it on the point.
    const GraphicsColor color = section->track ? section->track->line_appearance.color : GraphicsColor(0, 0, 0, 1);
    bool tinted = false;
    m_marker = LoadColorizedImage("Dot", color, tinted);
    if (m_marker) {
        double w = 0, h = 0;
        getIconSize(m_marker, w, h);
        m_markerHalf = w / 2;
    }
    SetLabel();
}

CTrackTool::~CTrackTool()
{
    // Releases the tinted dot image loaded in the constructor.
    CGImageRelease(m_marker);
    m_marker = nullptr;
}

COverlayObject *CTrackTool::GetSelectedTrackSection(COverlayObject **track)
{
    // A section is handed out both as the selected object and through `track`.
    if (track)
        *track = m_section; // a section stands for its track
    return m_section;
}

void CTrackTool::SetLabel()
{
    COverlayTrack *track = m_section ? m_section->track : nullptr;
    if (!m_bubble || !track)
        return;
    // The status line shows the track's name, its creation date and its total distance.
    // getPopupLabel also gives the distance along the track, which the profile highlight uses
    // against the last section.
    const double total = track->getTotalDistance();
    const std::string status = "Track: " + track->name + " (" + CUnits::FormatDate(track->created_time) + ")" +
                               "\nDistance: " + distanceText(total);
    SetStatusMessage(status.c_str());
    double along = 0;
    const std::string label = track->getPopupLabel(m_section, m_index, along);
    if (IProfileMarker *marker = profileMarker(); marker && !track->sections.empty())
        marker->highlightProfilePoint(track->sections.back(), along, total);
    showLabel(label);
}

void CTrackTool::onDraw(QPainter *painter, COverlayObject::CMapping &mapping)
{
    // Draws the dot centred on the selected point's screen position; the bubble anchor then
    // follows the same point.
    if (m_index >= 0 && size_t(m_index) < mapping.image.size() && m_marker && m_view) {
        const FPoint &p = mapping.image[size_t(m_index)];
        double sx, sy;
        m_view->viewParams().ImageToScreen(p.x, p.y, sx, sy);
        DrawIcon(painter, float(sx - m_markerHalf), float(sy - m_markerHalf), m_marker);
    }
    onDrawLocked(painter, mapping, false, m_index);
}

void CTrackTool::Move(double dx, double dy)
{
    COverlayTrack *track = m_section ? m_section->track : nullptr;
    if (!track || !m_view)
        return;
    x += dx;
    y += dy;
    double lat, lon;
    if (!m_view->ScreenTolatlong(x, y, lat, lon) || !track->SetGridOrigin())
        return;
    CTrackSection *section = m_section;
    // The search covers the whole track, so a drag can move the selection onto another section.
    // When no point is found, the previous section and index are kept.
    const int index = track->FindClosestPoint(track->grid, lat, lon, section);
    if (index >= 0 && section) {
        m_section = section;
        m_index = index;
    }
    SetLabel();
    m_section->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void CTrackTool::onRelease()
{
    if (m_index < 0 || !m_section || !m_view)
        return;
    const CTrackPoint &p = m_section->points[m_index];
    // On release the anchor snaps from the pointer back onto the selected track point.
    m_view->LatLongToScreen(p.lat, p.lon, x, y);
    // The next redraw places the bubble on the point again.
    last_x = -10000;
    m_section->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void CTrackTool::OnMenu()
{
    if (m_bubble && m_section)
        m_section->onMenuDown(OV_HWND(m_bubble.data()));
}

// ---- Route drawing -----------------------------------------------------------------

CRouteDrawingTool::CRouteDrawingTool(CZentileView *view, COverlayRoute *route, const FPoint &start)
    : CBubbleTool(view, nullptr, route, false)
{
    // Route drawing always counts as a press. The drag starts from the given screen point.
    by_press = true;
    x = start.x;
    y = start.y;
}

void CRouteDrawingTool::Move(double dx, double dy)
{
    // Steps are compared squared to avoid a square root. For example, with a squared precision of
    // 25, a step of (3, 4) gives 25 and is ignored, while (3, 5) gives 34 and adds a point.
    if (dx * dx + dy * dy <= graphicsClickPrecisionSq || !m_view)
        return;
    double lat, lon;
    if (!m_view->ScreenTolatlong(x + dx, y + dy, lat, lon))
        return;
    x += dx;
    y += dy;
    auto *route = static_cast<COverlayRoute *>(m_route);
    if (COverlayMark *waypoint = route->addWaypointAt(m_view, FPoint(x, y), DblPoint{lon, lat})) {
        // The new waypoint loses its name and icon, so it becomes a bare shaping point. Clearing
        // icon_cache drops the old icon image, and the APPEARANCE dispatch redraws it.
        waypoint->name.clear();
        waypoint->icon = "None";
        waypoint->icon_cache = nullptr;
        waypoint->Dispatch(COverlayObject::APPEARANCE);
    }
}

// ---- The seam ----------------------------------------------------------------------

void CSelectionTools::SelectMark(CZentileView *view, COverlayMark *mark, bool byPress)
{
    // Every select first ends the current tool. The new tool is not stored here.
    COverlayTool::Deselect();
    auto *tool = new CMarkTool(view, mark);
    tool->by_press = byPress;
}

void CSelectionTools::StartRouteDrawing(CZentileView *view, COverlayRoute *route, const FPoint &at)
{
    COverlayTool::Deselect();
    new CRouteDrawingTool(view, route, at);
}

void CSelectionTools::RefreshLabel()
{
    if (COverlayTool::the_tool)
        COverlayTool::the_tool->SetLabel();
}

void CSelectionTools::SelectTrack(CZentileView *view, CTrackSection *section, const DblPoint &position)
{
    COverlayTool::Deselect();
    new CTrackTool(view, section, position);
}

bool CSelectionTools::SelectedTrackPoint(CTrackSection *&section, int &index)
{
    // Reports a point only while the current tool is a track tool with a found point.
    auto *tool = dynamic_cast<CTrackTool *>(COverlayTool::the_tool);
    if (!tool || tool->index() < 0)
        return false;
    section = tool->section();
    index = tool->index();
    return true;
}

bool CSelectionTools::OnDeleteKeyPressed()
{
    auto *tool = dynamic_cast<CBubbleTool *>(COverlayTool::the_tool);
    // The delete dialog is anchored on the bubble when there is one, else on the view's anchor.
    // With no tool it gets a default OV_HWND.
    OV_HWND anchor;
    if (tool && tool->bubble())
        anchor = tool->bubble();
    else if (COverlayTool::the_tool && COverlayTool::the_tool->view())
        anchor = COverlayTool::the_tool->view()->anchor();
    return DeleteSelectedMarkOrLastWaypoint(anchor);
}

void CSelectionTools::install()
{
    // A function-local static, so the same single instance is registered on every call.
    static CSelectionTools tools;
    setSelectionTools(&tools);
}
