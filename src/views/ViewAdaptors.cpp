#include "views/ViewAdaptors.h"

#include "core/GraphicsResolution.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

Q_LOGGING_CATEGORY(lcViews, "ov.views")

// ---- Insets -------------------------------------------------------------------

bool insetsEqual(const ScreenInsets &a, const ScreenInsets &o)
{
    return a.top == o.top && a.bottom == o.bottom && a.left == o.left && a.right == o.right &&
           a.topLeft == o.topLeft && a.bottomLeft == o.bottomLeft && a.topRight == o.topRight &&
           a.bottomRight == o.bottomRight;
}

void adjustInsets(ScreenInsets &s, double x, double y, double w, double h, const ScreenInsets &P, double W, double H)
{
    const double gapRight = W - (x + w);
    const double gapBottom = H - (y + h);
    const auto take = [](double &value, double parent, double gap) {
        if (parent > gap)
            value = parent - gap;
    };
    take(s.left, P.left, x);
    take(s.top, P.top, y);
    take(s.right, P.right, gapRight);
    take(s.bottom, P.bottom, gapBottom);
    take(s.topLeft, P.topLeft, std::max(y, x));
    take(s.topRight, P.topRight, std::max(y, gapRight));
    take(s.bottomLeft, P.bottomLeft, std::max(gapBottom, x));
    take(s.bottomRight, P.bottomRight, std::max(gapBottom, gapRight));
}

void insetsToArray(const ScreenInsets &s, double out[8])
{
    const double values[8] = {s.top, s.bottom, s.left, s.right, s.topLeft, s.bottomLeft, s.topRight, s.bottomRight};
    std::copy(values, values + 8, out);
}

namespace {

ScreenInsets fromArray(const double in[8])
{
    ScreenInsets s;
    s.top = in[0];
    s.bottom = in[1];
    s.left = in[2];
    s.right = in[3];
    s.topLeft = in[4];
    s.bottomLeft = in[5];
    s.topRight = in[6];
    s.bottomRight = in[7];
    return s;
}

template <class W>
void insetsStep(W *self, CDisplayView::CItem *item, ScreenInsets &insets, double x, double y, double w, double h)
{
    if (!item || !item->edgeFlag)
        return;
    insets = ScreenInsets();
    QQuickItem *parent = self->parentItem();
    if (!parent)
        return;
    ScreenInsets P;
    if (auto *window = dynamic_cast<CDisplayView::IWindow *>(parent)) {
        double values[8];
        window->GetInsets(values);
        P = fromArray(values);
    }
    adjustInsets(insets, x, y, w, h, P, parent->width(), parent->height());
    Q_EMIT self->safeAreaInsetsChanged();
}

} // namespace

// The item windows' components, one per file and engine; an engine that is
// gone took its components with it.
QQmlComponent *itemWindowComponent(const char *url)
{
    static std::map<std::string, QQmlComponent *> cache;
    static QPointer<QQmlEngine> cacheEngine;
    if (!theAppEngine)
        return nullptr;
    if (cacheEngine != theAppEngine) {
        cache.clear();
        cacheEngine = theAppEngine;
    }
    auto found = cache.find(url);
    if (found != cache.end())
        return found->second;
    auto *component =
        new QQmlComponent(theAppEngine, QUrl(QString::fromLatin1(url)), QQmlComponent::PreferSynchronous, theAppEngine);
    if (component->isError())
        qCWarning(lcViews).noquote() << url << "does not load:" << component->errorString();
    cache[url] = component;
    return component;
}

// ---- Plain adaptor --------------------------------------------------------------

CViewAdaptor_q::CViewAdaptor_q(QQuickItem *parent) : QQuickItem(parent) {}

void CViewAdaptor_q::GetSize(int &w, int &h)
{
    w = int(width());
    h = int(height());
}

void CViewAdaptor_q::Move(double x, double y, double w, double h)
{
    setX(x);
    setY(y);
    setWidth(w);
    setHeight(h);
    insetsStep(this, item, insets, x, y, w, h);
}

void CViewAdaptor_q::Destroy()
{
    item = nullptr;
    setParent(nullptr);
    setParentItem(nullptr);
    deleteLater();
}

void CViewAdaptor_q::SetItem(CDisplayView::CItem *owner)
{
    const bool was = interactive();
    item = owner;
    if (was != interactive())
        Q_EMIT interactiveChanged();
}

