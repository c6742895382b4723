#include "charts/ZentileView.h"

#include "charts/OverlayTool.h"
#include "core/AppShell.h"
#include "charts/Graphics.h"
#include "charts/Graphics_Draw.h"
#include "core/platform_utils.h"

#include "core/GraphicsResolution.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

bool CZentileView::full_screen = false;
std::function<void(COverlayObject *)> CZentileView::tap_observer;
bool CZentileView::change_scale_by_zooming = true;
bool CZentileView::show_scale_bar = true;
GraphicsColor CZentileView::scale_bar_color(1.0f, float(0xBB) / 255, float(0x33) / 255, 1.0f);
bool CZentileView::automatic_download = true;
std::string CZentileView::app_name = "Orvanta";
std::string CZentileView::app_icon;
std::string CZentileView::app_website = "https://www.orvane.invalid/";
std::string CZentileView::app_maker = "Orvane";
std::set<std::string> CZentileView::ovs_hide;
double CZentileView::timeOfLastZoomHint = 0;
int CZentileView::maxPrintDPI = 400;
bool CZentileView::muteMapColors = false;
bool CZentileView::enhanceMapColors = false;
bool CZentileView::invertMapColors = false;
double CZentileView::app_default_lat = 43.04144;
double CZentileView::app_default_lon = -31.7395;

CZentileView::Persistant CZentileView::persistor;

void CZentileView::Persistant::DeclareData()
{
    Declare("full_screen", full_screen);
    Declare("change_scale_by_zooming", change_scale_by_zooming);
    Declare("show_scale_bar", show_scale_bar);
    Declare("scale_bar_color", scale_bar_color);
    Declare("automatic_download", automatic_download);
    Declare("app_name", app_name);
    Declare("app_icon", app_icon);
    Declare("app_website", app_website);
    Declare("app_maker", app_maker);
    Declare("ovs_hide", ovs_hide);
    Declare("timeOfLastZoomHint", timeOfLastZoomHint);
    Declare("maxPrintDPI", maxPrintDPI);
    Declare("muteMapColors", muteMapColors);
    Declare("enhanceMapColors", enhanceMapColors);
    Declare("invertMapColors", invertMapColors);
    // The default position is read from the settings file but never written.
    if (!PersistantData::s_saving) {
        Declare("app_default_lat", app_default_lat);
        Declare("app_default_lon", app_default_lon);
    }
}

unsigned AdjustMapRGB(unsigned rgb)
{
    const bool dark = appShell() && appShell()->darkTheme();
    const bool invert = dark && CZentileView::invertMapColors;
    int h, l, s;
    RGBtoHLS(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), h, l, s);
    if (CZentileView::enhanceMapColors) {
        s = std::min(s * 2, 252);
        if (invert)
            l = 252 - l;
    } else if (CZentileView::muteMapColors) {
        s = s / 2;
        if (!dark)
            l = std::min(l + 25, 252);
        else if (invert)
            l = 252 - std::min(l + 25, 252);
        else
            l = std::max(l - 25, 0);
    } else if (invert) {
        l = 252 - l;
    }
    int r, g, b;
    HLStoRGB(h, l, s, r, g, b);
    return 0xFF000000u | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b);
}

// ---- Construction --------------------------------------------------------------

CZentileView::CZentileView(OV_HWND window) : CCachedZentile(window), now(&GetTimeNow)
{
    m_view.level = 1;
    m_view.scale = 0.5;
    COverlayManager::GetUpdatesForAll(COverlayObject::ADDED_OR_MOVED, *this);
}

CZentileView::~CZentileView()
{
    if (COverlayTool::isUsingView(this))
        COverlayTool::Deselect();
    m_mappings.clear();
    Listener<COverlayObject>::DetachListener();
    Listener<CDataGPSPosition>::DetachListener();
}

void CZentileView::repaint()
{
    ++m_repaints;
    Invalidate(m_window);
}

void CZentileView::OutputArrived()
{
    if (TimerCallback())
        repaint();
}

