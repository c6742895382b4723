#pragma once
// The 2D map item (kind 111, "Maps:2D Map"): one chart view (CZentileView)
// on a page, shown by a painted Qt Quick window made from "DVI_Zentile.qml"
// (CDVI_Zentile_Window). The item drives the view on every 100 ms heartbeat
// tick, keeps the view's state in "<app data>/<index>.dvzt", where the index
// is the item's number among the 2D maps of its screen layout, and answers
// the map requests of the application object and the toolbar buttons
// (IMapControllable).
//
// The window turns QML input (logical pixels) into view calls in device
// pixels, keeps the scale bar's text and width, marks the program's
// highlighted point and opens the map list.
//
// The map toolbar buttons (kinds 123 to 139) act on the 2D map nearest to
// them on their page.
//
// Threads: GUI thread. The window's paint runs on the scene graph's render
// thread while the GUI thread is blocked, so nothing is locked; paint only
// draws squares that are already decoded.
#include "core/DataSource.h"
#include "core/Heartbeat.h"
#include "views/DisplayViewItems.h"
#include "views/MapControllable.h"
#include "views/ViewAdaptors.h"

#include <QPointF>
#include <QString>

#include <string>

class CZentileView;
class CDVI_Zentile_Window;
class QPixmap;

class CDisplayViewZentile : public CDisplayView::CItemDraw, public CHeartbeat::Counter, public IMapControllable
{
public:
    static constexpr int kTypeId = 111;

    class CSettings : public CIndexedItemSettings
    {
    public:
        explicit CSettings(const CDisplayView::CItemSettingsType &type) : CIndexedItemSettings(type) {}
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
    };

    // The kind record (from the kind registry).
    static const CDisplayView::CItemSettingsType &i_type();

    CDisplayViewZentile(CSettings &settings, CDisplayView::IWindow &pageWindow);
    ~CDisplayViewZentile() override;

    void openMap();
    void closeMap();
    void openMapFile(const std::string &path);
    // Zooms so that the open chart, centred, just covers the window.
    void fitChartToWindow();
    // The chart that a first start shows waits for the window's size to be
    // fitted to it (the first frame shows it fitted), and is fitted again
    // at each change of size as long as nothing else has moved the view.
    bool fitPending() const { return m_fitPending; }

    void onDraw(QPainter *painter, double width, double height) override;
    void OnHeartbeat() override;
    void addEditMenus(CActionSheetMenu &menu, OV_HWND anchor) override;

    bool ShowAreaOnTheMap(const CBounds &area) override;
    void GetAssocAndFindPlace(OV_HWND anchor) override;
    DblPoint GetCurrentlyViewedLocation() override;

    CZentileView *view() const { return m_view; }
    CDVI_Zentile_Window *mapWindow() const { return m_window; }
    int index() const { return static_cast<CSettings *>(settings)->index(); }
    // The view-state file of an index.
    static std::string stateFile(int index);

private:
    friend class CDVI_Zentile_Window;
    void makeView();
    // The fit for a window of w x h device pixels, made before the view
    // takes that size: the view keeps its centre through the change and
    // queues the first frame's squares at the fitted zoom.
    void fitChartTo(double w, double h);
    // Whether the window's new size is to be fitted: a fit is pending, or
    // the view is still where the last fit put it.
    bool fitDue() const;

    CZentileView *m_view = nullptr;
    CDVI_Zentile_Window *m_window = nullptr;
    bool m_fitPending = false;
    // Where the last fit put the view: its zoom level and centre.
    struct Fitted
    {
        bool valid = false;
        int level = 0;
        double lat = 0, lon = 0;
    } m_fitted;
};

class CDVI_Zentile_Window : public CPaintAdaptor_q, public Listener<CGlobalLatLongHighlight>
{
    Q_OBJECT
    Q_PROPERTY(bool gpsLockedOn READ gpsLockedOn NOTIFY gpsLockedOnChanged)
    Q_PROPERTY(double scaleBarWidth READ scaleBarWidth WRITE setScaleBarWidth NOTIFY scaleBarChanged)
    Q_PROPERTY(QString scaleBarText READ scaleBarText WRITE setScaleBarText NOTIFY scaleBarChanged)
public:
    explicit CDVI_Zentile_Window(QQuickItem *parent = nullptr);
    ~CDVI_Zentile_Window() override;

    void paint(QPainter *painter) override;
    void OnUpdate(CGlobalLatLongHighlight &highlight) override;

    bool gpsLockedOn();
    double scaleBarWidth() const { return m_scaleBarWidth; }
    void setScaleBarWidth(double width);
    QString scaleBarText() const { return m_scaleBarText; }
    void setScaleBarText(const QString &text);

