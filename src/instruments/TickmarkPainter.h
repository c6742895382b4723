#pragma once
// The face of a circular gauge: its disc, an arc along the rim and the tick
// marks and value labels of its ring, drawn by one item instead of an item
// per mark and layer: a wind dial's ring has some 230 marks, and as items
// they cost the page's attach time and every frame the renderer walks them;
// and each further dial-sized layer is blended again in every frame. The
// ring works out where each mark and label goes; this item only draws them,
// about its centre with R = min(width, height)/2. Angles are gauge angles:
// degrees, 0 up, clockwise.
//
// A mark of size w x l with inset d has its outer end on the circle of
// radius R - d and is turned so that it points at the centre, centred on its
// angle; a label is centred on the point at labelDistance from the centre.
// The arc is a stroke of arcWidth centred on the circle of arcRadius, from
// arcFrom clockwise to arcTo (none unless arcTo > arcFrom), with flat ends.
// Drawing order: disc, arc, major marks, minor marks, labels. The item
// repaints only when one of its properties changes; the marks and labels
// are kept as drawn, so a new arc or disc colour does not draw them again.
//
// The face is one texture, shown through a polygon round the circle of
// radius R (its corners are never blended in a frame); on the software
// scene graph, as an image node of the item's square. Nothing is drawn
// outside that circle. Where the item lies on whole device pixels as it is
// drawn, the texture is read texel for texel, unfiltered.
//
// Where the window shows nothing under the item's square but one plain,
// opaque colour (the window's own, or a plain Rectangle's filling all of
// the square, with nothing else between), the face is blended over that
// colour once, as it is drawn, and shown opaque: the renderer then neither
// blends it in every frame nor fills what it hides. backdrop holds that
// colour, or is transparent while the face is blended over whatever lies
// beneath. Each frame of the window looks again (its items, their places,
// colours and order), and a change draws the face again.
//
// GUI thread; paint() runs where the scene graph asks for it (with the GUI
// thread waiting).
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QStringList>

#include <atomic>

class CTickmarkPainter : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QList<qreal> majorAngles READ majorAngles WRITE setMajorAngles NOTIFY marksChanged)
    Q_PROPERTY(QSizeF majorSize READ majorSize WRITE setMajorSize NOTIFY marksChanged)
    Q_PROPERTY(qreal majorInset READ majorInset WRITE setMajorInset NOTIFY marksChanged)
    Q_PROPERTY(QList<qreal> minorAngles READ minorAngles WRITE setMinorAngles NOTIFY marksChanged)
    Q_PROPERTY(QSizeF minorSize READ minorSize WRITE setMinorSize NOTIFY marksChanged)
    Q_PROPERTY(qreal minorInset READ minorInset WRITE setMinorInset NOTIFY marksChanged)
    Q_PROPERTY(QList<qreal> labelAngles READ labelAngles WRITE setLabelAngles NOTIFY labelsChanged)
    Q_PROPERTY(QStringList labelTexts READ labelTexts WRITE setLabelTexts NOTIFY labelsChanged)
    Q_PROPERTY(qreal labelDistance READ labelDistance WRITE setLabelDistance NOTIFY labelsChanged)
    Q_PROPERTY(int labelPixelSize READ labelPixelSize WRITE setLabelPixelSize NOTIFY labelsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor discColor READ discColor WRITE setDiscColor NOTIFY discChanged)
    Q_PROPERTY(qreal arcFrom READ arcFrom WRITE setArcFrom NOTIFY arcChanged)
    Q_PROPERTY(qreal arcTo READ arcTo WRITE setArcTo NOTIFY arcChanged)
    Q_PROPERTY(qreal arcRadius READ arcRadius WRITE setArcRadius NOTIFY arcChanged)
    Q_PROPERTY(qreal arcWidth READ arcWidth WRITE setArcWidth NOTIFY arcChanged)
    Q_PROPERTY(QColor arcColor READ arcColor WRITE setArcColor NOTIFY arcChanged)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY backdropChanged)

