#include "threed/ChartPainters.h"

#include "charts/Zentile.h"

#include <QPainter>
#include <QTimerEvent>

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
    if (open && open->path() == path)
        return;
    if (!open && path.empty())
        return;
    m_renderer.Open(OV_HWND(this), path.c_str(), done);
}

void MapImagePainter::closeMap() { m_renderer.Close(); }

void MapImagePainter::setZoomFactor()
{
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
    if (zoomLevel > 0) {
        origin.x = std::floor(originX / zoomFactor) * zoomFactor;
        origin.y = std::floor(originY / zoomFactor) * zoomFactor;
    }
    m_renderer.Draw(painter, rect, origin, zoomLevel);
}

void MapImagePainter::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QQuickPaintedItem::timerEvent(event);
    if (m_renderer.TimerCallback())
        update();
}

OverlayPainter::OverlayPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
    COverlayManager::GetUpdatesForAll(COverlayObject::ADDED_OR_MOVED, *this);
}

OverlayPainter::~OverlayPainter()
{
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
        if (action == COverlayObject::DELETED || !object.isVisible()) {
            m_mappings.erase(key);
        } else if (action == COverlayObject::ADDED_OR_MOVED) {
            COverlayObject::CMapping &mapping = m_mappings[key];
            mapping.object = &object;
            if (m_projection.isValid()) {
                object.Map(mapping, m_projection);
            } else {
                mapping.clear();
                mapping.object = &object;
            }
        }
    }
    update();
}

void OverlayPainter::setProj(const CPolynomialProjection &proj)
{
    m_projection = proj;
    if (!m_projection.isValid()) {
        m_mappings.clear();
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
            if (!mapping.object || !mapping.map_to_screen(m_bounds, m_transform))
                continue;
            if (++drawn > kMaxDrawn) {
                --drawn;
                break;
            }
            queue.draw(mapping);
        }
    }
    m_lastDrawn = drawn;
}