    // The scale bar, once per heartbeat tick.
    void onChangedScale();
    // The map list's answer: a chart path, or empty when it was rejected.
    void openNewMap(const std::string &path);

    CDisplayViewZentile *mapItem() const { return m_item; }
    void setMapItem(CDisplayViewZentile *owner);
    bool scrollGesture() const { return m_scrollGesture; }
    bool highlightLoaded() const { return m_highlight != nullptr; }
    double lastScale() const { return m_lastScale; }

public Q_SLOTS:
    bool onPressed(int button, double mouse_x, double mouse_y) override;
    void onReleased(int button, double mouse_x, double mouse_y);
    void onMouseDragged(double x, double y);
    void onMouseWheel(float delta, double x, double y);
    void onScrollGesture(QPointF delta, bool inverted);
    void onSingleTouchDown(double x, double y);
    void onSingleTouchMove(double x, double y);
    void onSingleTouchUp();
    void onPinchBegin(double x, double y, double dsq);
    void onPinchMove(double x, double y, double dsq);
    void onPinchEnd();
    void onClickZoom(int delta);
    void onClickedMaps(QQuickItem *item);
    void onClickedAddMark();
    void onClickedLockGPS();
    bool onKeyPressed(int key, int modifiers);

Q_SIGNALS:
    void gpsLockedOnChanged();
    void scaleBarChanged();

protected:
    void geometryChange(const QRectF &next, const QRectF &old) override;

private:
    friend class CDisplayViewZentile;
    CZentileView *liveView() const;
    OV_HWND anchor() { return OV_HWND(this); }
    void clearScaleBar();
    // Tells the program that the user works this chart.
    static void reportActivity();

    CDisplayViewZentile *m_item = nullptr;
    bool m_gpsLocked = false;
    bool m_scrollGesture = false;
    // The view came to rest after a gesture; its first complete frame at
    // rest is still to be told.
    bool m_restToTell = false;
    double m_scaleBarWidth = 0;
    QString m_scaleBarText;
    double m_lastScale = 0;
    QPixmap *m_highlight = nullptr;
};

// ---- Map toolbar buttons ----------------------------------------------------------

// A push button on a page that acts on the nearest 2D map of its page (or on
// the application). Each kind differs only in its press.
class CMapToolbarButton : public CDisplayView::CItemButton
{
public:
    CMapToolbarButton(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow, const char *label,
                      const char *icon);

protected:
    // The chart view of the nearest 2D map of this page; null when none.
    CZentileView *nearestMapView() const;
    // The nearest item of one of `types` on this page.
    CDisplayView::CItem *nearestItemOf(const std::set<int> &types) const;
};

// One button kind: its settings create the button class B.
template <class B>
class CMapButtonSettings : public CDisplayView::CItemSettings
{
public:
    using CItemSettings::CItemSettings;
    CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override { return new B(*this, pageWindow); }
};

#define OV_MAP_BUTTON(Class)                                                                                          \
    class Class : public CMapToolbarButton                                                                             \
    {                                                                                                                  \
    public:                                                                                                            \
        using CSettings = CMapButtonSettings<Class>;                                                                   \
        Class(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);                               \
        void OnClick() override;                                                                                       \
    };

OV_MAP_BUTTON(ZoomInButton)
OV_MAP_BUTTON(ZoomOutButton)
OV_MAP_BUTTON(FindPlaceButton)
OV_MAP_BUTTON(AddMarkButton)
OV_MAP_BUTTON(AddRouteButton)
OV_MAP_BUTTON(LockScreenButton)
OV_MAP_BUTTON(ScaleInButton)
OV_MAP_BUTTON(ScaleOutButton)
OV_MAP_BUTTON(QuitButton)
OV_MAP_BUTTON(PrintButton)

#undef OV_MAP_BUTTON

// The application's answers to the Lock Screen and Quit buttons: the program
// installs them at start-up; until then neither button does anything.
class IMapButtonActions
{
public:
    virtual ~IMapButtonActions() = default;
    virtual void lockScreen() = 0;
    // Saves everything and ends the program, as the menu's Quit does.
    virtual void quit(OV_HWND anchor) = 0;
};
IMapButtonActions *setMapButtonActions(IMapButtonActions *next);

// What the chart windows tell the program while the user works a chart with
// presses, drags and pinches: the page controls stay awake. Wheel turns and
// keys are not reported. The program installs it at start-up; until then
// nothing is told.
class IChartActivity
{
public:
    virtual ~IChartActivity() = default;
    virtual void userActivity() = 0;
};
IChartActivity *setChartActivity(IChartActivity *next);