public:
    explicit CTickmarkPainter(QQuickItem *parent = nullptr);
    ~CTickmarkPainter() override;

    // Draws the face in item coordinates.
    void paint(QPainter *painter);

    QList<qreal> majorAngles() const { return m_majorAngles; }
    void setMajorAngles(const QList<qreal> &angles);
    QSizeF majorSize() const { return m_majorSize; }
    void setMajorSize(const QSizeF &size);
    qreal majorInset() const { return m_majorInset; }
    void setMajorInset(qreal inset);
    QList<qreal> minorAngles() const { return m_minorAngles; }
    void setMinorAngles(const QList<qreal> &angles);
    QSizeF minorSize() const { return m_minorSize; }
    void setMinorSize(const QSizeF &size);
    qreal minorInset() const { return m_minorInset; }
    void setMinorInset(qreal inset);
    QList<qreal> labelAngles() const { return m_labelAngles; }
    void setLabelAngles(const QList<qreal> &angles);
    QStringList labelTexts() const { return m_labelTexts; }
    void setLabelTexts(const QStringList &texts);
    qreal labelDistance() const { return m_labelDistance; }
    void setLabelDistance(qreal distance);
    int labelPixelSize() const { return m_labelPixelSize; }
    void setLabelPixelSize(int size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor discColor() const { return m_discColor; }
    void setDiscColor(const QColor &color);
    qreal arcFrom() const { return m_arcFrom; }
    void setArcFrom(qreal angle);
    qreal arcTo() const { return m_arcTo; }
    void setArcTo(qreal angle);
    qreal arcRadius() const { return m_arcRadius; }
    void setArcRadius(qreal radius);
    qreal arcWidth() const { return m_arcWidth; }
    void setArcWidth(qreal width);
    QColor arcColor() const { return m_arcColor; }
    void setArcColor(const QColor &color);
    // How many times the item has been painted, for the checks that a new
    // value of the gauge leaves the ring alone.
    int paintCount() const { return m_paintCount; }
    QColor backdrop() const { return m_backdrop; }
    // The colour under the whole square, or transparent.
    void setBackdrop(const QColor &colour);

Q_SIGNALS:
    void marksChanged();
    void labelsChanged();
    void colorChanged();
    void discChanged();
    void arcChanged();
    void painted();
    void backdropChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    template <class T>
    void assign(T &member, const T &value, void (CTickmarkPainter::*notify)());
    // Whether a texture of `pixels` drawn over the item lays each texel on
    // one whole device pixel.
    bool onWholePixels(const QSize &pixels, qreal dpr) const;
    void paintMarks(QPainter *painter, const QList<qreal> &angles, const QSizeF &size, qreal inset) const;
    void paintRing(QPainter *painter) const;
    void paintArc(QPainter *painter) const;

    QList<qreal> m_majorAngles;
    QSizeF m_majorSize;
    qreal m_majorInset = 0;
    QList<qreal> m_minorAngles;
    QSizeF m_minorSize;
    qreal m_minorInset = 0;
    QList<qreal> m_labelAngles;
    QStringList m_labelTexts;
    qreal m_labelDistance = 0;
    int m_labelPixelSize = 12;
    QColor m_color = QColor(0xc8, 0xc8, 0xc8);
    QColor m_discColor = Qt::transparent;
    qreal m_arcFrom = 0;
    qreal m_arcTo = 0;
    qreal m_arcRadius = 0;
    qreal m_arcWidth = 0;
    QColor m_arcColor = Qt::white;
    // The marks and labels as last drawn, in the paint target's pixels;
    // drawn again when they, their colour or the size change.
    QImage m_ring;
    bool m_ringDirty = true;
    // Whether the face must be drawn again for the next frame.
    bool m_faceDirty = true;
    QColor m_backdrop = Qt::transparent;
    // The window whose frames look at what lies under the item.
    QPointer<QQuickWindow> m_watched;
    // Written where paint() runs (the render thread under the threaded
    // loop), read on the GUI thread.
    std::atomic<int> m_paintCount{0};
};
