#include "charts/OverlayLayer.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

// The layer's pixel layout: the target's own when it is the scene graph's
// painted picture (RGBA bytes), so that laying the layer over it converts
// no pixel; premultiplied ARGB otherwise.
QImage::Format layerFormat(const QPainter *target)
{
    const QPaintDevice *device = target->device();
    if (device && device->devType() == QInternal::Image &&
        static_cast<const QImage *>(device)->format() == QImage::Format_RGBA8888_Premultiplied)
        return QImage::Format_RGBA8888_Premultiplied;
    return QImage::Format_ARGB32_Premultiplied;
}

} // namespace

bool COverlayLayer::Frame::sameLook(const Frame &other) const
{
    // The pixel ratio is not part of the look: the pixels follow from the
    // whole transform to device pixels (`linear`), whichever share of it the
    // device's ratio takes. (The scene graph and a picture painted by hand
    // split it differently.)
    return size == other.size && linear == other.linear && scale == other.scale && level == other.level &&
           resolution == other.resolution && state == other.state;
}

QRegion COverlayLayer::shift(int dx, int dy)
{
    const int w = m_image.width(), h = m_image.height();
    const QRect all(0, 0, w, h);
    if (dx == 0 && dy == 0)
        return QRegion();
    if (m_empty)
        return QRegion(all).subtracted(QRegion(all.translated(dx, dy)));
    if (std::abs(dx) >= w || std::abs(dy) >= h) {
        m_image.fill(Qt::transparent);
        return QRegion(all);
    }
    uchar *bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    const int bytes = (w - std::abs(dx)) * 4;
    const int from = dx < 0 ? -dx : 0, to = dx > 0 ? dx : 0;
    // Rows move apart from the direction of the shift so that no source row
    // is overwritten before it is read.
    if (dy > 0) {
        for (int y = h - 1; y >= dy; --y)
            std::memmove(bits + y * stride + to * 4, bits + (y - dy) * stride + from * 4, size_t(bytes));
    } else {
        for (int y = 0; y < h + dy; ++y)
            std::memmove(bits + y * stride + to * 4, bits + (y - dy) * stride + from * 4, size_t(bytes));
    }
    const QRegion uncovered = QRegion(all).subtracted(QRegion(all.translated(dx, dy)));
    clear(uncovered);
    return uncovered;
}

void COverlayLayer::clear(const QRegion &region)
{
    uchar *bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (const QRect &r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(bits + y * stride + r.left() * 4, 0, size_t(r.width()) * 4);
}

bool COverlayLayer::layScaled(QPainter *target, const Frame &frame)
{
    const Frame &kept = m_frame;
    if (!m_valid || !frame.gesture || frame.size != kept.size || frame.resolution != kept.resolution ||
        frame.state != kept.state)
        return false;
    // Device point d of the kept image shows chart image point
    // (d - kept origin) / kept scale; this frame puts that point at
    // origin + scale * it.
    const QPointF from = kept.imageScale(), to = frame.imageScale();
    const double sx = to.x() / from.x(), sy = to.y() / from.y();
    if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0 && sx < 64 && sy < 64))
        return false;
    const double left = frame.origin.x() - sx * kept.origin.x(), top = frame.origin.y() - sy * kept.origin.y();
    if (!(std::fabs(left) < 1e7 && std::fabs(top) < 1e7))
        return false;
    m_lastDrawn = 0;
    if (m_empty)
        return true;
    const double r = frame.pixelRatio;
    m_image.setDevicePixelRatio(r);
    target->save();
    target->resetTransform();
    // Nearest pixels: the picture stands in for a moment only, and smoothing
    // the whole frame would cost more than drawing the objects.
    target->setRenderHint(QPainter::SmoothPixmapTransform, false);
    target->drawImage(QRectF(left / r, top / r, m_image.width() * sx / r, m_image.height() * sy / r), m_image,
                      QRectF(m_image.rect()));
    target->restore();
    return true;
}