void CZentileView::setView(int level, double offset_x, double offset_y)
{
    m_view.level = level;
    m_view.scale = std::ldexp(1.0, -level);
    m_view.offset_x = offset_x;
    m_view.offset_y = offset_y;
    moved_screen();
}

void CZentileView::setGpsLock(bool on, double lock_x, double lock_y)
{
    m_gps_lock = on;
    m_lock_x = lock_x;
    m_lock_y = lock_y;
}

// ---- Transform -----------------------------------------------------------------

void CZentileView::setScreenRect(double x, double y, double w, double h)
{
    const FRect old = m_screen;
    if (old.left == x && old.top == y && old.right - old.left == w && old.bottom - old.top == h)
        return;
    m_screen = FRect{x, y, x + w, y + h};
    const double oldCx = (old.left + old.right) / 2, oldCy = (old.top + old.bottom) / 2;
    m_view_x = x + w / 2;
    m_view_y = y + h / 2;
    if (m_gps_lock) {
        // The lock point keeps its relative place, also while a chart opens
        // or before the first fix (a view restored at start-up), so that the
        // ship comes where it belongs in the new size, not at its old pixel.
        float fx = float((m_lock_x - old.left) / (old.right - old.left));
        float fy = float((m_lock_y - old.top) / (old.bottom - old.top));
        if (!(fx > 0 && fx < 1))
            fx = 0.5f;
        if (!(fy > 0 && fy < 1))
            fy = 0.5f;
        m_lock_x = std::trunc(w * fx) + x;
        m_lock_y = std::trunc(h * fy) + y;
    }
    if (m_opening)
        return;
    if (m_gps_lock && m_gps_lat < 90) {
        GotoLocation(m_window, m_gps_lat, m_gps_lon, false);
        moved_screen();
        prefetchFirstFrame();
        return;
    }
    double ix, iy;
    m_view.ScreenToImage(oldCx, oldCy, ix, iy);
    m_view.AdjustOffset(m_view_x, m_view_y, ix, iy);
    if (!m_screen.HitTest(FPoint(m_lock_x, m_lock_y))) {
        m_lock_x = m_view_x;
        m_lock_y = m_view_y;
    }
    moved_screen();
    prefetchFirstFrame();
}

void CZentileView::prefetchFirstFrame()
{
    // A view not laid out yet has the 2 x 2 placeholder screen.
    if (!m_prefetch || m_opening || !chartValid() || m_screen.right - m_screen.left < 16 ||
        m_screen.bottom - m_screen.top < 16)
        return;
    m_prefetch = false;
    Prefetch(m_screen, FPoint(m_view.offset_x, m_view.offset_y), m_view.level);
}

bool CZentileView::ScreenTolatlong(double sx, double sy, double &lat, double &lon) const
{
    double x, y;
    m_view.ScreenToImage(sx, sy, x, y);
    m_projection.xy_to_latlong(x, y, lat, lon);
    return m_projection.isValid();
}

bool CZentileView::LatLongToScreen(double lat, double lon, double &sx, double &sy) const
{
    double x, y;
    m_projection.latlong_to_xy(lat, lon, x, y);
    m_view.ImageToScreen(x, y, sx, sy);
    return m_projection.isValid();
}

double CZentileView::getDisplayedScale() const
{
    if (!chartValid() || m_opening)
        return 0;
    double x, y;
    m_view.ScreenToImage((m_screen.left + m_screen.right) / 2, (m_screen.top + m_screen.bottom) / 2, x, y);
    return std::ldexp(getScaleAt(x, y), m_view.level) / m_display_factor;
}

bool CZentileView::GetCenterLatLon(double &lat, double &lon) const
{
    if (!chartValid() && !m_opening)
        return false;
    return ScreenTolatlong((m_screen.left + m_screen.right) / 2, (m_screen.top + m_screen.bottom) / 2, lat, lon);
}

