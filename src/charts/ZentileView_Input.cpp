// The map view's answers to the pointer: presses, drags, flings, pinches,
// taps routed to map objects and zoom steps with their easing.
#include "charts/ZentileView.h"

#include "charts/ChartChooser.h"
#include "charts/OverlayCommands.h"
#include "charts/OverlayTool.h"
#include "core/GraphicsResolution.h"

#include <cmath>

// ---- Press and release -------------------------------------------------------------

void CZentileView::onSingleTouchDown(double x, double y)
{
    // m_easing set here keeps onTimer running the fling and the display-factor easing after the
    // release.
    COverlayTool::UsingView(this);
    m_easing = true;
    m_pressed = true;
    m_dragging = false;
    // A press stops the chart: only a drag of this press may fling it.
    m_vx = m_vy = 0;
    // Start time for the velocity that onSingleTouchMove derives.
    m_press_time = now();
    m_last_x = m_press_x = x;
    m_last_y = m_press_y = y;
}

// A selected object under the cursor keeps the grab. Otherwise each hit object, from the highest
// key down, is offered onMouseDown, and the first to accept is grabbed. With no grab, the press
// drags the chart.
void CZentileView::onMouseDown(double x, double y)
{
    m_pressed = true;
    m_dragging = false;
    m_last_x = m_press_x = x;
    m_last_y = m_press_y = y;
    const DblPoint position = positionAt(x, y);
    const FPoint point(x, y);
    COverlayTool::UsingView(this);
    m_grabbed = nullptr;
    if (COverlayObject *selected = COverlayTool::GetSelectedObject()) {
        auto it = m_mappings.find(selected->GetKey());
        if (it != m_mappings.end() && HitTest(it->second, x, y, graphicsClickPrecisionSq))
            m_grabbed = selected;
    }
    if (!m_grabbed) {
        // From the highest key down; an object's answer may change the mappings.
        auto it = m_mappings.end();
        while (it != m_mappings.begin()) {
            --it;
            const uint32_t key = it->first;
            COverlayObject *object = const_cast<COverlayObject *>(it->second.object);
            if (object && HitTest(it->second, x, y, graphicsClickPrecisionSq) &&
                object->onMouseDown(this, point, position)) {
                m_grabbed = object;
                break;
            }
            // lower_bound(key) finds the first entry at or above the key just tried, so the next
            // decrement reaches the entry below it even if the object added or removed entries.
            it = m_mappings.lower_bound(key);
        }
    }
    if (!m_grabbed)
        onSingleTouchDown(x, y);
}

// The middle button always drags the chart; no object is hit-tested.
void CZentileView::centerMouseDown(double x, double y)
{
    COverlayTool::UsingView(this);
    m_pressed = true;
    m_dragging = false;
    m_last_x = x;
    m_last_y = y;
    onSingleTouchDown(x, y);
}

void CZentileView::centerMouseUp()
{
    m_pressed = false;
}

void CZentileView::rightMouseUp()
{
    m_pressed = false;
}

// A release that never passed the drag threshold is a tap at the last point, with the touch
// tolerance.
void CZentileView::onSingleTouchUp()
{
    m_pressed = false;
    if (!m_dragging)
        onTap(m_last_x, m_last_y, graphicsTouchPrecisionSq);
}

// onTap runs while m_grabbed is still set, so a grabbed object gets the tap first. The grab is
// cleared before the object's onMouseUp, and the tool's onRelease follows only a real drag on this
// view.
void CZentileView::onMouseUp()
{
    m_pressed = false;
    if (!m_dragging)
        onTap(m_last_x, m_last_y, graphicsClickPrecisionSq);
    if (m_grabbed) {
        COverlayObject *grabbed = m_grabbed;
        m_grabbed = nullptr;
        if (m_dragging && COverlayTool::isUsingView(this))
            COverlayTool::the_tool->onRelease();
        grabbed->onMouseUp(this);
    }
}

// ---- Moves -------------------------------------------------------------------------

