#include "charts/OverlayLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <sys/mman.h>

namespace {

void unmapBacking(void *info)
{
    auto *mapping = static_cast<std::pair<void *, size_t> *>(info);
    ::munmap(mapping->first, mapping->second);
    delete mapping;
}

// A transparent picture of `width` x `height` 32-bit pixels, rows packed,
// on pages the system hands out zeroed when first touched: a new backing
// is transparent without a pass over its megabytes, and pixels no object
// ever covers are never touched at all (a layer with nothing on it costs
// nothing to make). A null image when the memory is not there.
QImage transparentBacking(int width, int height, QImage::Format format)
{
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (width <= 0 || height <= 0 || bytes / 4 / size_t(width) != size_t(height))
        return QImage();
    void *data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return QImage();
    auto *mapping = new std::pair<void *, size_t>(data, bytes);
    QImage image(static_cast<uchar *>(data), width, height, qsizetype(width) * 4, format, unmapBacking, mapping);
    if (image.isNull())
        unmapBacking(mapping);
    return image;
}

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

void COverlayLayer::allocate(const QSize &size, QImage::Format format)
{
    // The backing is as wide as the frame, with rows of room above and
    // below it: the window's rows run on from one backing row into the
    // next, so that the window is one run of memory (laying it over the
    // target reads it straight through, at half the cost of rows spread
    // over a wider picture) and a pan in any direction only moves where it
    // starts. At a pan of a few dozen pixels a frame the pixels move once
    // in a dozen frames or more.
    const int my = std::min(kRoom, size.height() / 2);
    m_backing = transparentBacking(size.width(), size.height() + 2 * my, format);
    m_image = QImage();
    if (m_backing.isNull() || m_backing.bytesPerLine() != qsizetype(size.width()) * 4) {
        m_backing = QImage();
        return;
    }
    m_at = QPoint(0, my);
    m_image = QImage(windowBits(), size.width(), size.height(), m_backing.bytesPerLine(), format);
}

uchar *COverlayLayer::windowBits()
{
    return m_backing.bits() + qsizetype(m_at.y()) * m_backing.bytesPerLine() + qsizetype(m_at.x()) * 4;
}

void COverlayLayer::moveWindow(QPoint at)
{
    m_at = at;
    m_image = QImage(windowBits(), m_image.width(), m_image.height(), m_backing.bytesPerLine(), m_image.format());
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
    // The frame's window onto the backing moves against the pan, so that
    // each kept pixel stays where it is: window pixel (x, y) is backing
    // pixel start + y * w + x, so it takes the old window's (x - dx, y - dy)
    // from start - dx - dy * w. A kept pixel's row never wraps: those that
    // do lie in the strips the pan uncovered, cleared below. Only when the
    // window would leave the backing do the kept pixels move, into a window
    // in the middle.
    const qsizetype span = qsizetype(w) * h, total = qsizetype(m_backing.width()) * m_backing.height();
    const qsizetype from = qsizetype(m_at.y()) * w + m_at.x(), to = from - dx - qsizetype(dy) * w;
    if (to >= 0 && to + span <= total) {
        moveWindow(QPoint(int(to % w), int(to / w)));
    } else {
        const qsizetype middle = (total - span) / 2;
        const qsizetype lo = std::max<qsizetype>(to, 0), hi = std::min(to + span, total);
        auto *bits = reinterpret_cast<quint32 *>(m_backing.bits());
        if (lo < hi)
            std::memmove(bits + middle + (lo - to), bits + lo, size_t(hi - lo) * 4);
        moveWindow(QPoint(int(middle % w), int(middle / w)));
    }
    const QRegion uncovered = QRegion(all).subtracted(QRegion(all.translated(dx, dy)));
    clear(uncovered);
    return uncovered;
}

void COverlayLayer::clear(const QRegion &region)
{
    uchar *bits = windowBits();
    const qsizetype stride = m_backing.bytesPerLine();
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
    // A fresh window onto the backing: a copy of image() that someone
    // kept must not make the painter below draw on a copy of its own.
    if (!m_backing.isNull())
        moveWindow(m_at);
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
            // A new backing is wholly transparent.
            allocate(frame.size, format);
            m_empty = true;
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
        // The state the objects would find on the target itself.
        const auto begin = [&](QPainter &p, const QTransform &transform) {
            p.setRenderHints(target->renderHints());
            p.setPen(target->pen());
            p.setBrush(target->brush());
            p.setFont(target->font());
            p.setWorldTransform(transform);
        };
        if (whole) {
            m_image.setDevicePixelRatio(1);
            QPainter p(&m_image);
            begin(p, device);
            complete = drawObjects(p, exposed, drew);
            p.end();
        } else {
            // Rectangle by rectangle, each on a picture of its own that
            // shares the layer's pixels (the rectangle's rows within the
            // layer's) with its origin moved by whole pixels, so that a
            // shape's pixels are those of the layer drawn whole: the
            // picture's bounds, not a clip, bound what the painter
            // rasterises (a line's stroke where it crosses a strip) and what
            // the objects find they can show (the parts of a long line far
            // from a strip are left out), and an icon is blended straight
            // into it without the painter. The rectangles do not overlap:
            // each pixel is drawn once, by the same objects in the same
            // order.
            const qsizetype stride = m_backing.bytesPerLine();
            for (const QRect &r : exposed) {
                QImage part(windowBits() + r.top() * stride + qsizetype(r.left()) * 4, r.width(), r.height(),
                            stride, format);
                QPainter p(&part);
                begin(p, device * QTransform::fromTranslate(-r.left(), -r.top()));
                bool drewHere = false;
                complete = drawObjects(p, QRegion(QRect(QPoint(0, 0), r.size())), drewHere) && complete;
                drew = drew || drewHere;
                p.end();
                if (!complete)
                    break;
            }
        }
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
