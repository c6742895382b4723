/*
 * Three Qt Quick items draw a chart and the overlays above it. MapImagePainter draws one chart
 * through its renderer at an origin and zoom level. MapImagePainter2 owns a lazily created cached
 * renderer and keeps a view made of a file name, a place and a scale. It turns that view into an
 * image origin and zoom, and it opens, picks or downloads a chart when the named one is missing.
 * OverlayPainter follows overlay manager updates and keeps one mapping per object key. It projects
 * those mappings with the projection set from outside and draws at most kMaxDrawn of them each
 * paint. Both map painters poll their renderer every 100 ms and repaint when it reports a change.
 */
#include "threed/ChartPainters.h"

#include "catalogue/ChartList.h"
#include "catalogue/MapShop.h"
#include "charts/Zentile.h"
#include "core/GraphicsResolution.h"
#include "input/OverlayGPSPosition.h"

#include <QPainter>
#include <QTimerEvent>

#include <QPointer>

#include <cmath>

MapImagePainter::MapImagePainter(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_renderer(OV_HWND(this))
{
    setOpaquePainting(true);
    setFillColor(Qt::white);
    m_timer.start(100, Qt::CoarseTimer, this);
}

MapImagePainter::~MapImagePainter() { m_timer.stop(); }

void MapImagePainter::openMap(const std::string &path, const std::function<void(bool)> &done)
{
    CZentile *open = m_renderer.chart();
    // Reopening the chart already shown, or closing when nothing is open, returns at once without
    // calling done.
    if (open && open->path() == path)
        return;
    if (!open && path.empty())
        return;
    m_renderer.Open(OV_HWND(this), path.c_str(), done);
}

void MapImagePainter::closeMap() { m_renderer.Close(); }

void MapImagePainter::setZoomFactor()
{
    // Gives 2 to the power zoomLevel: level 3 gives 8 and level -2 gives 0.25.
    double f = 1.0;
    for (int i = 0; i < zoomLevel; ++i)
        f *= 2.0;
    for (int i = 0; i > zoomLevel; --i)
        f *= 0.5;
    zoomFactor = f;
}

void MapImagePainter::paint(QPainter *painter)
{
    const FRect rect{0, 0, width(), height()};
    FPoint origin{originX, originY};
    // At positive levels the origin is rounded down to a multiple of the zoom factor: an originX
    // of 13 at factor 4 gives 12.
    if (zoomLevel > 0) {
        origin.x = std::floor(originX / zoomFactor) * zoomFactor;
        origin.y = std::floor(originY / zoomFactor) * zoomFactor;
    }
    m_renderer.Draw(painter, rect, origin, zoomLevel);
}

void MapImagePainter::timerEvent(QTimerEvent *event)
{
    // Timers other than the renderer poll go to the base class.
    if (event->timerId() != m_timer.timerId())
        return QQuickPaintedItem::timerEvent(event);
    if (m_renderer.TimerCallback())
        update();
}

OverlayPainter::OverlayPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
    // Asks the manager to report every object as added or moved, which fills m_mappings through
    // OnUpdate.
    COverlayManager::GetUpdatesForAll(COverlayObject::ADDED_OR_MOVED, *this);
}

OverlayPainter::~OverlayPainter()
{
    // The mappings hold object pointers, so they are dropped before the listener detaches.
    m_mappings.clear();
    DetachListener();
}

void OverlayPainter::OnUpdate(COverlayObject &object)
{
    const COverlayObject::update_action action = object.lastAction();
    if (action == COverlayObject::ALL_CLEARED) {
        m_mappings.clear();
    } else {
        const uint32_t key = objectKey(object);
        // A hidden object loses its mapping just like a deleted one, and it gets a new mapping
        // when a later ADDED_OR_MOVED arrives while it is visible.
        if (action == COverlayObject::DELETED || !object.isVisible()) {
            m_mappings.erase(key);
        } else if (action == COverlayObject::ADDED_OR_MOVED) {
            COverlayObject::CMapping &mapping = m_mappings[key];
            mapping.object = &object;
            if (m_projection.isValid()) {
                object.Map(mapping, m_projection);
            } else {
                // Without a projection the mapping is reset but keeps its object, so setProj can
                // map it later.
                mapping.clear();
                mapping.object = &object;
            }
        }
    }
    // Every update repaints, including actions that change no mapping.
    update();
}