bool CZentileView::GetCenterAreaOfView(CBounds &bounds) const
{
    bounds = CBounds();
    if (!chartValid() && !m_opening)
        return false;
    FRect image;
    m_view.ScreenToImage(m_screen, image);
    const double iw = (image.right - image.left) / 4, ih = (image.bottom - image.top) / 4;
    const double xs[] = {image.left + iw, image.right - iw};
    const double ys[] = {image.top + ih, image.bottom - ih};
    for (double x : xs) {
        for (double y : ys) {
            double lat, lon;
            m_projection.xy_to_latlong(x, y, lat, lon);
            bounds.min_x = std::min(bounds.min_x, lon);
            bounds.max_x = std::max(bounds.max_x, lon);
            bounds.min_y = std::min(bounds.min_y, lat);
            bounds.max_y = std::max(bounds.max_y, lat);
        }
    }
    return true;
}

bool CZentileView::GetLatestGPSLatLon(double &lat, double &lon) const
{
    lat = m_gps_lat;
    lon = m_gps_lon;
    return m_gps_lat <= 90;
}

bool CZentileView::HitTest(CMapping &mapping, double x, double y, double tolerance)
{
    return mapping.map_to_screen(m_view) && mapping.HitTest_mapped(float(x), float(y), tolerance);
}

DblPoint CZentileView::positionAt(double x, double y) const
{
    double lat = 999, lon = 999;
    ScreenTolatlong(x, y, lat, lon);
    return DblPoint{lon, lat};
}

// ---- Map objects -----------------------------------------------------------------

void CZentileView::moved_screen()
{
    repaint();
    setVisibleArea();
    ++m_view.moves;
}

void CZentileView::setVisibleArea()
{
    m_view.ScreenToImage(m_screen, m_view.visible);
    // Objects are mapped (and drawn) this far beyond the screen: at least as
    // far as their drawing reaches past their points (icons, pens, labels),
    // so that an object just off screen still draws the part of it that
    // shows.
    const double margin = std::max(50.0, m_reach / m_view.scale);
    m_view.visible.left -= margin;
    m_view.visible.top -= margin;
    m_view.visible.right += margin;
    m_view.visible.bottom += margin;
}

void CZentileView::changed_projection()
{
    m_layer.invalidate();
    m_order_stale = true;
    for (auto &[key, mapping] : m_mappings) {
        if (m_projection.isValid() && mapping.object) {
            mapping.object->Map(mapping, m_projection);
            mapping.has_extent = mapping.object->drawnExtent(mapping.extent);
            mapping.reach = mapping.object->drawnReach();
        } else
            mapping.clear();
    }
}

bool CZentileView::markDrawnAgain(const COverlayObject &object)
{
    auto it = m_mappings.find(object.GetKey());
    if (it == m_mappings.end() || it->second.image.empty())
        return true; // not drawn
    const CMapping &mapping = it->second;
    if (!mapping.has_extent || m_dirty.size() >= kMaxDirty)
        return false;
    m_dirty.push_back({mapping.image.front(), mapping.extent});
    return true;
}

void CZentileView::OnUpdate(COverlayObject &object)
{
    const auto action = object.lastAction();
    m_order_stale = true;
    // An object drawn on its own that moved, came or went: the kept layer is
    // drawn again where it was and where it is; any other change draws all
    // of it.
    bool local = (action == COverlayObject::ADDED_OR_MOVED || action == COverlayObject::DELETED ||
                  !object.isVisible()) &&
                 action != COverlayObject::ALL_CLEARED && markDrawnAgain(object);
    if (action == COverlayObject::ALL_CLEARED) {
        m_mappings.clear();
        m_grabbed = nullptr;
    } else if (action == COverlayObject::DELETED || !object.isVisible()) {
        m_mappings.erase(object.GetKey());
        if (m_grabbed == &object)
            m_grabbed = nullptr;
    } else if (action == COverlayObject::ADDED_OR_MOVED) {
        CMapping &mapping = m_mappings[object.GetKey()];
        mapping.object = &object;
        if (m_projection.isValid()) {
            mapping.screen.clear();
            object.Map(mapping, m_projection);
            mapping.has_extent = object.drawnExtent(mapping.extent);
            mapping.reach = object.drawnReach();
        } else {
            mapping.clear();
        }
        local = local && markDrawnAgain(object);
    } else if (auto it = m_mappings.find(object.GetKey()); it != m_mappings.end()) {
        // Drawn another way (an icon, a colour): drawn whole this time, and
        // in its new extent from now on.
        it->second.has_extent = object.drawnExtent(it->second.extent);
        it->second.reach = object.drawnReach();
    } else {
        // An object drawn on its own that this view does not draw (a
        // template, an object left out): nothing to draw again.
        FRect extent;
        local = object.drawnExtent(extent);
    }
    if (!local) {
        m_layer.invalidate();
        m_dirty.clear();
    }
    repaint();
}

