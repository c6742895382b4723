#pragma once
// COverlayLayer: the map objects of one view drawn on a transparent image of
// the target's device pixels and laid over the chart in one go. While the
// view pans by whole device pixels and nothing else changed, the image kept
// from the last frame is shifted and only the strips the pan uncovered are
// drawn again, clipped to them, so a panning frame costs the new strips, not
// every object; an object that moved or went draws only its old and new
// places (the caller's `dirty` region) as well. That holds at any pixel
// ratio as long as the painter draws device pixel for device pixel (the
// chart view's own units are device pixels). Anything else (another object
// changed, another scale, level, transform to device pixels, size or
// drawing resolution, a selection, a pan by a fraction of a pixel, a frame that left
// objects out) draws the whole layer again. Either way the layer holds the
// pixels of drawing every object afresh. The kept image is a window onto a
// larger one: a pan moves the window, and the pixels only when it reaches
// the edge.
//
// A frame of a gesture (a pinch, the eased zoom after it) draws nothing: the
// kept image is laid over it scaled and moved to where this frame puts the
// chart; the first frame at rest draws the whole layer again.
// GUI thread only.
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <functional>

class QPainter;

class COverlayLayer
{
public:
    // What the layer's pixels depend on besides the objects themselves.
    struct Frame
    {
        QSize size;             // device pixels
        qreal pixelRatio = 1;   // of the target device
        QTransform linear;      // the painter's device transform without its translation
        double scale = 1;       // screen pixels per chart image pixel
        int level = 0;
        double resolution = 1;  // the drawing resolution (pen widths, icon sizes)
        uint64_t state = 0;     // anything else drawing depends on (the selection)
        QPointF origin;         // device position of chart image point (0, 0)
        // A pinch or zoom under way: the kept image may stand in, scaled.
        bool gesture = false;

        bool sameLook(const Frame &other) const;
        // Device pixels per chart image pixel, across and down.
        QPointF imageScale() const { return {linear.m11() * scale, linear.m22() * scale}; }
    };

    // Draws the objects, through the layer, on `target` at the device origin.
    // `drawObjects` draws with the layer's painter (the target's world
    // transform; when only part is drawn, called once for each rectangle of
    // it, on a picture of that rectangle alone, moved to it by whole device
    // pixels) every object that may touch `exposed` (device pixels of the
    // painter's picture) and sets its last argument when it drew any; it returns false when it left objects out (too
    // many), so that the next frame draws everything again. A layer that
    // holds no object is neither cleared, moved nor laid over the target.
    // Returns false, drawing nothing, when the target cannot take the layer
    // (a transform that is more than scale and translation, an empty frame).
    // `dirty` (device pixels) is drawn again too when the layer is kept.
    // A gesture frame whose objects did not change (no `dirty` region) lays
    // the kept image over the target scaled and draws no object.
    bool paint(QPainter *target, const Frame &frame,
               const std::function<bool(QPainter &layer, const QRegion &exposed, bool &drew)> &drawObjects,
               const QRegion &dirty = QRegion());
    void invalidate() { m_valid = false; }

    // The pixels of the last frame (until the next paint), and how many of
    // them that frame drew.
    const QImage &image() const { return m_image; }
    qint64 lastDrawnPixels() const { return m_lastDrawn; }

private:
    // Rows of room the backing has above and below the frame.
    static constexpr int kRoom = 512;
    // A backing for frames of `size` and the window in its middle.
    void allocate(const QSize &size, QImage::Format format);
    uchar *windowBits();
    void moveWindow(QPoint at);
    // Moves the pixels by (dx, dy) and clears what the move uncovered;
    // returns the uncovered region.
    QRegion shift(int dx, int dy);
    void clear(const QRegion &region);
    // Lays the kept image over the target where `frame` puts the chart;
    // false when it cannot stand in for the frame.
    bool layScaled(QPainter *target, const Frame &frame);

    // The layer is the frame-sized window `m_image` onto the taller
    // `m_backing` (as wide as the frame; the window's rows run on from one
    // backing row into the next), starting at backing pixel `m_at`: a pan
    // moves the window, not the pixels.
    QImage m_backing;
    QPoint m_at;
    QImage m_image;
    Frame m_frame;
    bool m_valid = false;
    // The image is wholly transparent: no object drawn since it was cleared.
    bool m_empty = false;
    qint64 m_lastDrawn = 0;
};