bool COverlayLayer::paint(QPainter *target, const Frame &frame,
                          const std::function<bool(QPainter &, const QRegion &, bool &)> &drawObjects,
                          const QRegion &dirty)
{
    if (frame.size.isEmpty() || frame.linear.type() > QTransform::TxScale || !(frame.pixelRatio > 0))
        return false;
    if (dirty.isEmpty() && layScaled(target, frame))
        return true;
    const QImage::Format format = layerFormat(target);
    QRegion exposed(QRect(QPoint(0, 0), frame.size));
    bool whole = true;
    if (m_valid && frame.sameLook(m_frame) && m_image.format() == format) {
        const double dx = frame.origin.x() - m_frame.origin.x(), dy = frame.origin.y() - m_frame.origin.y();
        // Only drawing device pixel for device pixel gives the same pixels
        // wherever it starts: a scaled picture (a painter that scales, a
        // zoom under way) samples its source from where its clipped span
        // starts, so its pixels in a strip differ from its pixels drawn
        // whole. (type() takes a scale within rounding of 1 for none, as
        // the painter does: the view's 1 / ratio times the device's ratio.)
        const bool whole_pixels = frame.linear.type() <= QTransform::TxTranslate && dx == std::round(dx) &&
                                  dy == std::round(dy) && std::fabs(dx) < 1e9 && std::fabs(dy) < 1e9;
        if (whole_pixels) {
            exposed = shift(int(dx), int(dy));
            const QRegion again = dirty.intersected(QRect(QPoint(0, 0), frame.size)).subtracted(exposed);
            if (!m_empty)
                clear(again);
            exposed += again;
            whole = false;
        }
    }
    if (whole) {
        if (m_image.size() != frame.size || m_image.format() != format) {
            m_image = QImage(frame.size, format);
            m_empty = false;
        }
        if (m_image.isNull())
            return false;
        if (!m_empty)
            m_image.fill(Qt::transparent);
        m_empty = true;
    }
    m_image.setDevicePixelRatio(frame.pixelRatio);
    m_frame = frame;
    m_lastDrawn = 0;
    for (const QRect &r : exposed)
        m_lastDrawn += qint64(r.width()) * r.height();
    bool complete = true, drew = false;
    if (!exposed.isEmpty()) {
        // The layer is painted in device pixels, through the target's whole
        // transform to them (its world transform and pixel ratio in one); a
        // scale that is 1 but for rounding (1 / ratio times the ratio) is
        // taken for none, so that a pan gives exactly the pixels of the
        // same objects drawn where they now are.
        QTransform device = target->deviceTransform();
        if (frame.linear.type() <= QTransform::TxTranslate)
            device = QTransform::fromTranslate(device.dx(), device.dy());
        m_image.setDevicePixelRatio(1);
        QPainter p(&m_image);
        // The state the objects would find on the target itself.
        p.setRenderHints(target->renderHints());
        p.setPen(target->pen());
        p.setBrush(target->brush());
        p.setFont(target->font());
        p.setWorldTransform(device);
        if (whole) {
            complete = drawObjects(p, exposed, drew);
        } else {
            // Rectangle by rectangle: a rectangle clip bounds what the
            // painter rasterises and lets the objects leave out what lies
            // beyond it (the parts of a long line far from a strip), where a
            // clip region of several rectangles only bounds it by their
            // joint box. The rectangles do not overlap: each pixel is drawn
            // once, by the same objects in the same order.
            for (const QRect &r : exposed) {
                p.setClipRect(r);
                bool drewHere = false;
                complete = drawObjects(p, QRegion(r), drewHere) && complete;
                drew = drew || drewHere;
                if (!complete)
                    break;
            }
        }
        p.end();
        m_image.setDevicePixelRatio(frame.pixelRatio);
    }
    m_valid = complete;
    m_empty = m_empty && !drew;
    // A layer without objects adds nothing to the frame.
    if (!m_empty) {
        target->save();
        target->resetTransform();
        target->drawImage(QPointF(0, 0), m_image);
        target->restore();
    }
    return true;
}
