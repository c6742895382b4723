/*
 * Drapes the current chart over the 3D terrain mesh as a texture, with an optional overlay layer
 * on top. setupMapAlignment runs first. It may switch to a chart of better scale, opens the chart
 * in the MapImagePainter and builds the chart projection. It then projects the mesh's corners into
 * chart pixels to choose a texture window and zoom step. setMapTextureData sizes this item and its
 * painters to that window, or turns texturing off when the window cannot be used, and alignment
 * reports the same window in chart pixels for the mesh.
 */
#include "threed/ThreeDMapTexture.h"

#include "threed/ChartPainters.h"
#include "threed/ThreeDMap.h"
#include "catalogue/ChartList.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "elevation/gridGoogle.h"

#include <QQuickWindow>
#include <QScreen>

#include <cmath>

namespace {

constexpr double kMaxChartPixel = 1073741824.0; // 2^30
constexpr int kMaxTextureWidth = 3000;
constexpr int kMaxZoomStep = 5;

} // namespace

ThreeDMapTexture::ThreeDMapTexture(QQuickItem *parent) : QQuickItem(parent) {}

ThreeDMapTexture::~ThreeDMapTexture() = default;

bool ThreeDMapTexture::fitTexture(const CBounds &box, Fit &fit)
{
    // A rejected box gets zoom step 6, above the maximum, which setMapTextureData treats as no
    // texture.
    for (double v : {box.min_x, box.max_x, box.min_y, box.max_y})
        if (!std::isfinite(v) || std::fabs(v) > kMaxChartPixel) {
            fit = Fit{};
            fit.zoomStep = kMaxZoomStep + 1;
            return false;
        }
    const int minX = int(box.min_x), maxX = int(box.max_x);
    const int minY = int(box.min_y), maxY = int(box.max_y);
    // The window snaps out to 64-pixel blocks. minX 100 and maxX 5000 give origin 64 and width (78
    // + 1 - 1) * 64 = 4992; one halving to 2496 brings it under 3000, so zoomStep is 1.
    fit.originX = minX & ~63;
    fit.originY = minY & ~63;
    const int w0 = ((maxX >> 6) + 1 - (minX >> 6)) * 64;
    const int h0 = ((maxY >> 6) + 1 - (minY >> 6)) * 64;
    int s = 0;
    // The loop stops at step 6 at most, so a window wider than about 96000 pixels also ends above
    // kMaxZoomStep.
    while (s <= kMaxZoomStep && (w0 >> s) > kMaxTextureWidth)
        ++s;
    fit.zoomStep = s;
    fit.width = w0 >> s;
    // The height is halved by the width's step and has no limit of its own.
    fit.height = h0 / (1 << s);
    return true;
}

ThreeDMapTexture::OverlayFit ThreeDMapTexture::fitOverlay(double width, double height, double zoomFactor,
                                                          double viewSpan, double resolution)
{
    OverlayFit o;
    o.width = width;
    o.height = height;
    // The overlay layer doubles until it is wider than 1500: a 600-pixel texture goes to 1200,
    // then 2400, with k = 2.
    while (o.width <= 1500) {
        o.width *= 2;
        o.height *= 2;
        ++o.k;
    }
    // f is view span per overlay pixel. transformScale is the chart-to-overlay pixel factor 2^k /
    // zoomFactor times f * resolution, and paintScale undoes that extra factor when painting.
    const double f = viewSpan / o.width;
    o.transformScale = resolution / zoomFactor * double(1 << o.k) * f;
    o.paintScale = 1.0 / (f * resolution);
    return o;
}

MeshTextureAlignment ThreeDMapTexture::alignment() const
{
    MeshTextureAlignment a;
    if (!m_chart)
        return a;
    a.projection = projection;
    a.originX = textureOriginX;
    a.originY = textureOriginY;
    // The texture's size times the painter's zoom factor gives the extent in chart pixels.
    a.extentX = textureWidth * m_chart->zoomFactor;
    a.extentY = textureHeight * m_chart->zoomFactor;
    return a;
}

