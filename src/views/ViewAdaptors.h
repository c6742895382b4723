#pragma once
// The Qt Quick windows of pages and items: the page model reaches the screen
// only through CDisplayView::IWindow and its text and button forms, and these
// adaptors implement them.
//
// - CViewAdaptor_q: a plain Qt Quick item whose look comes from a QML file;
//   the page item (CDisplayViewPage) is one, and it makes the windows of its
//   items as its children.
// - CPaintAdaptor_q: a painted item that calls its item's onDraw.
// - CTextViewAdaptor, CButtonAdaptor_q: QML-backed windows of text and
//   button items ("DisplayViewTextItem.qml", "DisplayViewMultilineTextItem.qml",
//   "DisplayViewButtonItem.qml"), each file compiled once per run.
// - CImageItem: the window of image items ("DVImageItem.qml").
// - ScreenInsets: the parts of the screen that are not safe to use, handed
//   from the page window to the windows of items that reach the page edge.
//
// Threads: GUI thread only.
#include "core/platform_utils.h"
#include "views/DisplayView.h"

#include "core/GraphicsResolution.h"

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QUrl>

#include <functional>

// The component of an item window's QML file, compiled once per engine and
// kept; null while there is no engine.
QQmlComponent *itemWindowComponent(const char *url);

// Begins an object of the file in the engine's root context, lets `init` set
// it up before its bindings run, and completes it under `parent` (its visual
// and object parent). Null when the file gives no T.
template <class T, class F>
T *createItemWindow(const char *url, QQuickItem *parent, F &&init)
{
    QQmlComponent *component = itemWindowComponent(url);
    if (!parent || !component || !component->isReady())
        return nullptr;
    QObject *object = component->beginCreate(theAppEngine->rootContext());
    if (!object)
        return nullptr;
    T *window = qobject_cast<T *>(object);
    if (!window) {
        component->completeCreate();
        delete object;
        return nullptr;
    }
    window->setParentItem(parent);
    window->setParent(parent);
    init(window);
    component->completeCreate();
    return window;
}

// The screen insets (core/platform_utils.h) as the item windows use them.
// All eight equal as doubles (a NaN never equals).
bool insetsEqual(const ScreenInsets &a, const ScreenInsets &b);
// The part of the parent's insets P that covers a window at (x, y, w, h)
// inside a parent of size W x H. A value whose condition does not hold keeps
// what it had.
void adjustInsets(ScreenInsets &insets, double x, double y, double w, double h, const ScreenInsets &P, double W,
                  double H);
// Top, bottom, left, right, then the four corners.
void insetsToArray(const ScreenInsets &insets, double out[8]);

class CViewAdaptor_q : public QQuickItem, public virtual CDisplayView::IWindow
{
    Q_OBJECT
    Q_PROPERTY(bool interactive READ interactive NOTIFY interactiveChanged)
    Q_PROPERTY(double safeAreaLeft READ safeAreaLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTop READ safeAreaTop NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaRight READ safeAreaRight NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottom READ safeAreaBottom NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTopLeft READ safeAreaTopLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTopRight READ safeAreaTopRight NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottomLeft READ safeAreaBottomLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottomRight READ safeAreaBottomRight NOTIFY safeAreaInsetsChanged)
public:
    explicit CViewAdaptor_q(QQuickItem *parent = nullptr);

    // IWindow
    void GetSize(int &w, int &h) override;
    void Move(double x, double y, double w, double h) override;
    void SetLayer(int layer) override { setZ(layer); }
    void Destroy() override;
    OV_HWND hWnd() override { return OV_HWND(this); }
    void GetInsets(double out[8]) override { insetsToArray(insets, out); }
    void SetItem(CDisplayView::CItem *owner) override;
    CDisplayView::ITxtWindow *CreateTextWindow(bool multiline) override;
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &item) override;
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &item) override;
    CDisplayView::IWindow *CreateImageWindow(const std::string &image) override;

    bool interactive() const { return item && item->interactive; }
    double safeAreaLeft() const { return insets.left; }
    double safeAreaTop() const { return insets.top; }
    double safeAreaRight() const { return insets.right; }
    double safeAreaBottom() const { return insets.bottom; }
    double safeAreaTopLeft() const { return insets.topLeft; }
    double safeAreaTopRight() const { return insets.topRight; }
    double safeAreaBottomLeft() const { return insets.bottomLeft; }
    double safeAreaBottomRight() const { return insets.bottomRight; }

    CDisplayView::CItem *item = nullptr;
    ScreenInsets insets;
    // Where the windows of a page's items go: the page item itself in a page
    // window, null in an item window.
    QQuickItem *viewItem = nullptr;

public Q_SLOTS:
    // The item's context menu at (x, y) of this window; true when one showed.
    bool onRightClick(double mouse_x, double mouse_y);

Q_SIGNALS:
    void safeAreaInsetsChanged();
    void interactiveChanged();

protected:
    // After a Move: the insets of an item reaching the page edge.
    void insetsFromParent();
};