bool CViewAdaptor_q::onRightClick(double mouse_x, double mouse_y)
{
    return item && item->onRightClick(int(mouse_x), int(mouse_y));
}

CDisplayView::ITxtWindow *CViewAdaptor_q::CreateTextWindow(bool multiline)
{
    return CTextViewAdaptor::Create(viewItem, multiline);
}

CDisplayView::IWindow *CViewAdaptor_q::CreatePaintWindow(CDisplayView::CItemDraw &owner)
{
    if (!viewItem)
        return nullptr;
    auto *window = new CPaintAdaptor_q(viewItem);
    window->item = &owner;
    window->setParentItem(viewItem);
    return window;
}

CDisplayView::IButtonWindow *CViewAdaptor_q::CreateButtonWindow(CDisplayView::CItemButton &owner)
{
    return CButtonAdaptor_q::Create(viewItem, &owner);
}

CDisplayView::IWindow *CViewAdaptor_q::CreateImageWindow(const std::string &image)
{
    CImageItem *window = CImageItem::Create(viewItem);
    if (window && !image.empty()) {
        window->imageSource = QUrl(QStringLiteral("qrc:/") + QString::fromStdString(image));
        Q_EMIT window->imageChanged();
    }
    return window;
}

// ---- Painted adaptor ------------------------------------------------------------

namespace {

// The own textures of a painted window on OpenGL, two of them, shown in
// turn, each with the picture it was painted from. While the renderer may
// still read the texture shown last (a software rasteriser finishes it
// after the swap, and writing into it would wait for that), the next frame
// is painted into the other picture and written into the other texture.
// That texture is two frames behind: only the rows that changed over the
// last two frames are uploaded (the rows where the new picture differs from
// the last one, and those that differed the frame before).
class COwnTextureNode final : public QSGSimpleTextureNode
{
public:
    COwnTextureNode() { setOwnsTexture(false); }
    ~COwnTextureNode() override { dropTextures(); }

    // Textures of `pixels` on the current context, made anew after a
    // change of size, context or opacity: kept, made, or refused by OpenGL.
    enum class Texture { Kept, Made, Refused };
    Texture ensureTextures(QQuickWindow *window, QOpenGLContext *gl, QSize pixels, bool opaque);
    // The picture to paint next.
    QImage &nextPicture();
    // Uploads what the texture of the picture just painted lacks, and shows
    // it; the rows uploaded.
    int upload();

private:
    struct Span
    {
        int top, bottom, left, right;
    };
    void dropTextures();
    // The rows where `a` differs from `b`, with the first and last pixel
    // that does in each run of rows.
    static std::vector<Span> changedRows(const QImage &a, const QImage &b);

