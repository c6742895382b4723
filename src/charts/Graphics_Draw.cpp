/*
 * Thin wrappers that map the chart view's drawing calls onto a QPainter. Each pen setter reads the
 * painter's current pen, changes one property and sets it back, so width, colour and style set in
 * separate calls add up. Point arrays are copied into QPointF vectors before drawing. Nothing is
 * cached; every call acts only on the painter or item passed in.
 */
#include "charts/Graphics_Draw.h"

#include "core/GraphicsResolution.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>

#include <vector>

namespace {
std::vector<QPointF> toPoints(const FPoint *points, int count)
{
    std::vector<QPointF> out;
    // A null array or a non-positive count yields an empty vector, which the polyline and polygon
    // callers skip without drawing.
    if (points && count > 0) {
        out.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            out.emplace_back(points[i].x, points[i].y);
    }
    return out;
}
} // namespace

void setScale(QPainter *p, float scale, float x, float y)
{
    // Scales about (x, y): translating there, scaling and translating back keeps that point fixed
    // on screen.
    p->translate(x, y);
    p->scale(scale, scale);
    p->translate(-x, -y);
}

void DrawLine(QPainter *p, float x1, float y1, float x2, float y2)
{
    p->drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void MDraw_Polyline(QPainter *p, const FPoint *points, int count)
{
    const std::vector<QPointF> pts = toPoints(points, count);
    if (!pts.empty())
        p->drawPolyline(pts.data(), int(pts.size()));
}

void MDraw_Polygon(QPainter *p, const FPoint *points, int count)
{
    const std::vector<QPointF> pts = toPoints(points, count);
    if (!pts.empty())
        p->drawPolygon(pts.data(), int(pts.size()), Qt::OddEvenFill);
}

void MDraw_PolygonFillAndOutline(QPainter *p, const FPoint *points, int count)
{
    MDraw_Polygon(p, points, count);
}

void MDraw_Circle(QPainter *p, const FPoint &centre, double radius)
{
    // The brush is cleared, so the circle draws as an outline only, and the fill stays off for
    // later drawing with this painter.
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QPointF(centre.x, centre.y), radius, radius);
}

void CGContextSetNoStroke(QPainter *p)
{
    p->setPen(Qt::NoPen);
}

void CGContextSetStrokeColor(QPainter *p, const GraphicsColor &color)
{
    QPen pen = p->pen();
    pen.setColor(color.toQColor());
    p->setPen(pen);
}

void CGContextSetFillColor(QPainter *p, const GraphicsColor &color)
{
    p->setBrush(QBrush(color.toQColor(), Qt::SolidPattern));
}

void FillSolidRect(QPainter *p, double x, double y, double width, double height, const GraphicsColor &color)
{
    p->setPen(Qt::NoPen);
    p->setBrush(QBrush(color.toQColor(), Qt::SolidPattern));
    p->drawRect(QRectF(x, y, width, height));
}

void CGContextSetLineWidth(QPainter *p, double width)
{
    QPen pen = p->pen();
    pen.setWidthF(width);
    p->setPen(pen);
}

void CGContextSetLineWidthStyle(QPainter *p, double width, int style)
{
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                          Qt::DashDotDotLine};
    QPen pen = p->pen();
    pen.setWidthF(width);
    // Out-of-range styles fall back to a solid line instead of indexing past the table.
    pen.setStyle(style >= 0 && style < 5 ? styles[style] : Qt::SolidLine);
    p->setPen(pen);
}

void getIconSize(QPixmap *icon, double &width, double &height)
{
    // The size is in device-independent pixels: a 64-pixel pixmap with ratio 2 reports 32. A
    // non-positive ratio counts as 1.
    const double ratio = icon->devicePixelRatio() > 0 ? icon->devicePixelRatio() : 1.0;
    width = icon->width() / ratio;
    height = icon->height() / ratio;
}

void DrawIcon(QPainter *p, float x, float y, QPixmap *icon)
{
    if (!icon)
        return;
    double w, h;
    getIconSize(icon, w, h);
    // The whole pixmap is drawn into its logical size at (x, y), so high-resolution icons keep
    // their on-screen size.
    p->drawPixmap(QRectF(x, y, w, h), *icon, QRectF(0, 0, icon->width(), icon->height()));
}

void CGImageRelease(QPixmap *icon)
{
    delete icon;
}

void Invalidate(OV_HWND window)
{
    // Only Quick painted items are repainted; any other object is ignored.
    if (auto *item = qobject_cast<QQuickPaintedItem *>(window.data()))
        item->update();
}

void forceActiveFocus(OV_HWND window)
{
    if (window)
        window->forceActiveFocus();
}

float getMainScreenScaleFactor()
{
    return float(graphicsResolution);
}
