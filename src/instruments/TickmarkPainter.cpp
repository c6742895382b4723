#include "instruments/TickmarkPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QJSValue>
#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTextureMaterial>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The face's texture through a regular polygon round the circle of radius
// r about the centre of a w x h square. Its triangles are as few and as
// wide as can be: the square on four of its corners, then on each side of
// that square the triangle to the corner halfway round, and so on down to
// the polygon's own sides. A software rasteriser shades the blocks of
// pixels along a triangle's edge once for each triangle on it, so long thin
// triangles (a strip across the disc) would cost it most of the face twice.
class FaceNode : public QSGGeometryNode
{
public:
    FaceNode() : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0)
    {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
        setGeometry(&m_geometry);
        setMaterial(&m_material);
    }

    // An opaque face is drawn without blending, among the opaque nodes.
    void setTexture(QSGTexture *texture, QSGTexture::Filtering filtering, bool opaque)
    {
        QSGOpaqueTextureMaterial &material = opaque ? m_opaque : m_material;
        material.setTexture(texture);
        material.setFiltering(filtering);
        setMaterial(&material);
        (opaque ? m_material : m_opaque).setTexture(nullptr);
        m_texture.reset(texture);
        markDirty(DirtyMaterial);
    }

    void setShape(const QSizeF &size)
    {
        if (size == m_size)
            return;
        m_size = size;
        constexpr int sides = 64;
        // The polygon's sides touch the circle.
        const double r = std::min(size.width(), size.height()) / 2 / std::cos(M_PI / sides);
        const double cx = size.width() / 2, cy = size.height() / 2;
        m_geometry.allocate(3 * (sides - 2));
        QSGGeometry::TexturedPoint2D *v = m_geometry.vertexDataAsTexturedPoint2D();
        int i = 0;
        // Corner k of the polygon, clockwise from the top.
        const auto put = [&](int k) {
            const double a = 2 * M_PI * (k % sides) / sides;
            const double x = cx + r * std::sin(a), y = cy - r * std::cos(a);
            v[i++].set(float(x), float(y), float(x / size.width()), float(y / size.height()));
        };
        const auto triangle = [&](int a, int b, int c) {
            put(a);
            put(b);
            put(c);
        };
        // The part of the polygon beyond the chord from corner a to b.
        const auto beyond = [&](const auto &self, int a, int b) -> void {
            if (b - a < 2)
                return;
            const int m = (a + b) / 2;
            triangle(a, m, b);
            self(self, a, m);
            self(self, m, b);
        };
        constexpr int q = sides / 4;
        triangle(q / 2, q / 2 + q, q / 2 + 2 * q);
        triangle(q / 2, q / 2 + 2 * q, q / 2 + 3 * q);
        for (int side = 0; side < 4; ++side)
            beyond(beyond, q / 2 + side * q, q / 2 + (side + 1) * q);
        Q_ASSERT(i == 3 * (sides - 2));
        markDirty(DirtyGeometry);
    }

private:
    QSGGeometry m_geometry;
    QSGTextureMaterial m_material;
    QSGOpaqueTextureMaterial m_opaque;
    std::unique_ptr<QSGTexture> m_texture;
    QSizeF m_size;
};

// Looks, at each frame of a window, at what lies under each face painter
// in it, from the window's items: the items that draw something, in the
// order they are drawn, with their places on the window. A painter's
// backdrop is known when the last of them drawn under its square (within
// the window) is a plain opaque Rectangle that fills the square, or when
// none is and the window's colour is opaque; anything else, another face
// among it, leaves it unknown (transparent). Drawn extents are taken generously (a
// smoothed edge as half a pixel more), a Rectangle's filling narrowly.
// GUI thread: afterAnimating comes before the frame is synchronised, so a
// face whose backdrop changed is drawn again for that same frame.
class BackdropWatch : public QObject
{
public:
    static void add(QQuickWindow *window)
    {
        BackdropWatch *&watch = s_watches[window];
        if (!watch)
            watch = new BackdropWatch(window);
        ++watch->m_painters;
    }
    static void remove(QQuickWindow *window)
    {
        const auto it = s_watches.constFind(window);
        if (it != s_watches.constEnd() && --(*it)->m_painters == 0)
            delete *it;
    }

private:
    explicit BackdropWatch(QQuickWindow *window) : QObject(window), m_window(window)
    {
        connect(window, &QQuickWindow::afterAnimating, this, &BackdropWatch::look);
    }
    ~BackdropWatch() override { s_watches.remove(m_window); }

    struct Drawn
    {
        // Where it may put a pixel, window coordinates.
        QRectF extent;
        // A plain Rectangle's colour and what it fills for certain.
        QColor plain;
        QRectF filled;
    };