// ---- Drawing ---------------------------------------------------------------------

void CZentileView::onDraw(QPainter *painter, double x, double y, double w, double h)
{
    if (!chartValid() || m_opening)
        return;
    m_prefetch = false;
    painter->save();
    if (m_display_factor != 1)
        setScale(painter, float(m_display_factor), float(m_last_x), float(m_last_y));
    Draw(painter, FRect{x, y, x + w, y + h}, FPoint(m_view.offset_x, m_view.offset_y), m_view.level);

    drawOverlays(painter);

    if (COverlayTool::isUsingView(this)) {
        if (COverlayObject *selected = COverlayTool::GetSelectedObject()) {
            auto it = m_mappings.find(selected->GetKey());
            if (it != m_mappings.end())
                COverlayTool::the_tool->onDraw(painter, it->second);
            else
                COverlayTool::DeselectFromPaint();
        }
    }
    painter->restore();
}

bool CZentileView::drawObjects(QPainter *painter, const QRegion *exposed, bool *drew)
{
    if (m_order_stale) {
        m_index.rebuild(m_mappings);
        double reach = kDrawingReach;
        for (uint32_t i = 0; i < m_index.size(); ++i) {
            const double r = m_index.mapping(i).reach;
            if (r > reach && std::isfinite(r))
                reach = r;
        }
        m_order_stale = false;
        if (reach != m_reach) {
            m_reach = reach;
            setVisibleArea();
        }
    }
    constexpr int kMaxObjects = 20000;
    COverlayDrawQueue queue(painter);
    if (!exposed) {
        int drawn = 0;
        for (uint32_t i = 0; i < m_index.size(); ++i) {
            if (!m_index.shows_in(i, m_view.visible))
                continue;
            if (drawn >= kMaxObjects)
                return false;
            ++drawn;
            CMapping &mapping = m_index.mapping(i);
            if (!mapping.map_to_screen(m_view))
                continue;
            queue.draw(mapping);
            if (drew)
                *drew = true;
        }
        queue.flush();
        return true;
    }
    // The parts to draw in the painter's units, a little larger than the
    // pixels so that no rounding leaves an object out, and in chart image
    // pixels grown by the reach of any drawing; the index is asked for the
    // objects that may draw in the parts themselves.
    // A small part (the strips of a pan) asks the index; a large one looks
    // at every object. The part is measured against the view's screen in
    // device pixels: the painter's picture may hold the part alone.
    qint64 area = 0;
    for (const QRect &r : *exposed)
        area += qint64(r.width()) * r.height();
    const QRectF screen = painter->deviceTransform().mapRect(
        QRectF(m_screen.left, m_screen.top, m_screen.right - m_screen.left, m_screen.bottom - m_screen.top));
    const bool small = double(area) * 4 < screen.width() * screen.height();
    if (small)
        m_index.prepare(m_view.scale, m_reach, graphicsResolution);
    std::vector<FRect> parts, imageParts;
    m_candidates.clear();
    const QTransform toScreen = painter->deviceTransform().inverted();
    for (const QRect &r : *exposed) {
        const QRectF s = toScreen.mapRect(QRectF(r)).adjusted(-2, -2, 2, 2);
        parts.push_back(FRect{s.left(), s.top(), s.right(), s.bottom()});
        const QRectF reach = s.adjusted(-m_reach, -m_reach, m_reach, m_reach);
        FRect image;
        m_view.ScreenToImage(FRect{reach.left(), reach.top(), reach.right(), reach.bottom()}, image);
        imageParts.push_back(image);
        if (small) {
            m_view.ScreenToImage(parts.back(), image);
            m_index.query(image, m_candidates);
        }
    }
    if (small) {
        COverlayIndex::finish(m_candidates);
    } else {
        m_candidates.resize(m_index.size());
        for (uint32_t i = 0; i < m_index.size(); ++i)
            m_candidates[i] = i;
    }
    const auto overlaps = [](const FRect &bounds, const std::vector<FRect> &rects) {
        for (const FRect &r : rects)
            if (bounds.IsOverlapping(r))
                return true;
        return false;
    };
    // Every object the view shows counts towards the cap, drawn or not, so
    // that a part gives up where drawing the whole would: the objects from
    // the first one over the cap on are left out.
    const uint32_t end = m_index.capEnd(m_view.visible, kMaxObjects);
    for (uint32_t i : m_candidates) {
        if (i >= end)
            break;
        if (!m_index.shows_in(i, m_view.visible))
            continue;
        CMapping &mapping = m_index.mapping(i);
        if (mapping.kind != CMapping::HIT_ALWAYS && !mapping.image.empty() && !overlaps(mapping.bounds, imageParts))
            continue;
        if (!mapping.map_to_screen(m_view))
            continue;
        FRect bounds;
        if (!mapping.object->drawnBounds(mapping, bounds) || overlaps(bounds, parts)) {
            queue.draw(mapping);
            if (drew)
                *drew = true;
        }
    }
    queue.flush();
    return end == m_index.size();
}

