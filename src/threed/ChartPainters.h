#pragma once
// Painted items that drape charts over the 3D terrain.
//
// MapImagePainter paints a rectangle of one chart, reduced by 2^zoomLevel,
// through the cached chart renderer: chart pixel (originX, originY) at the
// item's top-left corner. Opaque, white until the chart's squares arrive; a
// 100 ms timer turns newly decoded squares into repaints.
//
// OverlayPainter paints the visible map objects through a chart projection
// and a transform from chart pixels to item coordinates, every symbol and
// line scaled by paintScale. It keeps one mapping per visible object, fed by
// the overlay notices; a projection without georeferencing empties it, and
// the next real projection asks every overlay manager for its objects again.
//
// GUI thread only.
#include "charts/CachedZentile.h"
#include "charts/OverlayObject.h"
#include "charts/PolynomialProjection.h"
#include "core/DataSource.h"
#include "core/Geometry.h"

#include <QBasicTimer>
#include <QQuickPaintedItem>
#include <QTransform>

#include <functional>
#include <map>
#include <string>

class MapImagePainter : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit MapImagePainter(QQuickItem *parent = nullptr);
    ~MapImagePainter() override;

    // Opens `path`; `done` gets whether it opened. Nothing happens (and no
    // `done`) when that chart is open already, or when no chart is open and
    // the path is empty.
    void openMap(const std::string &path, const std::function<void(bool)> &done);
    void closeMap();
    // zoomFactor = 2^zoomLevel.
    void setZoomFactor();

    void paint(QPainter *painter) override;

    CCachedZentile &renderer() { return m_renderer; }
    // The open chart, or null.
    CZentile *chart() const { return m_renderer.chart(); }

    double originX = 0;
    double originY = 0;
    int zoomLevel = 0;
    double zoomFactor = 1.0;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    CCachedZentile m_renderer;
    QBasicTimer m_timer;
};

class OverlayPainter : public QQuickPaintedItem, public Listener<COverlayObject>
{
    Q_OBJECT
public:
    explicit OverlayPainter(QQuickItem *parent = nullptr);
    ~OverlayPainter() override;

    void paint(QPainter *painter) override;
    void OnUpdate(COverlayObject &object) override;

    // The key of an object's mapping: its own key (kind prefix in the top
    // four bits), so that objects draw in the chart view's order.
    static uint32_t objectKey(const COverlayObject &object) { return object.GetKey(); }

    const std::map<uint32_t, COverlayObject::CMapping> &mappings() const { return m_mappings; }
    const QTransform &transform() const { return m_transform; }
    const FRect &bounds() const { return m_bounds; }
    // How many objects the last paint drew.
    int lastDrawn() const { return m_lastDrawn; }

    double paintScale = 1.0;
    static constexpr int kMaxDrawn = 20000;

public slots:
    void setProj(const CPolynomialProjection &proj);
    void setTransform(const QTransform &trans);
    void setBounds(const CBounds &imBounds);

private:
    std::map<uint32_t, COverlayObject::CMapping> m_mappings;
    CPolynomialProjection m_projection;
    QTransform m_transform;
    FRect m_bounds{0, 0, 0, 0};
    bool m_emptied = false;
    int m_lastDrawn = 0;
};
