#include "QT/ValueText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Clear pixels round every glyph image, so that sampling between texels
// never picks up a neighbour.
constexpr int kPad = 1;
constexpr int kAtlasWidth = 512;
// Past this many glyph images (a text in ever new characters) the atlas
// starts again.
constexpr int kMaxCells = 512;
constexpr int kMaxAtlasHeight = 4096;
// Glyphs drawn of one text.
constexpr int kMaxGlyphs = 4096;

// The item's node: it keeps the atlas's texture, uploaded again only when
// the atlas changed, and one image node per glyph beneath it, kept from
// one value to the next (image nodes, so that every scene-graph backend,
// the software one too, draws them; on the others the glyphs of one item
// share a texture and go in one batch).
class GlyphsNode : public QSGNode
{
public:
    ~GlyphsNode() override
    {
        removeAllChildNodes();
        qDeleteAll(m_glyphs);
        delete m_texture;
    }

    QSGTexture *m_texture = nullptr;
    quint64 m_version = ~quint64(0);
    std::vector<QSGImageNode *> m_glyphs;
};

int fontIndex(std::vector<QRawFont> &fonts, const QRawFont &font)
{
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == font)
            return int(i);
    fonts.push_back(font);
    return int(fonts.size() - 1);
}

} // namespace

CValueText::CValueText(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

CValueText::~CValueText() = default;

void CValueText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    relayOut();
    emit textChanged(m_text);
}

void CValueText::setFont(const QFont &font)
{
    if (m_font == font && m_font.resolveMask() == font.resolveMask())
        return;
    m_font = font;
    forgetGlyphs();
    relayOut();
    emit fontChanged(m_font);
}

void CValueText::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    forgetGlyphs();
    relayOut();
    emit colorChanged();
}

void CValueText::setHorizontalAlignment(int align)
{
    if (m_hAlign == align)
        return;
    m_hAlign = align;
    m_geometryDirty = true;
    update();
    emit horizontalAlignmentChanged();
}

void CValueText::setVerticalAlignment(int align)
{
    if (m_vAlign == align)
        return;
    m_vAlign = align;
    m_geometryDirty = true;
    update();
    emit verticalAlignmentChanged();
}

void CValueText::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_geometryDirty = true;
        update();
    }
}

void CValueText::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if ((change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) &&
        devicePixelRatio() != m_atlasRatio) {
        forgetGlyphs();
        relayOut();
    }
}

qreal CValueText::devicePixelRatio() const
{
    return window() ? window()->effectiveDevicePixelRatio() : 1;
}

std::vector<CValueText::Placed> CValueText::layOut(const QString &text, const QFont &font,
                                                   std::vector<QRawFont> &fonts, QSizeF &size)
{
    std::vector<Placed> placed;
    if (fonts.empty())
        fonts.push_back(QRawFont::fromFont(font));
    const QRawFont &own = fonts.front();
    const QFontMetricsF metrics(font);
    // Lines as a Text stacks them: each on whole pixels of height.
    const qreal lineHeight = std::ceil(metrics.height());
    size = QSizeF();
    qreal top = 0;
    QList<quint32> glyphs;
    QList<QPointF> advances;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qreal baseline = top + metrics.ascent();
        glyphs = own.glyphIndexesForString(line);
        bool complete = own.isValid();
        for (qsizetype i = 0; complete && i < glyphs.size(); ++i)
            complete = glyphs[i] != 0;
        qreal width = 0;
        if (complete) {
            // The font's own glyphs, one after another, kerned as Text does
            // without shaping.
            advances = own.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances | QRawFont::UseDesignMetrics);
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                placed.push_back({0, glyphs[i], QPointF(width, baseline)});
                width += advances[i].x();
            }
        } else {
            // A character the font lacks: the fonts that have it, as a
            // Text would find them.
            QTextLayout layout(line, font);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setUseDesignMetrics(true);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine l = layout.createLine();
            if (l.isValid())
                l.setLineWidth(1e6);
            layout.endLayout();
            if (l.isValid()) {
                width = l.naturalTextWidth();
                const qreal shift = baseline - l.ascent();
                for (const QGlyphRun &run : layout.glyphRuns()) {
                    const int f = fontIndex(fonts, run.rawFont());
                    const QList<quint32> indexes = run.glyphIndexes();
                    const QList<QPointF> positions = run.positions();
                    for (qsizetype i = 0; i < indexes.size(); ++i)
                        placed.push_back({f, indexes[i], positions[i] + QPointF(0, shift)});
                }
            }
        }
        // Lines are aligned later; the line's width goes with its glyphs.
        placed.push_back({-1, 0, QPointF(width, baseline)});
        size.setWidth(std::max(size.width(), width));
        top += lineHeight;
    }
    size.setHeight(top);
    return placed;
}