void OverlayPainter::setProj(const CPolynomialProjection &proj)
{
    m_projection = proj;
    if (!m_projection.isValid()) {
        m_mappings.clear();
        // Remembers that the mappings were dropped, because a later valid projection has nothing
        // left to remap.
        m_emptied = true;
        return;
    }
    if (m_emptied) {
        // An empty projection dropped every object: ask for them again.
        m_emptied = false;
        COverlayManager::GetUpdatesForAll(COverlayObject::ADDED_OR_MOVED, *this);
        return;
    }
    for (auto &[key, mapping] : m_mappings)
        if (mapping.object)
            mapping.object->Map(mapping, m_projection);
}

void OverlayPainter::setTransform(const QTransform &trans)
{
    m_transform = trans;
    for (auto &[key, mapping] : m_mappings)
        mapping.move_screen();
}

void OverlayPainter::setBounds(const CBounds &imBounds)
{
    m_bounds = FRect{imBounds.min_x, imBounds.min_y, imBounds.max_x, imBounds.max_y};
}

void OverlayPainter::paint(QPainter *painter)
{
    painter->scale(paintScale, paintScale);
    int drawn = 0;
    {
        COverlayDrawQueue queue(painter);
        for (auto &[key, mapping] : m_mappings) {
            // Mappings without an object or off the bounds are skipped and not counted.
            if (!mapping.object || !mapping.map_to_screen(m_bounds, m_transform))
                continue;
            // The counter is raised before the check and lowered again on overflow, so m_lastDrawn
            // never exceeds kMaxDrawn.
            if (++drawn > kMaxDrawn) {
                --drawn;
                break;
            }
            queue.draw(mapping);
        }
    }
    // Set after the block closes, when the queue's lifetime has already ended.
    m_lastDrawn = drawn;
}

MapImagePainter2::MapImagePainter2(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    setFillColor(Qt::white);
    m_timer.start(100, Qt::CoarseTimer, this);
}

MapImagePainter2::~MapImagePainter2() { m_timer.stop(); }

void MapImagePainter2::setZoom(int level)
{
    zoomLevel = level;
    // The shift requires a level from 0 to below the bit width of int; every caller keeps it
    // between 0 and kMaxZoomLevel.
    zoomFactor = double(1 << level);
}

void MapImagePainter2::GetCurrentMapView()
{
    if (!m_renderer)
        return;
    CZentile *chart = m_renderer->chart();
    fileName = chart ? chart->path() : std::string();
    if (!chart || !m_projection.isValid())
        return;
    // The item's top-left corner in image coordinates becomes the stored place, and the scale is
    // multiplied by the zoom factor.
    m_projection.xy_to_latlong(originX, originY, latitude, longitude);
    scale = m_projection.get_scale(originX, originY) * zoomFactor;
}

void MapImagePainter2::SetCurrentMapView()
{
    if (!m_renderer)
        m_renderer = std::make_unique<CCachedZentile>(OV_HWND(this));
    // Written as !(x <= 90) so that NaN and the 999 "no place" value both fall back to the latest
    // GPS position.
    if (!(latitude <= 90)) {
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        if (!(own.latitude <= 90))
            return;
        latitude = own.latitude;
        longitude = own.longitude;
    }
    if (fileName.empty()) {
        OpenBestMap();
        return;
    }
    CZentile *chart = m_renderer->chart();
    if (!chart || chart->path() != fileName) {
        // The open's completion calls back into this method once the named chart is loaded.
        openMap();
        return;
    }
    const Geo_ref_coeff_t *g = chart->georeference();
    m_projection.init(g->forward, g->inverse, chart->imageWidth(), chart->imageHeight(), chart->latitudeShift(),
                      chart->longitudeShift());
    POINT p;
    // The place lands at the item's top-left corner, since toImageCoords maps item point (0,0) to
    // the origin.
    if (m_projection.latlong_to_xy_clipped(latitude, longitude, p)) {
        originX = p.x;
        originY = p.y;
        int level = 0;
        if (scale > 0) {
            // Picks the first level k where s·2^k reaches 0.75: with s = 0.2 the products are 0.2,
            // 0.4 and 0.8, so the level is 2. If no k below kMaxZoomLevel qualifies, the level is
            // kMaxZoomLevel.
            const double s = m_projection.get_scale(p.x, p.y) / scale;
            level = kMaxZoomLevel;
            for (int k = 0; k < kMaxZoomLevel; ++k)
                if (s * double(1 << k) >= 0.75) {
                    level = k;
                    break;
                }
        }
        setZoom(level);
    } else {
        // A place outside the chart falls back to level 2 at the image centre.
        setZoom(2);
        originX = chart->imageWidth() / 2;
        originY = chart->imageHeight() / 2;
    }
    emit projChanged(m_projection);
    update();
}