void CZentileView::onSingleTouchMove(double x, double y)
{
    if (!m_pressed)
        return;
    const float px = float(x - m_press_x), py = float(y - m_press_y);
    // Squared distances are compared, so no square root is needed.
    if (px * px + py * py > float(graphicsTouchPrecisionSq))
        m_dragging = true;
    double dx = x - m_last_x, dy = y - m_last_y;
    const double elapsed = now() - m_press_time;
    // Velocity is this move scaled by 0.1 s over the time since the press. Example: 20 px at 0.4 s
    // gives 5 px per tick. Before 0.1 s it stays at the zero set by the press.
    if (elapsed >= 0.1) {
        m_vx = dx * (0.1 / elapsed);
        m_vy = dy * (0.1 / elapsed);
    }
    // dx and dy go by reference; m_last advances by what DoScroll leaves in them, so the next
    // delta is measured from there.
    DoScroll(dx, dy);
    m_last_x += dx;
    m_last_y += dy;
}

// With no grab, or the tool working on another view, the drag scrolls the chart. Otherwise the
// tool moves by the offset from its own position, only once past the click threshold.
void CZentileView::onMouseDragged(double x, double y)
{
    const double px = x - m_press_x, py = y - m_press_y;
    if (px * px + py * py > graphicsClickPrecisionSq)
        m_dragging = true;
    if (!m_grabbed || !COverlayTool::isUsingView(this)) {
        onSingleTouchMove(x, y);
        return;
    }
    if (m_dragging)
        COverlayTool::the_tool->Move(x - COverlayTool::the_tool->x, y - COverlayTool::the_tool->y);
}

void CZentileView::DoScroll(double &dx, double &dy)
{
    m_view.ApplyDelta(dx, dy);
    // The lock point moves with the chart. Once it leaves the screen, the lock ends, so later
    // fixes no longer recentre the view.
    if (m_gps_lock) {
        m_lock_x += dx;
        m_lock_y += dy;
        if (!m_screen.HitTest(FPoint(m_lock_x, m_lock_y)))
            m_gps_lock = false;
    }
    moved_screen();
    if (COverlayTool::isUsingView(this))
        COverlayTool::the_tool->onScroll(dx, dy);
}

// ---- Taps --------------------------------------------------------------------------

bool CZentileView::onTap(double x, double y, double tolerance)
{
    // Order of a tap: the selected object's neighbours, then the grabbed object or all objects,
    // then deselection. Last, if the tap lies off the open chart, the best chart there is opened
    // at the centre scale, keeping the view.
    if (!chartValid() && !m_opening)
        return false;
    const DblPoint position = positionAt(x, y);
    const FPoint point(x, y);

    // Tries the objects with keys below `below` (all when none), from the
    // highest down; an object's answer may change the mappings.
    auto taken = [](COverlayObject *object) {
        if (tap_observer)
            tap_observer(object);
        return true;
    };
    auto tryFrom = [&](uint32_t below, bool all) {
        // lower_bound(below) is the first key at or above below, so the first decrement yields the
        // highest key under it.
        auto it = all ? m_mappings.end() : m_mappings.lower_bound(below);
        while (it != m_mappings.begin()) {
            --it;
            const uint32_t key = it->first;
            COverlayObject *object = const_cast<COverlayObject *>(it->second.object);
            if (object && HitTest(it->second, x, y, tolerance) && object->onTap(this, point, position))
                return taken(object);
            it = m_mappings.lower_bound(key);
        }
        return false;
    };

    COverlayObject *selected = COverlayTool::GetSelectedObject();
    // When the selected object is hit, and the tool didn't select it by press, the objects with
    // keys below it are tried first; the selected object itself is not.
    if (selected && !COverlayTool::the_tool->by_press) {
        auto it = m_mappings.find(selected->GetKey());
        if (it != m_mappings.end() && HitTest(it->second, x, y, tolerance) && tryFrom(selected->GetKey(), false))
            return true;
    }
    if (m_grabbed) {
        if (m_grabbed->onTap(this, point, position))
            return taken(m_grabbed);
    } else if (tryFrom(0, true)) {
        return true;
    }

    if (tap_observer)
        tap_observer(nullptr);
    COverlayTool::Deselect();

    // A latitude above 90 is no position and gets no chart search.
    if (chartChooser() && position.y <= 90 && !CurrentChartDoesContain(position.y, position.x)) {
        const std::string best = chartChooser()->bestChartPath(position.y, position.x, getZTLScaleAtCenter());
        if (!best.empty()) {
            onOpen(m_window, best.c_str(), true, [](bool) {});
            return true;
        }
    }
    return false;
}