class CPaintAdaptor_q : public QQuickPaintedItem, public virtual CDisplayView::IWindow
{
    Q_OBJECT
    Q_PROPERTY(double safeAreaLeft READ safeAreaLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTop READ safeAreaTop NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaRight READ safeAreaRight NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottom READ safeAreaBottom NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTopLeft READ safeAreaTopLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTopRight READ safeAreaTopRight NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottomLeft READ safeAreaBottomLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottomRight READ safeAreaBottomRight NOTIFY safeAreaInsetsChanged)
public:
    explicit CPaintAdaptor_q(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    void GetSize(int &w, int &h) override;
    void Move(double x, double y, double w, double h) override;
    void SetLayer(int layer) override { setZ(layer); }
    void Invalidate() override { update(); }
    void Destroy() override;
    OV_HWND hWnd() override { return OV_HWND(this); }
    void GetInsets(double out[8]) override { insetsToArray(insets, out); }
    void SetItem(CDisplayView::CItem *owner) override;
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return nullptr; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }

    double safeAreaLeft() const { return insets.left; }
    double safeAreaTop() const { return insets.top; }
    double safeAreaRight() const { return insets.right; }
    double safeAreaBottom() const { return insets.bottom; }
    double safeAreaTopLeft() const { return insets.topLeft; }
    double safeAreaTopRight() const { return insets.topRight; }
    double safeAreaBottomLeft() const { return insets.bottomLeft; }
    double safeAreaBottomRight() const { return insets.bottomRight; }

    CDisplayView::CItemDraw *item = nullptr;
    ScreenInsets insets;

public Q_SLOTS:
    // A right-button press (Qt::RightButton) opens the item's context menu;
    // every other press is left to the QML (false).
    virtual bool onPressed(int button, double mouse_x, double mouse_y);
    virtual void onPressAndHold(int button, double mouse_x, double mouse_y);

Q_SIGNALS:
    void safeAreaInsetsChanged();
};

class CTextViewAdaptor : public CViewAdaptor_q, public CDisplayView::ITxtWindow
{
    Q_OBJECT
    Q_PROPERTY(QString value READ getValue WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString title READ getTitle WRITE setTitle NOTIFY titleChanged)
public:
    explicit CTextViewAdaptor(QQuickItem *parent = nullptr) : CViewAdaptor_q(parent) {}

    static CTextViewAdaptor *Create(QQuickItem *parent, bool multiline);

    void SetTitleUnits(const std::string &title, const std::string &units) override;
    void SetValue(const std::string &text) override;

    QString getValue() const { return m_value; }
    // In a window the text shown follows once a frame, with the last value
    // set since the one before: the values that come between two frames are
    // not laid out.
    void setValue(const QString &v);
    QString getTitle() const { return m_title; }
    void setTitle(const QString &t);

Q_SIGNALS:
    void valueChanged();
    void titleChanged();

protected:
    void updatePolish() override;

private:
    QString m_value;
    // The value the QML last heard of.
    QString m_shownValue;
    // The bytes m_value was made from, while it was set through SetValue.
    std::string m_valueBytes;
    bool m_valueFromBytes = false;
    QString m_title;
    bool m_valueToShow = false;
};

class CButtonAdaptor_q : public CViewAdaptor_q, public CDisplayView::IButtonWindow
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ getColor WRITE setColor NOTIFY labelChanged)
    Q_PROPERTY(QString label READ getLabel WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(bool enabled READ getEnabled WRITE setEnabledFlag NOTIFY labelChanged)
    Q_PROPERTY(QString icon READ getIcon WRITE setIconUrl NOTIFY iconChanged)
    Q_PROPERTY(double iconWidth READ getIconWidth WRITE setIconWidth NOTIFY iconChanged)
public:
    explicit CButtonAdaptor_q(QQuickItem *parent = nullptr) : CViewAdaptor_q(parent) {}

    static CButtonAdaptor_q *Create(QQuickItem *parent, CDisplayView::CItemButton *button);

    void SetLabel(const std::string &text) override;
    void SetLabelColor(uint32_t rgb) override;
    void SetIcon(QPixmap *pixmap) override;
    void SetIcon(const std::string &resource, double width) override;
    void SetEnabled(bool enabled) override;

    QColor getColor() const { return m_color; }
    void setColor(const QColor &c);
    QString getLabel() const { return m_label; }
    void setLabel(const QString &l);
    bool getEnabled() const { return m_enabled; }
    void setEnabledFlag(bool e);
    QString getIcon() const { return m_icon; }
    void setIconUrl(const QString &i);
    double getIconWidth() const { return m_iconWidth; }
    void setIconWidth(double w);

    CDisplayView::CItemButton *button = nullptr;

public Q_SLOTS:
    void onClicked();

Q_SIGNALS:
    void labelChanged();
    void iconChanged();

private:
    QString m_label;
    QString m_icon;
    double m_iconWidth = 0;
    QColor m_color = QColor(0, 0, 0);
    bool m_enabled = true;
};

class CImageItem : public CViewAdaptor_q
{
    Q_OBJECT
    Q_PROPERTY(QUrl imageSource READ getImageSource NOTIFY imageChanged)
    Q_PROPERTY(bool fill READ getFill NOTIFY fillChanged)
public:
    explicit CImageItem(QQuickItem *parent = nullptr) : CViewAdaptor_q(parent) {}

    static CImageItem *Create(QQuickItem *parent);

    QUrl getImageSource() const { return imageSource; }
    bool getFill() const { return fill; }

    // Written by the owner, which emits the signals itself.
    QUrl imageSource;
    bool fill = false;

Q_SIGNALS:
    void imageChanged();
    void fillChanged();
};
