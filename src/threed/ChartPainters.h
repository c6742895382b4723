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
// MapImagePainter2 is a self-contained chart view: it remembers a position
// and a scale, shows the best installed chart there (or downloads the best
// free map), scrolls and zooms out in four levels, and saves its view in a
// section of a serialised file.
//
// GUI thread only.
#include "charts/CachedZentile.h"
#include "charts/OverlayObject.h"
#include "charts/PolynomialProjection.h"
#include "core/DataSource.h"
#include "core/Geometry.h"
#include "core/Serializable.h"

#include <QBasicTimer>
#include <QQuickPaintedItem>
#include <QTransform>

#include <functional>
#include <map>
#include <memory>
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

class MapImagePainter2 : public QQuickPaintedItem, public CSerializable
{
    Q_OBJECT
public:
    explicit MapImagePainter2(QQuickItem *parent = nullptr);
    ~MapImagePainter2() override;

    static constexpr int kMagic = 0x7E5772CB;
    static constexpr int kMaxZoomLevel = 3;

    // The view to restore from the open chart's top-left pixel.
    void GetCurrentMapView();
    // Shows the chart file name at latitude, longitude and scale; opens the
    // chart, or the best chart there, or downloads a free map first.
    void SetCurrentMapView();
    void OpenBestMap();
    void DownloadBestFreeMap();
    void openMap();
    void openMap(const std::string &name);
    // Drops the renderer and with it the open chart.
    void clear();

    QPointF toImageCoords(QPointF p) const;
    QPointF fromImageCoords(QPointF p) const;
    void DoScroll(QPointF delta);
    void moveToXY(QPointF image, QPointF item);
    void moveToLatLong(double lat, double lon, QPointF item);
    void increaseZoomLevel(QPointF item);
    void decreaseZoomLevel(QPointF item);
    // The longitude/latitude box of the middle half of the parent item.
    void GetCenterAreaOfView(CBounds &out) const;

    bool Serialize(CSerializable::IOStream &stream) override;
    void paint(QPainter *painter) override;

    CCachedZentile *renderer() const { return m_renderer.get(); }
    const CPolynomialProjection &projection() const { return m_projection; }

    double originX = 0;
    double originY = 0;
    int zoomLevel = 0;
    double zoomFactor = 1.0;
    std::string fileName;
    double latitude = 999;
    double longitude = 0;
    double scale = 0; // nautical miles per device pixel; 0: the chart's own

signals:
    void projChanged(const CPolynomialProjection &proj);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void setZoom(int level);

    CPolynomialProjection m_projection;
    std::unique_ptr<CCachedZentile> m_renderer;
    QBasicTimer m_timer;
    // One free-map download at a time, and none again for an address
    // fetched before.
    bool m_downloading = false;
    std::string m_triedAddress;
};