// ---- Zoom --------------------------------------------------------------------------

void CZentileView::DoZoom(int n)
{
    // Levels run from -2 to m_max_level, with scale 2^-level; level 1, for example, gives 0.5. The
    // image point under m_last stays under the same screen point. The lock point is reprojected,
    // and the lock ends if it falls off screen.
    if (n == 0 || m_view.level + n < -2 || m_view.level + n > m_max_level)
        return;
    double ix, iy, lx = 0, ly = 0;
    m_view.ScreenToImage(m_last_x, m_last_y, ix, iy);
    if (m_gps_lock)
        m_view.ScreenToImage(m_lock_x, m_lock_y, lx, ly);
    m_view.level += n;
    m_view.scale = std::ldexp(1.0, -m_view.level);
    m_view.AdjustOffset(m_last_x, m_last_y, ix, iy);
    if (m_gps_lock) {
        m_view.ImageToScreen(lx, ly, m_lock_x, m_lock_y);
        if (!m_screen.HitTest(FPoint(m_lock_x, m_lock_y)))
            m_gps_lock = false;
    }
    moved_screen();
}

// Looks up the next chart from m_remembered_lat/lon, which callers set beforehand.
// GetCurrentMapView then reads the point under m_view_x/y, which callers place at that same
// position. n > 0 asks the chooser's "in" direction.
bool CZentileView::stepChart(int n)
{
    if (!chartChooser() || n == 0 || !chartValid())
        return false;
    const double scale = getZTLScaleAtCenter();
    const std::string next = chartChooser()->nextChartPath(m_remembered_lat, m_remembered_lon, scale, n > 0);
    if (next.empty())
        return false;
    GetCurrentMapView();
    onOpen(m_window, next.c_str(), false, [](bool) {});
    return true;
}

// With change_scale_by_zooming, zooming in at level m_max_level-1 or more, or out below level 0,
// first tries a chart step. Otherwise one level is zoomed with a display factor of 1.5 or 0.75,
// which onTimer eases back to 1 in steps of 0.25 (1.5 → 1.25 → 1).
void CZentileView::SmoothZoomAtPoint(int n, double x, double y)
{
    m_pressed = false;
    m_easing = true;
    m_last_x = x;
    m_last_y = y;
    m_pinch_start = 0;
    if (change_scale_by_zooming) {
        m_view_x = x;
        m_view_y = y;
        ScreenTolatlong(x, y, m_remembered_lat, m_remembered_lon);
        if (n > 0 && m_view.level >= m_max_level - 1 && stepChart(1))
            return;
        if (n < 0 && m_view.level < 0) {
            if (stepChart(-1))
                return;
            // The hint shows only with a single installed chart and already at the widest level.
            if (chartChooser() && chartChooser()->chartCount() == 1 && m_view.level == -2)
                ShowZoomHintIfAppropriate();
        }
    }
    if (n > 0 && m_view.level < m_max_level) {
        m_display_factor *= 1.5;
        DoZoom(1);
    } else if (n < 0 && m_view.level >= -1) {
        m_display_factor *= 0.75;
        DoZoom(-1);
    }
    repaint();
}

void CZentileView::SmoothZoom(int n)
{
    // Locked, the zoom pivots on the lock point so the ship stays where it is on screen.
    if (m_gps_lock) {
        SmoothZoomAtPoint(n, m_lock_x, m_lock_y);
        return;
    }
    m_view_x = (m_screen.left + m_screen.right) / 2;
    m_view_y = (m_screen.top + m_screen.bottom) / 2;
    SmoothZoomAtPoint(n, m_view_x, m_view_y);
}