    QOpenGLContext *m_context = nullptr;
    GLuint m_ids[2] = {0, 0};
    std::unique_ptr<QSGTexture> m_textures[2];
    QImage m_pictures[2];
    // The texture needs all of its picture (new, or its picture was made).
    bool m_whole[2] = {true, true};
    QSize m_pixels;
    bool m_opaque = true;
    int m_shown = -1; // the texture (and picture) on screen
    int m_next = 0;
    // What changed from the picture before the last one to the last one.
    std::vector<Span> m_lastChange;
};

void COwnTextureNode::dropTextures()
{
    // The context takes its textures with it when it goes: only a live,
    // current one is asked to delete.
    for (GLuint &id : m_ids) {
        if (id && m_context && QOpenGLContext::currentContext() == m_context)
            m_context->functions()->glDeleteTextures(1, &id);
        id = 0;
    }
    m_context = nullptr;
    m_shown = -1;
    m_whole[0] = m_whole[1] = true;
    m_lastChange.clear();
}

COwnTextureNode::Texture COwnTextureNode::ensureTextures(QQuickWindow *window, QOpenGLContext *gl, QSize pixels,
                                                          bool opaque)
{
    if (m_ids[0] && gl == m_context && pixels == m_pixels && opaque == m_opaque)
        return Texture::Kept;
    dropTextures();
    QOpenGLFunctions *f = gl->functions();
    // Errors left by others are not these textures'.
    for (int i = 0; i < 16 && f->glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint ids[2] = {0, 0};
    f->glGenTextures(2, ids);
    if (!ids[0] || !ids[1])
        return Texture::Refused;
    GLint bound = 0;
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (GLuint id : ids) {
        f->glBindTexture(GL_TEXTURE_2D, id);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Stored in the pictures' own byte order, so that an upload is a copy.
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                        nullptr);
    }
    f->glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    std::unique_ptr<QSGTexture> textures[2];
    bool made = f->glGetError() == GL_NO_ERROR;
    for (int i = 0; made && i < 2; ++i) {
        textures[i].reset(QNativeInterface::QSGOpenGLTexture::fromNative(
            ids[i], window, pixels,
            opaque ? QQuickWindow::CreateTextureOptions() : QQuickWindow::TextureHasAlphaChannel));
        made = textures[i] != nullptr;
    }
    if (!made) {
        f->glDeleteTextures(2, ids);
        return Texture::Refused;
    }
    setTexture(textures[0].get());
    for (int i = 0; i < 2; ++i) {
        m_textures[i] = std::move(textures[i]);
        m_ids[i] = ids[i];
    }
    m_context = gl;
    m_pixels = pixels;
    m_opaque = opaque;
    return Texture::Made;
}

QImage &COwnTextureNode::nextPicture()
{
    m_next = m_shown == 0 ? 1 : 0;
    QImage &next = m_pictures[m_next];
    if (next.size() != m_pixels) {
        // A fresh picture starts clear, as a painted item's.
        next = QImage(m_pixels, QImage::Format_ARGB32_Premultiplied);
        next.fill(Qt::transparent);
        m_whole[m_next] = true;
    }
    return next;
}

std::vector<COwnTextureNode::Span> COwnTextureNode::changedRows(const QImage &a, const QImage &b)
{
    std::vector<Span> spans;
    if (a.size() != b.size())
        return {Span{0, a.height() - 1, 0, a.width() - 1}};
    const int width = a.width();
    // Unchanged rows this many or fewer between two changed ones go up with
    // them: one call instead of two.
    constexpr int kJoin = 8;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const quint32 *>(b.constScanLine(y));
        if (std::memcmp(p, q, size_t(width) * 4) == 0)
            continue;
        int left = 0, right = width - 1;
        while (p[left] == q[left])
            ++left;
        while (p[right] == q[right])
            --right;
        if (!spans.empty() && y - spans.back().bottom <= kJoin + 1) {
            Span &s = spans.back();
            s.bottom = y;
            s.left = std::min(s.left, left);
            s.right = std::max(s.right, right);
        } else {
            spans.push_back(Span{y, y, left, right});
        }
    }
    return spans;
}

int COwnTextureNode::upload()
{
    const QImage &next = m_pictures[m_next];
    std::vector<Span> change;
    if (m_shown >= 0)
        change = changedRows(next, m_pictures[m_shown]);
    else
        change = {Span{0, next.height() - 1, 0, next.width() - 1}};
    // The texture holds the picture before the last one: what changed since
    // then, unless it needs all of it.
    std::vector<Span> spans;
    if (m_whole[m_next] || m_shown < 0) {
        spans = {Span{0, next.height() - 1, 0, next.width() - 1}};
    } else {
        spans = change;
        spans.insert(spans.end(), m_lastChange.begin(), m_lastChange.end());
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.top < b.top; });
        std::vector<Span> merged;
        for (const Span &s : spans) {
            if (!merged.empty() && s.top <= merged.back().bottom + 1) {
                Span &m = merged.back();
                m.bottom = std::max(m.bottom, s.bottom);
                m.left = std::min(m.left, s.left);
                m.right = std::max(m.right, s.right);
            } else {
                merged.push_back(s);
            }
        }
        spans.swap(merged);
    }
    if (!spans.empty()) {
        QOpenGLFunctions *f = m_context->functions();
        GLint bound = 0, alignment = 4, rowLength = 0;
        f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        f->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        f->glBindTexture(GL_TEXTURE_2D, m_ids[m_next]);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(next.bytesPerLine() / 4));
        for (const Span &s : spans)
            f->glTexSubImage2D(GL_TEXTURE_2D, 0, s.left, s.top, s.right - s.left + 1, s.bottom - s.top + 1, GL_BGRA,
                               GL_UNSIGNED_BYTE, next.constScanLine(s.top) + qsizetype(s.left) * 4);
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        f->glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    m_whole[m_next] = false;
    m_lastChange.swap(change);
    m_shown = m_next;
    setTexture(m_textures[m_next].get());
    int rows = 0;
    for (const Span &s : spans)
        rows += s.bottom - s.top + 1;
    return rows;
}

} // namespace