void MapImagePainter2::OpenBestMap()
{
    const CChartOutline *best =
        p_chart_list && latitude <= 90 ? p_chart_list->FindBestChart(latitude, longitude, scale, false) : nullptr;
    // The chart named in fileName is never picked again here, so a chart that failed to open does
    // not loop through openMap.
    if (best && !best->path.empty() && best->path != fileName) {
        fileName = best->path;
        openMap();
        return;
    }
    DownloadBestFreeMap();
}

void MapImagePainter2::DownloadBestFreeMap()
{
    // At most one search and download runs at a time, and only for a finite, valid place.
    if (m_downloading || !(std::fabs(latitude) <= 90) || !std::isfinite(longitude))
        return;
    m_downloading = true;
    QPointer<MapImagePainter2> self = this;
    COnlineMapList::FindBestFreeMap(latitude, longitude, [self](const std::string &url) {
        // An address already tried is not fetched again, and the busy flag is released so another
        // search can run.
        if (url.empty() || !p_chart_list || (self && url == self->m_triedAddress)) {
            if (self)
                self->m_downloading = false;
            return;
        }
        // A painter gone meanwhile still gets its map downloaded, unanchored.
        p_chart_list->DownloadMap(self ? OV_HWND(self.data()) : OV_HWND(), url,
                                  [self, url](bool ok, const std::string &path) {
                                      if (!self)
                                          return;
                                      self->m_downloading = false;
                                      // Should the map not arrive or not
                                      // open, it is not fetched again.
                                      self->m_triedAddress = url;
                                      if (!ok || path.empty())
                                          return;
                                      self->fileName = path;
                                      self->openMap();
                                  });
    });
}

void MapImagePainter2::openMap()
{
    if (!m_renderer)
        m_renderer = std::make_unique<CCachedZentile>(OV_HWND(this));
    QPointer<MapImagePainter2> self = this;
    // The renderer drops the completion when it is destroyed first.
    m_renderer->Open(OV_HWND(this), fileName.c_str(), [self](bool ok) {
        if (!self)
            return;
        // On success fileName now matches the open chart, so SetCurrentMapView goes on to build
        // the projection.
        if (ok)
            self->SetCurrentMapView();
        else
            self->OpenBestMap();
    });
}

void MapImagePainter2::openMap(const std::string &name)
{
    // Captures the present place and scale first, so the new chart opens on the same view.
    GetCurrentMapView();
    fileName = name;
    SetCurrentMapView();
}

void MapImagePainter2::clear() { m_renderer.reset(); }

QPointF MapImagePainter2::toImageCoords(QPointF p) const
{
    // Item to image: with resolution 2, zoom factor 4 and origin (100,50), the item point (10,5)
    // becomes (180,90). fromImageCoords undoes this.
    return p * (graphicsResolution * zoomFactor) + QPointF(originX, originY);
}

QPointF MapImagePainter2::fromImageCoords(QPointF p) const
{
    return (p - QPointF(originX, originY)) / (zoomFactor * graphicsResolution);
}

void MapImagePainter2::DoScroll(QPointF delta)
{
    // The delta is in item units and is subtracted, so the content moves with the drag.
    const QPointF d = delta * (graphicsResolution * zoomFactor);
    originX -= d.x();
    originY -= d.y();
    update();
}

