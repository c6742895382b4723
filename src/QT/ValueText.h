#pragma once
// A one-font text for values that change often (an instrument's reading ten
// times a second): the text is laid out from the font's glyph table alone,
// without shaping, and drawn from glyph images the item keeps, one image
// node per glyph. A new value costs a glyph lookup and moving a few nodes;
// the nodes, their texture and the glyph images stay, and the texture is
// uploaded again only when a glyph not seen before at this size shows. Characters
// the font lacks are laid out through the font's fallbacks instead.
// Properties follow Text's where they mean the same (text, font, color,
// horizontalAlignment, verticalAlignment, paintedWidth, paintedHeight), so
// that FittedTextSizer can size it. GUI thread, apart from updatePaintNode.
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QRawFont>
#include <QString>
#include <QtQml/qqml.h>

#include <vector>

class CValueText : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ValueText)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight (Text.AlignLeft ...).
    Q_PROPERTY(int horizontalAlignment READ horizontalAlignment WRITE setHorizontalAlignment NOTIFY
                   horizontalAlignmentChanged)
    // Qt::AlignTop, Qt::AlignVCenter or Qt::AlignBottom.
    Q_PROPERTY(int verticalAlignment READ verticalAlignment WRITE setVerticalAlignment NOTIFY
                   verticalAlignmentChanged)
    Q_PROPERTY(qreal paintedWidth READ paintedWidth NOTIFY paintedSizeChanged)
    Q_PROPERTY(qreal paintedHeight READ paintedHeight NOTIFY paintedSizeChanged)
    // Glyph images drawn so far at the present size and colour (for tests).
    Q_PROPERTY(int glyphImages READ glyphImages NOTIFY paintedSizeChanged)

public:
    explicit CValueText(QQuickItem *parent = nullptr);
    ~CValueText() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int horizontalAlignment() const { return m_hAlign; }
    void setHorizontalAlignment(int align);
    int verticalAlignment() const { return m_vAlign; }
    void setVerticalAlignment(int align);
    qreal paintedWidth() const { return m_paintedWidth; }
    qreal paintedHeight() const { return m_paintedHeight; }
    int glyphImages() const { return int(m_cells.size()); }

    // Where one glyph of the text sits: its pen position (the baseline's
    // left end, from the line's top left) and the font it comes from.
    struct Placed
    {
        int font;
        quint32 glyph;
        QPointF position;
    };
    // The text's glyphs in one line per '\n', from the top left of the
    // first line, and the size of the lines (widest, all heights).
    static std::vector<Placed> layOut(const QString &text, const QFont &font, std::vector<QRawFont> &fonts,
                                      QSizeF &size);

signals:
    void textChanged(const QString &text);
    void fontChanged(const QFont &font);
    void colorChanged();
    void horizontalAlignmentChanged();
    void verticalAlignmentChanged();
    void paintedSizeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // A glyph's image in the atlas, and where its top left lies from the
    // pen position (in item pixels).
    struct Cell
    {
        QRect rect;
        QPointF offset;
    };
    static quint64 cellKey(int font, quint32 glyph) { return (quint64(quint32(font)) << 32) | glyph; }
    void relayOut();
    void forgetGlyphs();
    const Cell *cellFor(int font, quint32 glyph);
    qreal devicePixelRatio() const;

    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    int m_hAlign = Qt::AlignLeft;
    int m_vAlign = Qt::AlignTop;
    qreal m_paintedWidth = 0;
    qreal m_paintedHeight = 0;

    // The fonts the glyphs come from: the item's own first, fallbacks after.
    std::vector<QRawFont> m_fonts;
    std::vector<Placed> m_glyphs;
    // Each glyph's image (none for the lines' ends), and how many there are.
    std::vector<Cell> m_placedCells;
    int m_quads = 0;
    QSizeF m_lines;
    // The glyph images: one atlas, filled in rows, for the present font,
    // size, colour and pixel ratio.
    QImage m_atlas;
    QHash<quint64, Cell> m_cells;
    int m_rowX = 0, m_rowY = 0, m_rowHeight = 0;
    qreal m_atlasRatio = 1;
    // Bumped whenever the atlas image changes; the node uploads it again.
    quint64 m_atlasVersion = 0;
    bool m_geometryDirty = true;
};