CPaintAdaptor_q::CPaintAdaptor_q(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void CPaintAdaptor_q::paint(QPainter *painter)
{
    if (!item)
        return;
    int w = 0, h = 0;
    GetSize(w, h);
    item->onDraw(painter, w, h);
}

QSGNode *CPaintAdaptor_q::updatePaintNode(QSGNode *old, UpdatePaintNodeData *data)
{
    // The own texture needs an OpenGL scene graph with its context current
    // here (the sync) and pixels in the pictures' byte order; anything else
    // keeps the painted item's way.
    QQuickWindow *win = window();
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    const bool own = m_ownTexture && win && gl && !gl->isOpenGLES() &&
                     win->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL &&
                     renderTarget() == QQuickPaintedItem::Image && contentsScale() == 1 && contentsSize().isEmpty() &&
                     textureSize().isEmpty() && !mipmap();
    auto *node = dynamic_cast<COwnTextureNode *>(old);
    if (!own) {
        if (node) {
            delete node;
            old = nullptr;
        }
        m_upload = FrameUpload{false, 0, m_texturesMade};
        return QQuickPaintedItem::updatePaintNode(old, data);
    }
    const QSize size(qRound(width()), qRound(height()));
    const QSize pixels = size * win->effectiveDevicePixelRatio();
    if (size.isEmpty() || pixels.isEmpty()) {
        delete old;
        m_upload = FrameUpload{false, 0, m_texturesMade};
        return nullptr;
    }
    if (!node) {
        delete old;
        node = new COwnTextureNode;
    }
    win->beginExternalCommands();
    const COwnTextureNode::Texture texture = node->ensureTextures(win, gl, pixels, opaquePainting());
    win->endExternalCommands();
    if (texture == COwnTextureNode::Texture::Made)
        ++m_texturesMade;
    if (texture == COwnTextureNode::Texture::Refused) {
        // Without a texture of its own the window goes on as a painted item.
        qCWarning(lcViews) << "no texture of its own for a painted window of" << pixels << "pixels";
        delete node;
        m_ownTexture = false;
        m_upload = FrameUpload{false, 0, m_texturesMade};
        return QQuickPaintedItem::updatePaintNode(nullptr, data);
    }
    node->setRect(QRectF(QPointF(0, 0), QSizeF(size)));
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);

    // Painted as a painted item paints, except that a window that covers
    // every pixel is not cleared first.
    QImage &picture = node->nextPicture();
    {
        QPainter painter(&picture);
        if (antialiasing())
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                   QPainter::SmoothPixmapTransform);
        painter.scale(pixels.width() / qreal(size.width()), pixels.height() / qreal(size.height()));
        if (!paintsEveryPixel()) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRect(QPoint(0, 0), size), fillColor());
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        paint(&painter);
    }
    win->beginExternalCommands();
    const int rows = node->upload();
    win->endExternalCommands();
    node->markDirty(QSGNode::DirtyMaterial);
    m_upload = FrameUpload{true, rows, m_texturesMade};
    return node;
}

CPaintAdaptor_q::FrameUpload CPaintAdaptor_q::lastFrameUpload() const { return m_upload; }

void CPaintAdaptor_q::GetSize(int &w, int &h)
{
    w = int(width());
    h = int(height());
}

void CPaintAdaptor_q::Move(double x, double y, double w, double h)
{
    setX(x);
    setY(y);
    setWidth(w);
    setHeight(h);
    insetsStep(this, item, insets, x, y, w, h);
}

void CPaintAdaptor_q::Destroy()
{
    item = nullptr;
    setParent(nullptr);
    setParentItem(nullptr);
    deleteLater();
}

void CPaintAdaptor_q::SetItem(CDisplayView::CItem *owner) { item = dynamic_cast<CDisplayView::CItemDraw *>(owner); }

bool CPaintAdaptor_q::onPressed(int button, double mouse_x, double mouse_y)
{
    return button == Qt::RightButton && item && item->onRightClick(int(mouse_x), int(mouse_y));
}

void CPaintAdaptor_q::onPressAndHold(int, double, double) {}

// ---- Text windows -----------------------------------------------------------------