void ThreeDMapTexture::setupMapAlignment()
{
    if (!geometry)
        return;
    geometry->textured = true;
    if (!m_chart)
        m_chart = new MapImagePainter(this);
    if (!m_overlay && drawOverlays)
        m_overlay = new OverlayPainter(this);
    // A scale change happens only at geometry level 0, and before openMap, so a changed chartPath
    // is the one opened below.
    if (geometry->level() == 0 && CZentileView::change_scale_by_zooming)
        changeMapScaleIfNeeded();
    ThreeDViewState *state = view ? view->state() : nullptr;
    if (!state)
        return;
    QPointer<CThreeDMap> v = view;
    // The callback may come after the view is gone; the QPointer check covers that.
    m_chart->openMap(state->chartPath, [v](bool ok) {
        if (ok && v)
            v->updateDataLater(true);
    });
    CZentile *chart = m_chart->chart();
    if (!chart)
        return;
    const Geo_ref_coeff_t *g = chart->georeference();
    projection.init(g->forward, g->inverse, chart->imageWidth(), chart->imageHeight(), chart->latitudeShift(),
                    chart->longitudeShift());
    const CBounds &b = geometry->bounds();
    // The box starts inverted so that the first projected corner sets every edge.
    chartBox = CBounds(1e300, -1e300, 1e300, -1e300);
    const double corners[4][2] = {{b.max_y, b.max_x}, {b.max_y, b.min_x}, {b.min_y, b.max_x}, {b.min_y, b.min_x}};
    for (const auto &c : corners) {
        double x, y;
        projection.latlong_to_xy(c[0], c[1], x, y);
        chartBox.min_x = std::min(chartBox.min_x, x);
        chartBox.max_x = std::max(chartBox.max_x, x);
        chartBox.min_y = std::min(chartBox.min_y, y);
        chartBox.max_y = std::max(chartBox.max_y, y);
    }
    Fit fit;
    // The result is not checked, since a rejected box already carries zoomStep 6.
    fitTexture(chartBox, fit);
    zoomStep = fit.zoomStep;
    textureOriginX = fit.originX;
    textureOriginY = fit.originY;
    textureWidth = fit.width;
    textureHeight = fit.height;
    m_chart->zoomLevel = zoomStep;
    m_chart->originX = textureOriginX;
    m_chart->originY = textureOriginY;
    m_chart->setZoomFactor();
}

void ThreeDMapTexture::changeMapScaleIfNeeded()
{
    ThreeDViewState *state = view ? view->state() : nullptr;
    if (!state || !m_chart || !p_chart_list)
        return;
    const double c = m_chart->renderer().getZTLScaleAtCenter();
    // Ground resolution in metres per pixel at the view's tile level, divided by 1852 to give
    // nautical miles.
    const double r = Google_Grid::GroundResolution(state->location.y, view->tileLevel()) / 1852.0;
    if (!(c > 0) || !(r > 0))
        return;
    const double ratio = r / c;
    const int d = view->lastInteractiveLevelChange;
    const CChartOutline *candidate = nullptr;
    // The direction of the user's last level change picks the side. Zoomed out with a ratio above
    // 16 asks ScaleOut; zoomed in with a ratio below 4 asks ScaleIn; otherwise the chart stays.
    if (ratio > 16 && d < 0)
        candidate = p_chart_list->ScaleOut(state->location.y, state->location.x, c);
    else if (d > 0 && ratio < 4)
        candidate = p_chart_list->ScaleIn(state->location.y, state->location.x, c);
    else
        return;
    // With no candidate, the chart stays as it is.
    if (candidate) {
        state->chartPath = candidate->path;
        state->chartScale = candidate->scale;
    }
}

void ThreeDMapTexture::setMapTextureData()
{
    if (!m_chart)
        return;
    // A step above 5 means the window is too large or was rejected, so the mesh goes untextured
    // and the chart closes.
    if (zoomStep > kMaxZoomStep) {
        if (geometry)
            geometry->textured = false;
        m_chart->closeMap();
        m_chart->update();
        return;
    }
    const double w = textureWidth, h = textureHeight;
    // Without overlays, this item is exactly the texture window, drawn at scale 1.
    if (!m_overlay) {
        setSize(QSizeF(w, h));
        m_chart->setSize(QSizeF(w, h));
        m_chart->setTransformOrigin(QQuickItem::TopLeft);
        m_chart->setScale(1);
        m_chart->update();
        return;
    }
    // No alignment yet: the painters keep their sizes (none at first), and
    // the overlays are not given a projection they could not map with.
    if (textureWidth <= 0 || !projection.isValid())
        return;
    // 1500 is used when no screen is known; otherwise the span grows with the view's size in
    // inches.
    double span = 1500;
    if (view && view->window() && view->window()->screen()) {
        const double dpi = view->window()->screen()->physicalDotsPerInch();
        if (dpi > 0)
            span = (view->width() + view->height()) / dpi * graphicsResolution * 70;
    }
    const OverlayFit o = fitOverlay(w, h, m_chart->zoomFactor, span, graphicsResolution);
    QTransform t;
    t.scale(o.transformScale, o.transformScale);
    t.translate(-textureOriginX, -textureOriginY);
    m_overlay->setBounds(chartBox);
    m_overlay->setProj(projection);
    m_overlay->setTransform(t);
    m_overlay->setSize(QSizeF(o.width, o.height));
    m_overlay->paintScale = o.paintScale;
    m_overlay->update();
    setSize(QSizeF(o.width, o.height));
    m_chart->setSize(QSizeF(w, h));
    m_chart->setTransformOrigin(QQuickItem::TopLeft);
    // Scaling by 2^k makes the w-by-h chart painter cover the overlay-sized item, since o.width is
    // w * 2^k.
    m_chart->setScale(double(1 << o.k));
    m_chart->update();
}
