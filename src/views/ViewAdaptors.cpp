/*
 * Joins page items to Qt Quick. Plain and painted adaptors place themselves, work out the
 * safe-area insets they get from their parent window, and pass clicks to their owner item. Child
 * windows of the text, button and image kinds come from QML files whose components are cached per
 * engine. Text windows cut a run of value changes down to one notification per frame through the
 * polish step. Button windows turn labels, colours and icons into properties, and pixmaps into PNG
 * data URLs. The plain and painted adaptors hold a raw owner pointer, cleared on Destroy before
 * deletion is deferred.
 */
#include "views/ViewAdaptors.h"

#include "core/GraphicsResolution.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>

#include <algorithm>
#include <cmath>
#include <map>

Q_LOGGING_CATEGORY(lcViews, "ov.views")

// ---- Insets -------------------------------------------------------------------

bool insetsEqual(const ScreenInsets &a, const ScreenInsets &o)
{
    // The doubles are compared exactly, so any change, however small, counts as different.
    return a.top == o.top && a.bottom == o.bottom && a.left == o.left && a.right == o.right &&
           a.topLeft == o.topLeft && a.bottomLeft == o.bottomLeft && a.topRight == o.topRight &&
           a.bottomRight == o.bottomRight;
}

// Each edge of the child takes the parent's inset less the child's distance from that parent edge,
// and only when the inset is larger. Example: a parent top inset of 44 with the child at y = 10
// gives top 34; at y = 50 the top keeps its value. A corner uses the larger of its two gaps: a
// topLeft of 40 with x = 5, y = 20 gives 20.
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
    // The order here (top, bottom, left, right, then topLeft, bottomLeft, topRight, bottomRight)
    // must match the indices in fromArray.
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
    // An item without edgeFlag keeps its previous insets, and no signal is sent for it.
    if (!item || !item->edgeFlag)
        return;
    // Reset first, because adjustInsets only raises values; a child that moves away from the edge
    // then loses its insets.
    insets = ScreenInsets();
    QQuickItem *parent = self->parentItem();
    if (!parent)
        return;
    ScreenInsets P;
    // A parent that is not an item window leaves P at its default values.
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
    // Keyed by URL, and static for the whole process. The QPointer turns null when its engine is
    // destroyed, so a new engine never finds components that went with the old one.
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
    // The engine is the parent, so the component ends with it. A component that failed is cached
    // too: its error is logged once per engine, and the same component is returned after that.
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
    // The size is cut to whole pixels, so a width of 99.7 reports 99.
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
    // The owner goes first, so any event that still arrives before the deferred delete finds no
    // item and does nothing.
    item = nullptr;
    setParent(nullptr);
    setParentItem(nullptr);
    deleteLater();
}

void CViewAdaptor_q::SetItem(CDisplayView::CItem *owner)
{
    // interactiveChanged is emitted only when the owner change actually changes interactive().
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
    // Child windows hang from viewItem; without it no paint window is made.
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
        // Image names are resource paths, so "x.png" becomes qrc:/x.png. An empty name leaves the
        // image unset.
        window->imageSource = QUrl(QStringLiteral("qrc:/") + QString::fromStdString(image));
        Q_EMIT window->imageChanged();
    }
    return window;
}

// ---- Painted adaptor ------------------------------------------------------------