CTextViewAdaptor *CTextViewAdaptor::Create(QQuickItem *parent, bool multiline)
{
    return createItemWindow<CTextViewAdaptor>(multiline ? "qrc:/QT/DisplayViewMultilineTextItem.qml"
                                                     : "qrc:/QT/DisplayViewTextItem.qml",
                                           parent, [](CTextViewAdaptor *) {});
}

void CTextViewAdaptor::SetTitleUnits(const std::string &title, const std::string &units)
{
    QString text = QString::fromStdString(title);
    if (!units.empty())
        text += QStringLiteral(" / ") + QString::fromStdString(units);
    setTitle(text);
    setVisible(true);
}

void CTextViewAdaptor::SetValue(const std::string &text)
{
    // Most values repeat from one fix to the next: the same bytes are
    // known without decoding them again.
    if (m_valueFromBytes && text == m_valueBytes)
        return;
    setValue(QString::fromStdString(text));
    m_valueBytes = text;
    m_valueFromBytes = true;
}

void CTextViewAdaptor::setValue(const QString &v)
{
    m_valueFromBytes = false;
    if (v == m_value)
        return;
    m_value = v;
    if (!window()) {
        m_shownValue = m_value;
        Q_EMIT valueChanged();
        return;
    }
    if (!m_valueToShow) {
        m_valueToShow = true;
        polish();
    }
}

void CTextViewAdaptor::updatePolish()
{
    CViewAdaptor_q::updatePolish();
    if (!m_valueToShow)
        return;
    m_valueToShow = false;
    // A value that went and came back between two frames is the one shown:
    // nothing to lay out again.
    if (m_value == m_shownValue)
        return;
    m_shownValue = m_value;
    Q_EMIT valueChanged();
}

void CTextViewAdaptor::setTitle(const QString &t)
{
    if (t == m_title)
        return;
    m_title = t;
    Q_EMIT titleChanged();
}

// ---- Button windows ---------------------------------------------------------------

CButtonAdaptor_q *CButtonAdaptor_q::Create(QQuickItem *parent, CDisplayView::CItemButton *owner)
{
    return createItemWindow<CButtonAdaptor_q>("qrc:/QT/DisplayViewButtonItem.qml", parent,
                                           [owner](CButtonAdaptor_q *b) { b->button = owner; });
}

void CButtonAdaptor_q::SetLabel(const std::string &text) { setLabel(QString::fromStdString(text)); }

void CButtonAdaptor_q::SetLabelColor(uint32_t rgb)
{
    m_color = QColor::fromRgb(QRgb(0xFF000000u | (rgb & 0xFFFFFFu)));
    Q_EMIT labelChanged();
}

void CButtonAdaptor_q::SetEnabled(bool e) { setEnabledFlag(e); }

void CButtonAdaptor_q::SetIcon(const std::string &resource, double width)
{
    m_icon = QStringLiteral("qrc:/") + QString::fromStdString(resource);
    m_iconWidth = width;
    Q_EMIT iconChanged();
}

void CButtonAdaptor_q::SetIcon(QPixmap *pixmap)
{
    if (pixmap) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixmap->save(&buffer, "PNG");
        m_icon = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        m_iconWidth = pixmap->width() / (pixmap->devicePixelRatio() * graphicsResolution);
    } else {
        m_icon.clear();
    }
    Q_EMIT iconChanged();
}

void CButtonAdaptor_q::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    Q_EMIT labelChanged();
}

void CButtonAdaptor_q::setLabel(const QString &l)
{
    if (l == m_label)
        return;
    m_label = l;
    Q_EMIT labelChanged();
}

void CButtonAdaptor_q::setEnabledFlag(bool e)
{
    if (e == m_enabled)
        return;
    m_enabled = e;
    Q_EMIT labelChanged();
}

void CButtonAdaptor_q::setIconUrl(const QString &i)
{
    if (i == m_icon)
        return;
    m_icon = i;
    Q_EMIT iconChanged();
}

void CButtonAdaptor_q::setIconWidth(double w)
{
    if (w == m_iconWidth)
        return;
    m_iconWidth = w;
    Q_EMIT iconChanged();
}

void CButtonAdaptor_q::onClicked()
{
    if (button)
        button->OnClick();
}

// ---- Image windows ----------------------------------------------------------------

CImageItem *CImageItem::Create(QQuickItem *parent)
{
    return createItemWindow<CImageItem>("qrc:/QT/DVImageItem.qml", parent, [](CImageItem *) {});
}