// ---- Pinch -------------------------------------------------------------------------

void CZentileView::onPinchBegin(double cx, double cy, double d2)
{
    onSingleTouchDown(cx, cy);
    // Squared finger distance at the start; 0 means "no pinch".
    m_pinch_start = int32_t(d2);
    m_pinch_base = 1;
}

void CZentileView::onPinchMove(double cx, double cy, double d2)
{
    // A move that arrives without a begin starts the pinch here.
    if (m_pinch_start <= 0) {
        onPinchBegin(cx, cy, d2);
        return;
    }
    onSingleTouchMove(cx, cy);
    // The root of the ratio of squared distances is the ratio of distances. Example: 10000 → 40000
    // gives 2. That exceeds 1.75, so one DoZoom(-1) leaves a factor of 1 and a base of 0.5,
    // keeping later moves continuous.
    m_display_factor = std::sqrt(d2 / m_pinch_start) * m_pinch_base;
    while (m_display_factor > 1.75 && m_view.level >= -1) {
        m_display_factor /= 2;
        m_pinch_base /= 2;
        DoZoom(-1);
    }
    repaint();
}

void CZentileView::onPinchEnd()
{
    m_pressed = false;
    m_pinch_start = 0;
    if (change_scale_by_zooming) {
        m_view_x = m_last_x;
        m_view_y = m_last_y;
        ScreenTolatlong(m_last_x, m_last_y, m_remembered_lat, m_remembered_lon);
        // Chart steps need the pinch to end past 0.7 or 1.75.
        if (m_display_factor < 0.7 && m_view.level >= m_max_level - 1) {
            if (stepChart(1))
                return;
        } else if (m_display_factor > 1.75 && m_view.level < 0) {
            if (stepChart(-1))
                return;
        }
        if (chartChooser() && chartChooser()->chartCount() == 1 && m_view.level == -2)
            ShowZoomHintIfAppropriate();
    }
    // Whole levels absorb the factor. Example: 3.2 at level 0 becomes 1.6 at -1, then 0.8 at -2,
    // where the level bound stops it. The rest is clamped to 0.5–2 and eased by onTimer.
    if (m_display_factor > 1) {
        while (m_display_factor > 1.01 && m_view.level >= -1) {
            m_display_factor /= 2;
            m_pinch_base /= 2;
            DoZoom(-1);
        }
        if (m_display_factor > 2)
            m_display_factor = 2;
    } else {
        while (m_display_factor < 0.99 && m_view.level < m_max_level) {
            m_display_factor *= 2;
            m_pinch_base *= 2;
            DoZoom(1);
        }
        if (m_display_factor < 0.5)
            m_display_factor = 0.5;
    }
    repaint();
}

// ---- Tick --------------------------------------------------------------------------

void CZentileView::onTimer()
{
    // Each tick the speed keeps 90 % and the factor moves 0.25 toward 1. Easing ends once both
    // speeds are under 1 px and the factor is exactly 1. Example: a speed of 10 falls below 1
    // after 22 ticks.
    if (!m_pressed && m_easing) {
        m_vx *= 0.9;
        m_vy *= 0.9;
        if (m_display_factor < 1) {
            m_display_factor += 0.25;
            if (m_display_factor > 1)
                m_display_factor = 1;
        } else if (m_display_factor > 1) {
            m_display_factor -= 0.25;
            if (m_display_factor < 1)
                m_display_factor = 1;
        }
        if (std::fabs(m_vx) < 1 && std::fabs(m_vy) < 1 && m_display_factor == 1)
            m_easing = false;
        double dx = m_vx, dy = m_vy;
        DoScroll(dx, dy);
        // The fling is over: what is left of its speed (under a pixel a
        // tick) must not move the chart on during the next zoom's easing.
        if (!m_easing)
            m_vx = m_vy = 0;
        repaint();
    }
    // Runs on every tick, pressed or not.
    if (TimerCallback())
        repaint();
}