CPaintAdaptor_q::CPaintAdaptor_q(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void CPaintAdaptor_q::paint(QPainter *painter)
{
    if (!item)
        return;
    int w = 0, h = 0;
    GetSize(w, h);
    // onDraw gets the painted size cut to whole pixels.
    item->onDraw(painter, w, h);
}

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

// Only drawing items are kept. Any other kind leaves item null, and then paint and presses do
// nothing.
void CPaintAdaptor_q::SetItem(CDisplayView::CItem *owner) { item = dynamic_cast<CDisplayView::CItemDraw *>(owner); }

bool CPaintAdaptor_q::onPressed(int button, double mouse_x, double mouse_y)
{
    // Only the right button is handled here; other presses report false.
    return button == Qt::RightButton && item && item->onRightClick(int(mouse_x), int(mouse_y));
}

void CPaintAdaptor_q::onPressAndHold(int, double, double) {}

// ---- Text windows -----------------------------------------------------------------

CTextViewAdaptor *CTextViewAdaptor::Create(QQuickItem *parent, bool multiline)
{
    // The multiline flag picks the QML file. The setup lambda is empty because a text window needs
    // no owner.
    return createItemWindow<CTextViewAdaptor>(multiline ? "qrc:/QT/DisplayViewMultilineTextItem.qml"
                                                     : "qrc:/QT/DisplayViewTextItem.qml",
                                           parent, [](CTextViewAdaptor *) {});
}

void CTextViewAdaptor::SetTitleUnits(const std::string &title, const std::string &units)
{
    QString text = QString::fromStdString(title);
    // Example: title "Speed" with units "kn" shows "Speed / kn"; with no units it shows just
    // "Speed".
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
    // setValue clears m_valueFromBytes, so the bytes and the flag are recorded only after it
    // returns.
    m_valueBytes = text;
    m_valueFromBytes = true;
}

void CTextViewAdaptor::setValue(const QString &v)
{
    // Any direct setValue, such as one from QML, makes the byte cache stale, so the next SetValue
    // decodes again.
    m_valueFromBytes = false;
    if (v == m_value)
        return;
    m_value = v;
    // With no window there is no polish step, so the value is shown and announced at once.
    if (!window()) {
        m_shownValue = m_value;
        Q_EMIT valueChanged();
        return;
    }
    // Only one polish is requested per frame. Values 1, 2 and 3 set between two frames give a
    // single valueChanged, carrying 3.
    if (!m_valueToShow) {
        m_valueToShow = true;
        polish();
    }
}

void CTextViewAdaptor::updatePolish()
{
    // The base class polishes first.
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
    // The setup lambda ties the new window to its owner button, which gets its clicks.
    return createItemWindow<CButtonAdaptor_q>("qrc:/QT/DisplayViewButtonItem.qml", parent,
                                           [owner](CButtonAdaptor_q *b) { b->button = owner; });
}

void CButtonAdaptor_q::SetLabel(const std::string &text) { setLabel(QString::fromStdString(text)); }

void CButtonAdaptor_q::SetLabelColor(uint32_t rgb)
{
    // Alpha is forced opaque and the top byte of rgb is ignored: 0x12345678 becomes 0xFF345678.
    // Unlike setColor, this emits even when the colour has not changed.
    m_color = QColor::fromRgb(QRgb(0xFF000000u | (rgb & 0xFFFFFFu)));
    Q_EMIT labelChanged();
}

void CButtonAdaptor_q::SetEnabled(bool e) { setEnabledFlag(e); }

void CButtonAdaptor_q::SetIcon(const std::string &resource, double width)
{
    // The icon is a resource path under qrc:/. The width given is stored as it is.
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
        // The pixmap is embedded as a PNG data URL, so QML needs no image provider to load it.
        m_icon = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        // The width is the pixel width divided by the device pixel ratio times graphicsResolution:
        // 64 pixels at a ratio of 2 and a resolution of 1 give 32.
        m_iconWidth = pixmap->width() / (pixmap->devicePixelRatio() * graphicsResolution);
    } else {
        // A null pixmap clears the icon but keeps the last width.
        m_icon.clear();
    }
    Q_EMIT iconChanged();
}

void CButtonAdaptor_q::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    // The colour, label and enabled setters all send labelChanged, so the label's display rereads
    // all three.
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
    // A window without an owner button ignores clicks.
    if (button)
        button->OnClick();
}

// ---- Image windows ----------------------------------------------------------------

CImageItem *CImageItem::Create(QQuickItem *parent)
{
    // The image window needs no setup; its source is set by CreateImageWindow.
    return createItemWindow<CImageItem>("qrc:/QT/DVImageItem.qml", parent, [](CImageItem *) {});
}