void CValueText::forgetGlyphs()
{
    m_fonts.clear();
    m_cells.clear();
    m_atlas = QImage();
    m_rowX = m_rowY = m_rowHeight = 0;
    ++m_atlasVersion;
}

void CValueText::relayOut()
{
    if (m_cells.size() > kMaxCells || m_atlas.height() > kMaxAtlasHeight)
        forgetGlyphs();
    m_glyphs = layOut(m_text, m_font, m_fonts, m_lines);
    // The glyph images are drawn here, on this thread, where the fonts are.
    m_placedCells.clear();
    m_placedCells.reserve(m_glyphs.size());
    m_quads = 0;
    for (const Placed &p : m_glyphs) {
        const Cell *cell = p.font >= 0 && m_quads < kMaxGlyphs && m_fonts[size_t(p.font)].isValid()
                               ? cellFor(p.font, p.glyph)
                               : nullptr;
        m_placedCells.push_back(cell ? *cell : Cell{});
        m_quads += cell && !cell->rect.isEmpty();
    }
    if (m_lines.width() != m_paintedWidth || m_lines.height() != m_paintedHeight) {
        m_paintedWidth = m_lines.width();
        m_paintedHeight = m_lines.height();
        setImplicitSize(m_paintedWidth, m_paintedHeight);
        emit paintedSizeChanged();
    }
    m_geometryDirty = true;
    update();
}

