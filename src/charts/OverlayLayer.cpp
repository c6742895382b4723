#include "charts/OverlayLayer.h"

#include <QPainter>

#include <cmath>
#include <cstring>

bool COverlayLayer::Frame::sameLook(const Frame &other) const
{
    return size == other.size && pixelRatio == other.pixelRatio && linear == other.linear && scale == other.scale &&
           level == other.level && resolution == other.resolution && state == other.state;
}

QRegion COverlayLayer::shift(int dx, int dy)
{
    const int w = m_image.width(), h = m_image.height();
    const QRect all(0, 0, w, h);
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

bool COverlayLayer::paint(QPainter *target, const Frame &frame,
                          const std::function<bool(QPainter &, const QRegion &, bool &)> &drawObjects,
                          const QRegion &dirty)
{
    if (frame.size.isEmpty() || frame.linear.type() > QTransform::TxScale || !(frame.pixelRatio > 0))
        return false;
    QRegion exposed(QRect(QPoint(0, 0), frame.size));
    bool whole = true;
    if (m_valid && frame.sameLook(m_frame)) {
        const double dx = frame.origin.x() - m_frame.origin.x(), dy = frame.origin.y() - m_frame.origin.y();
        // Only unscaled drawing gives the same pixels wherever it starts: a
        // scaled picture (a pixel ratio, a zoom under way) samples its
        // source from where its clipped span starts, so its pixels in a
        // strip differ from its pixels drawn whole.
        const bool whole_pixels = frame.pixelRatio == 1 && frame.linear.isIdentity() && dx == std::round(dx) &&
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
        if (m_image.size() != frame.size || m_image.format() != QImage::Format_ARGB32_Premultiplied) {
            m_image = QImage(frame.size, QImage::Format_ARGB32_Premultiplied);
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
        QPainter p(&m_image);
        if (!whole)
            p.setClipRegion(exposed);
        // The state the objects would find on the target itself.
        p.setRenderHints(target->renderHints());
        p.setPen(target->pen());
        p.setBrush(target->brush());
        p.setFont(target->font());
        p.setWorldTransform(target->worldTransform());
        complete = drawObjects(p, exposed, drew);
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