void MapImagePainter2::moveToXY(QPointF image, QPointF item)
{
    // Puts the origin where the image point lies under the item point.
    const QPointF o = image - item * (graphicsResolution * zoomFactor);
    originX = o.x();
    originY = o.y();
    update();
}

void MapImagePainter2::moveToLatLong(double lat, double lon, QPointF item)
{
    // A point off the current chart rebuilds the view at that place with the present scale, which
    // may open another chart.
    if (!m_renderer || !m_renderer->CurrentChartDoesContain(lat, lon) || !m_projection.isValid()) {
        GetCurrentMapView();
        latitude = lat;
        longitude = lon;
        SetCurrentMapView();
        return;
    }
    double x, y;
    m_projection.latlong_to_xy(lat, lon, x, y);
    moveToXY(QPointF(x, y), item);
}

void MapImagePainter2::increaseZoomLevel(QPointF item)
{
    if (zoomLevel >= kMaxZoomLevel)
        return;
    // The image point under item stays fixed while the level changes.
    const QPointF image = toImageCoords(item);
    setZoom(zoomLevel + 1);
    moveToXY(image, item);
}

void MapImagePainter2::decreaseZoomLevel(QPointF item)
{
    if (zoomLevel <= 0)
        return;
    const QPointF image = toImageCoords(item);
    setZoom(zoomLevel - 1);
    moveToXY(image, item);
}

void MapImagePainter2::GetCenterAreaOfView(CBounds &out) const
{
    out = CBounds();
    const QQuickItem *parent = parentItem();
    if (!m_renderer || !parent || !m_projection.isValid())
        return;
    // Samples the points at a quarter and three quarters of the parent's width and height; x
    // bounds hold longitudes and y bounds hold latitudes.
    for (double fx : {0.25, 0.75})
        for (double fy : {0.25, 0.75}) {
            const QPointF image = toImageCoords(QPointF(parent->width() * fx, parent->height() * fy));
            double lat, lon;
            m_projection.xy_to_latlong(image.x(), image.y(), lat, lon);
            out.min_x = std::min(out.min_x, lon);
            out.max_x = std::max(out.max_x, lon);
            out.min_y = std::min(out.min_y, lat);
            out.max_y = std::max(out.max_y, lat);
        }
}

bool MapImagePainter2::Serialize(CSerializable::IOStream &stream)
{
    // Writing stores the live view, so the current place and scale are captured first.
    if (stream.isWriting())
        GetCurrentMapView();
    bool ok;
    {
        Section sec(stream);
        std::string name = fileName;
        double lat = latitude, lon = longitude, sc = scale;
        ok = sec.declaremagic(kMagic) && sec.declarefilename(name) && sec.declare_fblock(&lat, 8) &&
             sec.declare_fblock(&lon, 8) && sec.declare_fblock(&sc, 8);
        // A failed read changes nothing, and a write ends here.
        if (!ok || stream.isWriting())
            return ok;
        fileName = name;
        // Damaged numbers read as no place and the chart's own scale.
        const bool place = std::isfinite(lat) && std::fabs(lat) <= 90 && std::isfinite(lon);
        latitude = place ? lat : 999;
        longitude = place ? lon : 0;
        // A scale of 0 makes SetCurrentMapView choose level 0.
        scale = std::isfinite(sc) && sc > 0 ? sc : 0;
    }
    // Called after the section's block closes.
    SetCurrentMapView();
    return true;
}

void MapImagePainter2::paint(QPainter *painter)
{
    if (!m_renderer)
        return;
    // Draws in device pixels, so the rect is scaled up by the resolution and the painter down by
    // it.
    painter->scale(1.0 / graphicsResolution, 1.0 / graphicsResolution);
    const FRect rect{0, 0, width() * graphicsResolution, height() * graphicsResolution};
    const FPoint origin{std::floor(originX / zoomFactor) * zoomFactor, std::floor(originY / zoomFactor) * zoomFactor};
    m_renderer->Draw(painter, rect, origin, zoomLevel);
}

void MapImagePainter2::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QQuickPaintedItem::timerEvent(event);
    if (m_renderer && m_renderer->TimerCallback())
        update();
}