    void look()
    {
        m_drawn.clear();
        m_view = QRectF(0, 0, m_window->width(), m_window->height());
        walk(m_window->contentItem(), 1, m_view);
    }

    // The items of `item`'s tree in the order the renderer draws them:
    // children below zero under the item's own content, the rest over it,
    // each set by z and then in their order as children.
    void walk(QQuickItem *item, qreal opacity, const QRectF &clip)
    {
        if (!item->isVisible())
            return;
        opacity *= item->opacity();
        if (opacity <= 0)
            return;
        QRectF within = clip;
        if (item->clip())
            within &= item->mapRectToScene(item->clipRect());
        QList<QQuickItem *> children = item->childItems();
        if (std::any_of(children.cbegin(), children.cend(), [](QQuickItem *c) { return c->z() != 0; }))
            std::stable_sort(children.begin(), children.end(),
                             [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        qsizetype i = 0;
        for (; i < children.size() && children[i]->z() < 0; ++i)
            walk(children[i], opacity, within);
        if (item->flags() & QQuickItem::ItemHasContents)
            drawn(item, opacity, within);
        for (; i < children.size(); ++i)
            walk(children[i], opacity, within);
    }

    void drawn(QQuickItem *item, qreal opacity, const QRectF &clip)
    {
        const QRectF rect = item->mapRectToScene(item->boundingRect());
        if (auto *painter = qobject_cast<CTickmarkPainter *>(item)) {
            const QRectF square = rect & clip & m_view;
            if (!square.isEmpty())
                painter->setBackdrop(under(square));
            // Its disc stays within the square.
            m_drawn.push_back({rect & clip, QColor(), QRectF()});
            return;
        }
        Drawn d;
        d.extent = (item->antialiasing() ? rect.adjusted(-0.5, -0.5, 0.5, 0.5) : rect) & clip;
        if (d.extent.isEmpty())
            return;
        if (opacity >= 1 && plainRectangle(item, d.plain)) {
            d.filled = (item->antialiasing() ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect) & clip;
        } else {
            d.plain = QColor();
        }
        m_drawn.push_back(d);
    }

    QColor under(const QRectF &square) const
    {
        for (auto it = m_drawn.crbegin(); it != m_drawn.crend(); ++it) {
            if (!it->extent.intersects(square))
                continue;
            return it->plain.isValid() && it->filled.contains(square) ? it->plain : QColor(Qt::transparent);
        }
        const QColor window = m_window->color();
        return window.alpha() == 255 ? window : QColor(Qt::transparent);
    }

    // A Rectangle drawn in one opaque colour over the whole of its box:
    // square corners, no gradient, no border, not turned.
    static bool plainRectangle(QQuickItem *item, QColor &colour)
    {
        if (!item->inherits("QQuickRectangle"))
            return false;
        colour = item->property("color").value<QColor>();
        if (colour.alpha() != 255 || item->property("radius").toReal() > 0)
            return false;
        const QVariant gradient = item->property("gradient");
        if (gradient.canConvert<QJSValue>()) {
            const QJSValue g = gradient.value<QJSValue>();
            if (!g.isUndefined() && !g.isNull())
                return false;
        } else if (gradient.isValid() && !gradient.isNull()) {
            return false;
        }
        // The border exists once QML has set or read any of it.
        for (const QObject *child : item->children()) {
            if (child->inherits("QQuickPen") && child->property("width").toReal() > 0 &&
                child->property("color").value<QColor>().alpha() > 0)
                return false;
        }
        bool ok = false;
        const QTransform t = item->itemTransform(nullptr, &ok);
        return ok && t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
    }

    static inline QHash<QQuickWindow *, BackdropWatch *> s_watches;
    QQuickWindow *m_window;
    int m_painters = 0;
    QRectF m_view;
    std::vector<Drawn> m_drawn;
};

} // namespace

CTickmarkPainter::CTickmarkPainter(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

CTickmarkPainter::~CTickmarkPainter()
{
    if (m_watched)
        BackdropWatch::remove(m_watched);
}

void CTickmarkPainter::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && value.window != m_watched.data()) {
        if (m_watched)
            BackdropWatch::remove(m_watched);
        m_watched = value.window;
        if (m_watched)
            BackdropWatch::add(m_watched);
    }
    QQuickItem::itemChange(change, value);
}

void CTickmarkPainter::setBackdrop(const QColor &colour)
{
    if (colour == m_backdrop)
        return;
    m_backdrop = colour;
    m_faceDirty = true;
    Q_EMIT backdropChanged();
    update();
}

template <class T>
void CTickmarkPainter::assign(T &member, const T &value, void (CTickmarkPainter::*notify)())
{
    if (member == value)
        return;
    member = value;
    // Only the disc and the arc leave the drawn marks and labels as they are.
    if (notify != &CTickmarkPainter::discChanged && notify != &CTickmarkPainter::arcChanged)
        m_ringDirty = true;
    m_faceDirty = true;
    Q_EMIT(this->*notify)();
    update();
}