void CZentileView::drawOverlays(QPainter *painter)
{
    COverlayLayer::Frame frame;
    const QTransform device = painter->deviceTransform();
    frame.size = painter->viewport().size();
    frame.pixelRatio = painter->device() ? painter->device()->devicePixelRatio() : 1;
    frame.linear = QTransform(device.m11(), device.m12(), device.m13(), device.m21(), device.m22(), device.m23(), 0,
                              0, device.m33());
    // A pinch or the eased zoom after it: the kept layer is shown scaled
    // until the view comes to rest.
    frame.gesture = m_display_factor != 1;
    frame.scale = m_view.scale;
    frame.level = m_view.level;
    frame.resolution = graphicsResolution;
    // What the objects draw differently while a tool holds them.
    if (COverlayTool::the_tool) {
        const auto selected = reinterpret_cast<uintptr_t>(COverlayTool::GetSelectedObject());
        const auto section = reinterpret_cast<uintptr_t>(COverlayTool::the_tool->GetSelectedTrackSection(nullptr));
        frame.state = uint64_t(selected) * 0x9E3779B97F4A7C15ull ^ uint64_t(section) ^ 1;
    }
    frame.origin = device.map(QPointF(-m_view.offset_x * m_view.scale, -m_view.offset_y * m_view.scale));
    // Where objects moved, came or went since the last frame, in device
    // pixels of this one.
    QRegion dirty;
    for (const auto &[at, extent] : m_dirty) {
        double sx, sy;
        m_view.ImageToScreen(at.x, at.y, sx, sy);
        const QRectF r(sx + extent.left, sy + extent.top, extent.right - extent.left, extent.bottom - extent.top);
        const QRectF d = device.mapRect(r).adjusted(-2, -2, 2, 2);
        if (d.intersects(QRectF(QPointF(0, 0), QSizeF(frame.size))))
            dirty += d.toAlignedRect();
    }
    m_dirty.clear();
    const bool layered = painter->viewport().topLeft() == QPoint(0, 0) &&
                         m_layer.paint(
                             painter, frame,
                             [this](QPainter &layer, const QRegion &exposed, bool &drew) {
                                 return drawObjects(&layer, &exposed, &drew);
                             },
                             dirty);
    if (!layered) {
        m_layer.invalidate();
        drawObjects(painter, nullptr);
    }
}