const CValueText::Cell *CValueText::cellFor(int font, quint32 glyph)
{
    const quint64 key = cellKey(font, glyph);
    auto known = m_cells.constFind(key);
    if (known != m_cells.constEnd())
        return &*known;
    const qreal ratio = devicePixelRatio();
    if (m_atlas.isNull())
        m_atlasRatio = ratio;
    const QRawFont &raw = m_fonts[size_t(font)];
    const QRectF bounds = raw.boundingRect(glyph);
    const int left = int(std::floor(bounds.left() * ratio)) - kPad;
    const int top = int(std::floor(bounds.top() * ratio)) - kPad;
    const int w = std::max(1, int(std::ceil(bounds.right() * ratio)) - left + kPad);
    const int h = std::max(1, int(std::ceil(bounds.bottom() * ratio)) - top + kPad);
    // The next place in the rows; a full atlas grows.
    // Room for a few of the largest glyphs side by side.
    const int atlasWidth = m_atlas.isNull() ? std::max(kAtlasWidth, 4 * w) : std::max(w, m_atlas.width());
    if (m_rowX + w > atlasWidth) {
        m_rowY += m_rowHeight;
        m_rowX = m_rowHeight = 0;
    }
    const int needed = m_rowY + h;
    if (m_atlas.isNull() || needed > m_atlas.height() || atlasWidth > m_atlas.width()) {
        int height = std::max(64, m_atlas.height());
        while (height < needed)
            height *= 2;
        QImage grown(atlasWidth, height, QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!m_atlas.isNull()) {
            QPainter copy(&grown);
            copy.setCompositionMode(QPainter::CompositionMode_Source);
            copy.drawImage(0, 0, m_atlas);
        }
        m_atlas = std::move(grown);
    }
    const QRect rect(m_rowX, m_rowY, w, h);
    m_rowX += w;
    m_rowHeight = std::max(m_rowHeight, h);
    {
        QPainter painter(&m_atlas);
        painter.setPen(m_color);
        painter.translate(rect.x() - left, rect.y() - top);
        painter.scale(ratio, ratio);
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    ++m_atlasVersion;
    return &*m_cells.insert(key, Cell{rect, QPointF(left / ratio, top / ratio)});
}

QSGNode *CValueText::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<GlyphsNode *>(old);
    const qreal ratio = m_atlasRatio;
    const int quads = m_quads;
    if (!quads || !window() || m_atlas.isNull()) {
        delete node;
        return nullptr;
    }
    // Glyph nodes are only ever added to a node not yet in the scene: the
    // software renderer places nodes added to a shown subtree without its
    // transform. A text with more glyphs than the node holds gets a new one
    // (rare: the nodes are kept for the longest text seen).
    if (node && node->m_glyphs.size() < size_t(quads)) {
        delete node;
        node = nullptr;
    }
    if (!node) {
        node = new GlyphsNode;
        m_geometryDirty = true;
    }
    if (node->m_version != m_atlasVersion) {
        // The glyphs move to the new texture before the old one goes.
        QSGTexture *old = node->m_texture;
        node->m_texture = window()->createTextureFromImage(m_atlas, QQuickWindow::TextureHasAlphaChannel);
        node->m_version = m_atlasVersion;
        for (QSGImageNode *glyph : node->m_glyphs)
            glyph->setTexture(node->m_texture);
        delete old;
        m_geometryDirty = true;
    }
    if (!m_geometryDirty)
        return node;
    m_geometryDirty = false;

    // At least as many image nodes as glyphs shown; the ones left over
    // draw nothing.
    auto &glyphs = node->m_glyphs;
    while (glyphs.size() < size_t(quads)) {
        QSGImageNode *glyph = window()->createImageNode();
        glyph->setOwnsTexture(false);
        glyph->setFiltering(QSGTexture::Linear);
        glyph->setTexture(node->m_texture);
        node->appendChildNode(glyph);
        glyphs.push_back(glyph);
    }

    qreal top = 0;
    if (m_vAlign & Qt::AlignBottom)
        top = height() - m_lines.height();
    else if (m_vAlign & Qt::AlignVCenter)
        top = (height() - m_lines.height()) / 2;
    int q = 0;
    // Each line's glyphs are followed by an entry that gives its width.
    size_t lineStart = 0;
    for (size_t i = 0; i < m_glyphs.size() && q < quads; ++i) {
        if (m_glyphs[i].font >= 0)
            continue;
        const qreal lineWidth = m_glyphs[i].position.x();
        qreal left = 0;
        if (m_hAlign & Qt::AlignRight)
            left = width() - lineWidth;
        else if (m_hAlign & Qt::AlignHCenter)
            left = (width() - lineWidth) / 2;
        for (size_t k = lineStart; k < i && q < quads; ++k) {
            const Cell &cell = m_placedCells[k];
            if (cell.rect.isEmpty())
                continue;
            // Pen positions on whole device pixels, where the images were
            // drawn.
            const QPointF pen = m_glyphs[k].position + QPointF(left, top);
            const QRectF rect(std::round(pen.x() * ratio) / ratio + cell.offset.x(),
                              std::round(pen.y() * ratio) / ratio + cell.offset.y(), cell.rect.width() / ratio,
                              cell.rect.height() / ratio);
            QSGImageNode *glyph = glyphs[size_t(q++)];
            if (glyph->rect() != rect)
                glyph->setRect(rect);
            if (glyph->sourceRect() != QRectF(cell.rect))
                glyph->setSourceRect(QRectF(cell.rect));
        }
        lineStart = i + 1;
    }
    for (size_t k = size_t(q); k < glyphs.size(); ++k) {
        if (!glyphs[k]->rect().isEmpty())
            glyphs[k]->setRect(QRectF());
    }
    return node;
}