void CTickmarkPainter::setMajorAngles(const QList<qreal> &angles)
{
    assign(m_majorAngles, angles, &CTickmarkPainter::marksChanged);
}
void CTickmarkPainter::setMajorSize(const QSizeF &size) { assign(m_majorSize, size, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setMajorInset(qreal inset) { assign(m_majorInset, inset, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setMinorAngles(const QList<qreal> &angles)
{
    assign(m_minorAngles, angles, &CTickmarkPainter::marksChanged);
}
void CTickmarkPainter::setMinorSize(const QSizeF &size) { assign(m_minorSize, size, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setMinorInset(qreal inset) { assign(m_minorInset, inset, &CTickmarkPainter::marksChanged); }
void CTickmarkPainter::setLabelAngles(const QList<qreal> &angles)
{
    assign(m_labelAngles, angles, &CTickmarkPainter::labelsChanged);
}
void CTickmarkPainter::setLabelTexts(const QStringList &texts)
{
    assign(m_labelTexts, texts, &CTickmarkPainter::labelsChanged);
}
void CTickmarkPainter::setLabelDistance(qreal distance)
{
    assign(m_labelDistance, distance, &CTickmarkPainter::labelsChanged);
}
void CTickmarkPainter::setLabelPixelSize(int size) { assign(m_labelPixelSize, size, &CTickmarkPainter::labelsChanged); }
void CTickmarkPainter::setColor(const QColor &color) { assign(m_color, color, &CTickmarkPainter::colorChanged); }
void CTickmarkPainter::setDiscColor(const QColor &color)
{
    assign(m_discColor, color, &CTickmarkPainter::discChanged);
}
void CTickmarkPainter::setArcFrom(qreal angle) { assign(m_arcFrom, angle, &CTickmarkPainter::arcChanged); }
void CTickmarkPainter::setArcTo(qreal angle) { assign(m_arcTo, angle, &CTickmarkPainter::arcChanged); }
void CTickmarkPainter::setArcRadius(qreal radius) { assign(m_arcRadius, radius, &CTickmarkPainter::arcChanged); }
void CTickmarkPainter::setArcWidth(qreal width) { assign(m_arcWidth, width, &CTickmarkPainter::arcChanged); }
void CTickmarkPainter::setArcColor(const QColor &color) { assign(m_arcColor, color, &CTickmarkPainter::arcChanged); }

void CTickmarkPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    if (newGeometry.size() != oldGeometry.size()) {
        m_ringDirty = true;
        m_faceDirty = true;
        update();
    }
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}

QSGNode *CTickmarkPainter::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QQuickWindow *shown = window();
    const QSizeF size(width(), height());
    if (!shown || size.isEmpty()) {
        delete oldNode;
        m_faceDirty = true;
        return nullptr;
    }
    const bool software = shown->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    if (!m_faceDirty && oldNode) {
        if (!software)
            static_cast<FaceNode *>(oldNode)->setShape(size);
        return oldNode;
    }
    const qreal dpr = shown->effectiveDevicePixelRatio();
    QImage image((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint(&painter);
    }
    m_faceDirty = false;
    // Over a known plain colour the face is that colour with the face
    // blended over it once, as the renderer would blend it in every frame.
    const bool opaque = m_backdrop.alpha() == 255;
    if (opaque) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(m_backdrop);
        image.setDevicePixelRatio(1);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QSGTexture *texture = shown->createTextureFromImage(image);
    // Where each texel falls on one whole device pixel, the pixel takes it
    // as it is: a filtered lookup gives the same colour there and costs a
    // software rasteriser about as much again as the blending. Moved by
    // part of a pixel, scaled or turned, the face is filtered.
    const QSGTexture::Filtering filtering = onWholePixels(image.size(), dpr) ? QSGTexture::Nearest
                                                                               : QSGTexture::Linear;
    if (software) {
        // The image node takes the texture; a new face is a new node.
        delete oldNode;
        QSGImageNode *node = shown->createImageNode();
        node->setOwnsTexture(true);
        node->setTexture(texture);
        node->setFiltering(filtering);
        node->setRect(QRectF(QPointF(0, 0), size));
        return node;
    }
    auto *node = static_cast<FaceNode *>(oldNode);
    if (!node)
        node = new FaceNode;
    node->setTexture(texture, filtering, opaque);
    node->setShape(size);
    return node;
}

bool CTickmarkPainter::onWholePixels(const QSize &pixels, qreal dpr) const
{
    // The texture spans the item at the device-pixel ratio ...
    if (std::abs(pixels.width() - width() * dpr) > 1e-3 || std::abs(pixels.height() - height() * dpr) > 1e-3)
        return false;
    // ... and the item is only moved on the way to the window, by whole
    // device pixels.
    bool ok = false;
    const QTransform t = itemTransform(nullptr, &ok);
    if (!ok || t.type() > QTransform::TxTranslate)
        return false;
    const auto whole = [dpr](qreal v) { return std::abs(v * dpr - std::round(v * dpr)) < 1e-3; };
    return whole(t.dx()) && whole(t.dy());
}

void CTickmarkPainter::paintMarks(QPainter *painter, const QList<qreal> &angles, const QSizeF &size,
                                  qreal inset) const
{
    const qreal r = std::min(width(), height()) / 2;
    if (r <= 0 || size.isEmpty())
        return;
    // The mark's top-left corner goes to the circle of radius r - inset
    // above the centre; turning it by its angle less half the angle its
    // width spans at the rim centres it on that angle.
    const qreal half = size.width() / r * (90 / M_PI);
    const QRectF mark(0, inset - r, size.width(), size.height());
    const QTransform base = painter->transform();
    const QTransform centre = QTransform::fromTranslate(width() / 2, height() / 2);
    for (qreal angle : angles) {
        if (!std::isfinite(angle))
            continue;
        QTransform t = centre;
        t.rotate(angle - half);
        painter->setTransform(t * base);
        painter->drawRect(mark);
    }
    painter->setTransform(base);
}

void CTickmarkPainter::paintRing(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    paintMarks(painter, m_majorAngles, m_majorSize, m_majorInset);
    paintMarks(painter, m_minorAngles, m_minorSize, m_minorInset);
    const qsizetype labels = std::min(m_labelAngles.size(), m_labelTexts.size());
    if (labels > 0) {
        QFont font = painter->font();
        font.setPixelSize(std::max(1, m_labelPixelSize));
        painter->setFont(font);
        painter->setPen(m_color);
        const QFontMetricsF metrics(font);
        const qreal cx = width() / 2, cy = height() / 2;
        for (qsizetype i = 0; i < labels; ++i) {
            const qreal a = (m_labelAngles[i] - 90) * (M_PI / 180);
            if (!std::isfinite(a))
                continue;
            // The text's box (its advance by its line height) centred on
            // the label's point.
            const QSizeF box(metrics.horizontalAdvance(m_labelTexts[i]), metrics.height());
            const QPointF at(cx + m_labelDistance * std::cos(a) - box.width() / 2,
                             cy + m_labelDistance * std::sin(a) - box.height() / 2);
            painter->drawText(QRectF(at, box), Qt::AlignCenter | Qt::TextDontClip, m_labelTexts[i]);
        }
    }
}

void CTickmarkPainter::paintArc(QPainter *painter) const
{
    if (!(m_arcTo > m_arcFrom) || !std::isfinite(m_arcFrom) || !std::isfinite(m_arcTo) || !(m_arcWidth > 0) ||
        !(m_arcRadius > 0) || !std::isfinite(m_arcRadius) || !std::isfinite(m_arcWidth))
        return;
    // A sweep of a whole turn or more is the whole circle.
    const qreal sweep = std::min<qreal>(m_arcTo - m_arcFrom, 360);
    QPen pen(m_arcColor, m_arcWidth, Qt::SolidLine, Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF circle(width() / 2 - m_arcRadius, height() / 2 - m_arcRadius, 2 * m_arcRadius, 2 * m_arcRadius);
    // QPainter's arcs start at 3 o'clock and go anticlockwise, in 1/16 degree.
    painter->drawArc(circle, int(std::lround((90 - m_arcFrom) * 16)), int(std::lround(-sweep * 16)));
}

void CTickmarkPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (m_discColor.alpha() > 0) {
        const qreal r = std::min(width(), height()) / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_discColor);
        painter->drawEllipse(QPointF(width() / 2, height() / 2), r, r);
    }
    paintArc(painter);
    // The marks and labels go on top, as drawn the last time unless they
    // changed: a new arc costs the arc only.
    QPaintDevice *device = painter->device();
    const QSize pixels(device->width(), device->height());
    const qreal dpr = device->devicePixelRatioF();
    if (m_ringDirty || m_ring.size() != pixels || m_ring.devicePixelRatio() != dpr) {
        m_ring = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_ring.setDevicePixelRatio(dpr);
        m_ring.fill(Qt::transparent);
        QPainter ring(&m_ring);
        paintRing(&ring);
        m_ringDirty = false;
    }
    painter->drawImage(QPointF(0, 0), m_ring);
    ++m_paintCount;
    QMetaObject::invokeMethod(this, &CTickmarkPainter::painted, Qt::QueuedConnection);
}
