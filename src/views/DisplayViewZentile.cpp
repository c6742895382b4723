/*
 * Hosts a zoomable tiled chart view (CZentileView) as an item on a display page.
 * CDisplayViewZentile owns the view and its saved state, and CDVI_Zentile_Window is the Qt Quick
 * paint item that sizes it, paints it and turns pointer, touch and key input into view calls. The
 * item makes the window from QML and opens the map once the window exists, or at once if none is
 * returned. The window reaches the view only through its item, so each side clears its pointer to
 * the other when destroyed. View coordinates are device pixels: item pixels multiplied by
 * graphicsResolution.
 */
#include "views/DisplayViewZentile.h"
#include "views/FrameSwap.h"

#include "charts/DemoChart.h"
#include "charts/Graphics_Draw.h"
#include "charts/ZentileView.h"
#include "charts/OverlayTool.h"
#include "core/ActionSheetMenu.h"
#include "core/GraphicsResolution.h"
#include "core/InterfaceSlot.h"
#include "core/Units.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/OverlayServices.h"
#include "ui/OVDialog.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

// Category for the start-up and at-rest messages that paint logs once the frame is on screen.
Q_LOGGING_CATEGORY(lcMap, "ov.map")

namespace {

constexpr const char *kWindowQml = "qrc:/QT/DVI_Zentile.qml";

const IMapControllable::ItemID g_mapKind(CDisplayViewZentile::kTypeId);

// The view's state as a serialised file of its own.
class ViewState : public CSerializable
{
public:
    explicit ViewState(CZentileView &view) : m_view(view) {}
    bool Serialize(IOStream &stream) override { return m_view.Serialize(stream); }

private:
    // Held by reference: each ViewState lives only inside openMap or closeMap, while m_view is
    // alive.
    CZentileView &m_view;
};

// The part of the view's screen that its chart covers, in item pixels.
QSize coveredSize(const CZentileView &view, double resolution)
{
    // The chart's full image rectangle is mapped to screen coordinates and intersected with the
    // screen rectangle. For example, a chart spanning 0..1000 on a 0..800 screen at resolution 2
    // gives 800 device pixels, which is 400 item pixels. No overlap is clamped to 0.
    FRect chart;
    view.viewParams().ImageToScreen(FRect{0, 0, double(view.imageWidth()), double(view.imageHeight())}, chart);
    const FRect &screen = view.screenRect();
    const double w = std::min(chart.right, screen.right) - std::max(chart.left, screen.left);
    const double h = std::min(chart.bottom, screen.bottom) - std::max(chart.top, screen.top);
    return QSize(int(std::lround(std::max(0.0, w) / resolution)), int(std::lround(std::max(0.0, h) / resolution)));
}

// Whether the last draw found every square it needed decoded.
bool frameComplete(const CCachedZentile::square_map &grid)
{
    // Any nonzero in_progress flag means a square is still being decoded. Requiring at least one
    // current square makes an empty grid, as before a chart is loaded, count as incomplete.
    const bool waiting = std::any_of(grid.in_progress.begin(), grid.in_progress.end(), [](uint8_t b) { return b; });
    const bool any = std::any_of(grid.current.begin(), grid.current.end(), [](auto *s) { return s != nullptr; });
    return any && !waiting;
}

// The Qt Quick item that a page window puts its items' windows into.
QQuickItem *pageItemOf(CDisplayView::IWindow &pageWindow)
{
    // An adaptor's viewItem is preferred, then the adaptor itself, then the window as a plain
    // QQuickItem. The result is null if the window is neither.
    if (auto *adaptor = dynamic_cast<CViewAdaptor_q *>(&pageWindow))
        return adaptor->viewItem ? adaptor->viewItem : adaptor;
    return dynamic_cast<QQuickItem *>(&pageWindow);
}

} // namespace

// ---- The item ----------------------------------------------------------------------

const CDisplayView::CItemSettingsType &CDisplayViewZentile::i_type()
{
    // The registry lookup is dereferenced unchecked, so the type must already be registered under
    // kTypeId.
    return *CDisplayView::CItemSettingsType::findType(kTypeId);
}

CDisplayView::CItem *CDisplayViewZentile::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new CDisplayViewZentile(*this, pageWindow);
}

// Index 3 gives "<app directory>/3.dvzt", so each numbered item keeps its own file.
std::string CDisplayViewZentile::stateFile(int index) { return getAppDirectory() + stringprintf("/%d.dvzt", index); }

CDisplayViewZentile::CDisplayViewZentile(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemDraw(settings_, true), Counter(1)
{
    edgeFlag = true;
    // The callback links both the typed pointer and the base's window, and points the window back
    // at this item before opening the map. Once it has opened the map, openMap returns early on
    // any later call because m_view is set.
    m_window = createItemWindow<CDVI_Zentile_Window>(kWindowQml, pageItemOf(pageWindow), [this](CDVI_Zentile_Window *w) {
        m_window = w;
        window = w;
        w->setMapItem(this);
        openMap();
    });
    // Without a window the map opens at once with no window handle. It learns its size later from
    // geometryChange or onDraw.
    if (m_window)
        m_window->Invalidate();
    else
        openMap();
}

CDisplayViewZentile::~CDisplayViewZentile()
{
    // The window is unlinked first, so its paint and input find no live view while the view is
    // being saved and deleted.
    if (m_window)
        m_window->setMapItem(nullptr);
    closeMap();
    Listener<CHeartbeat>::DetachListener();
    // The base destroys the window.
}

void CDisplayViewZentile::makeView()
{
    m_view = new CZentileView(m_window ? OV_HWND(m_window) : OV_HWND());
    if (m_window) {
        const double r = graphicsResolution;
        // The screen rectangle is in device pixels: a 400×300 item at resolution 2 gives 800×600.
        m_view->setScreenRect(0, 0, m_window->width() * r, m_window->height() * r);
    }
}

void CDisplayViewZentile::openMap()
{
    // Repeat calls do nothing while a view exists, so the constructor path and the window callback
    // cannot open it twice.
    if (m_view)
        return;
    makeView();
    // An item not numbered yet has no state of its own: it must not take
    // over (and later overwrite) the state of map 0.
    bool restored = false;
    if (index() >= 0) {
        ViewState state(*m_view);
        restored = state.ReadFile(stateFile(index()));
    }
    CDataGPSPosition &latest = COverlayGPSPosition::theLatestPosition;
    // The view is handed the latest known position at once. A latitude above 90 is out of range,
    // which the check below takes to mean there is no fix yet.
    m_view->OnUpdate(latest);
    // A first start has no saved view and no fix yet: show the chart that
    // comes with the program.
    if (!restored && !m_view->chart() && !m_view->isOpening() && latest.latitude > 90) {
        const std::string demo = installDemoChart();
        // The guard becomes null if the window is destroyed before the asynchronous open
        // completes.
        QPointer<CDVI_Zentile_Window> window(m_window);
        if (!demo.empty()) {
            // Fitted as soon as both the chart and the window's size are
            // there, whichever comes last (the page places its items after
            // making them), before the first frame is drawn.
            m_fitPending = true;
            m_view->onOpen(OV_HWND(), demo.c_str(), false, [this, window](bool ok) {
                // The callback is dropped if the window has gone or now serves another item.
                if (!window || window->mapItem() != this)
                    return;
                if (!ok) {
                    m_fitPending = false;
                    return;
                }
                // The view has the chart, and queues its first squares
                // after this: at the fitted zoom when the size is known.
                const FRect &screen = m_view->screenRect();
                // If the window is still smaller than 10 pixels, fitChartTo does nothing and
                // m_fitPending stays set, so geometryChange fits later through fitDue.
                fitChartTo(screen.right - screen.left, screen.bottom - screen.top);
            });
        }
    }
}

void CDisplayViewZentile::fitChartToWindow()
{
    if (!m_view || !m_view->chart() || m_view->isOpening())
        return;
    const FRect &screen = m_view->screenRect();
    fitChartTo(screen.right - screen.left, screen.bottom - screen.top);
}

void CDisplayViewZentile::fitChartTo(double w, double h)
{
    if (!m_view || !m_view->chart() || w < 10 || h < 10)
        return;
    // The closest zoom at which the chart still covers the window.
    const double ratio = std::min(m_view->imageWidth() / w, m_view->imageHeight() / h);
    // For example, an 8000×6000 image in a 1000×800 window gives ratio min(8, 7.5) = 7.5 and log2
    // ≈ 2.9, so level 2. The level is clamped to between -2 and one below maximumLevel().
    const int level = std::clamp(int(std::floor(std::log2(ratio))), -2, m_view->maximumLevel() - 1);
    const double cx = m_view->imageWidth() / 2.0, cy = m_view->imageHeight() / 2.0;
    double lat, lon;
    if (!m_view->GetCenterLatLon(lat, lon))
        return;
    // Centred, whatever point the last zoom was made about.
    m_view->ShowAtCentre(lat, lon, std::ldexp(m_view->getScaleAt(cx, cy), level));
    m_fitPending = false;
    // What was fitted is recorded so fitDue can tell whether the user has since moved the view.
    m_fitted = {true, m_view->level(), lat, lon};
}

bool CDisplayViewZentile::fitDue() const
{
    if (!m_view || !m_view->chart() || m_view->isOpening())
        return false;
    if (m_fitPending)
        return true;
    // Once a fit has been made, a refit is due only if the view is untouched: same level, not
    // easing, and the fitted centre within 1 pixel of the screen centre. A resize therefore refits
    // an unmoved view but never one the user panned or zoomed.
    if (!m_fitted.valid || m_view->level() != m_fitted.level || m_view->isEasing())
        return false;
    double x, y;
    const FRect &screen = m_view->screenRect();
    return m_view->LatLongToScreen(m_fitted.lat, m_fitted.lon, x, y) &&
           std::abs(x - (screen.left + screen.right) / 2) <= 1 && std::abs(y - (screen.top + screen.bottom) / 2) <= 1;
}

void CDisplayViewZentile::closeMap()
{
    if (!m_view)
        return;
    // Mirrors openMap: only a numbered item writes state, so it cannot overwrite another map's
    // file.
    if (index() >= 0) {
        ViewState state(*m_view);
        state.WriteFile(stateFile(index()));
    }
    delete m_view;
    m_view = nullptr;
}

void CDisplayViewZentile::openMapFile(const std::string &path)
{
    if (!m_view)
        makeView();
    // GPS lock is turned off, keeping the current lock point, before the file is opened. The
    // open's result is ignored.
    m_view->setGpsLock(false, m_view->lockPoint().x, m_view->lockPoint().y);
    m_view->onOpen(hWnd(), path.c_str(), false, [](bool) {});
}

void CDisplayViewZentile::onDraw(QPainter *painter, double width, double height)
{
    if (!m_view)
        return;
    // The view's screen rectangle follows each painted size.
    m_view->setScreenRect(0, 0, width, height);
    m_view->onDraw(painter, 0, 0, width, height);
}

void CDisplayViewZentile::OnHeartbeat()
{
    if (!m_view || !m_window)
        return;
    // Easing is sampled before onTimer so that the one beat on which easing stops can be detected.
    const bool moving = m_view->isEasing();
    m_view->onTimer();
    // A gesture's last step (a drag let go, a fling or a zoom eased out):
    // the window tells when the view at rest is wholly on screen.
    if (moving && !m_view->isEasing())
        m_window->m_restToTell = true;
    // Called every beat. onChangedScale itself skips updates when the scale has barely changed.
    m_window->onChangedScale();
}

void CDisplayViewZentile::addEditMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    // The menu's point is captured by value, or a null point if the menu has none. The anchor is
    // checked only when the entry is chosen.
    const QPointF at = menu.atPoint ? QPointF(menu.pointX, menu.pointY) : QPointF();
    menu.Add("Map Settings", [anchor, at] {
        if (anchor)
            COVDialog::ShowDialogFrom<COVDialog>("dlg_map_settings.qml", anchor.data(), at, [](COVDialog *) {});
    });
}

bool CDisplayViewZentile::ShowAreaOnTheMap(const CBounds &area)
{
    if (m_view)
        m_view->GotoLocation(area);
    // Reports whether a view was there to move, not whether GotoLocation succeeded.
    return m_view != nullptr;
}

void CDisplayViewZentile::GetAssocAndFindPlace(OV_HWND anchor)
{
    if (!m_view)
        return;
    // Without the place finder the user hears so at once, before any file
    // is looked for.
    if (!mapDialogs()) {
        ShowNotAvailable(anchor, "Place search");
        return;
    }
    m_view->GetAssocFile(anchor, "ovi", [anchor](const std::string &path) {
        // mapDialogs() is checked again because the callback may run after the file lookup
        // completes.
        if (anchor && mapDialogs())
            mapDialogs()->showFindPlace(anchor, path);
    });
}

DblPoint CDisplayViewZentile::GetCurrentlyViewedLocation()
{
    // A y of -99 is an impossible latitude and marks "no location". Otherwise x holds the
    // longitude and y the latitude.
    DblPoint where{0, -99};
    double lat, lon;
    if (m_view && m_view->GetCenterLatLon(lat, lon)) {
        where.x = lon;
        where.y = lat;
    }
    return where;
}

// ---- The window --------------------------------------------------------------------

CDVI_Zentile_Window::CDVI_Zentile_Window(QQuickItem *parent) : CPaintAdaptor_q(parent)
{
    setFocus(true);
    // The chart covers the whole item; nothing behind it shows through.
    setOpaquePainting(true);
}

CDVI_Zentile_Window::~CDVI_Zentile_Window()
{
    // Only pointers that still refer to this window are cleared in the item, then the highlight
    // icon is released.
    if (m_item) {
        m_item->m_window = nullptr;
        if (m_item->window == this)
            m_item->window = nullptr;
    }
    CGImageRelease(m_highlight);
    m_highlight = nullptr;
    Listener<CGlobalLatLongHighlight>::DetachListener();
}

void CDVI_Zentile_Window::geometryChange(const QRectF &next, const QRectF &old)
{
    CPaintAdaptor_q::geometryChange(next, old);
    // The view learns its size here, on the GUI thread, rather than in paint.
    if (CZentileView *view = liveView()) {
        const double w = next.width() * graphicsResolution, h = next.height() * graphicsResolution;
        // fitDue is asked while the view still has its old size, whose centre the last fit was
        // made against. Only after fitting is the new size set.
        if (m_item->fitDue())
            m_item->fitChartTo(w, h);
        view->setScreenRect(0, 0, w, h);
    }
}

void CDVI_Zentile_Window::setMapItem(CDisplayViewZentile *owner)
{
    // Both the typed and the base pointer are set. Passing null unlinks the window from its item.
    m_item = owner;
    item = owner;
}

CZentileView *CDVI_Zentile_Window::liveView() const { return m_item ? m_item->view() : nullptr; }

void CDVI_Zentile_Window::paint(QPainter *painter)
{
    CZentileView *view = liveView();
    if (!view)
        return;
    const double r = graphicsResolution;
    int w = 0, h = 0;
    GetSize(w, h);
    painter->save();
    // Scaling down by 1/r lets the view draw in device pixels while the item is sized in item
    // pixels.
    painter->scale(1 / r, 1 / r);
    m_item->onDraw(painter, w * r, h * r);
    const CGlobalLatLongHighlight &h_ = CGlobalLatLongHighlight::theHighlight;
    double x, y;
    // A highlight latitude below -90 means there is none. The icon is drawn centred on the
    // highlighted point.
    if (m_highlight && h_.latitude >= -90 && view->LatLongToScreen(h_.latitude, h_.longitude, x, y)) {
        double iw, ih;
        getIconSize(m_highlight, iw, ih);
        DrawIcon(painter, float(x - iw / 2), float(y - ih / 2), m_highlight);
    }
    painter->restore();
    // Told once per run, for the start-up measures: when the frame painted
    // now is on screen, after the scene graph has rendered and swapped it.
    // The window swaps each frame before it paints the next one, so the
    // next swap is this frame's.
    // A chart still to be fitted to the window is not that frame. The line
    // tells how much of the item the chart covers.
    static std::atomic<bool> told{false};
    // The atomic is shared by every window for the whole run. The relaxed load is a cheap early
    // out, and exchange lets only one paint call log even if paints race. A pending fit excludes
    // the unfitted first frame.
    if (!told.load(std::memory_order_relaxed) && view->chart() && !m_item->fitPending() &&
        frameComplete(view->grid()) && !told.exchange(true)) {
        const QSize covered = coveredSize(*view, r);
        const auto tell = [covered] {
            qCInfo(lcMap).nospace() << "first complete chart frame: " << covered.width() << "x" << covered.height()
                                    << " px covered";
        };
        // With DirectConnection the message is written from whichever thread signals the swap.
        // Without a window it is logged at once.
        if (QQuickWindow *shown = window())
            afterNextFrameSwap(shown, shown, tell, Qt::DirectConnection);
        else
            tell();
    }
    // Told after each gesture, for tests that look at the screen once the
    // chart has settled: the first frame at rest with every square drawn.
    if (m_restToTell && !view->isEasing() && frameComplete(view->grid())) {
        // m_restToTell is set by OnHeartbeat when easing ends, and cleared here so each gesture
        // logs at most once.
        m_restToTell = false;
        if (QQuickWindow *shown = window())
            afterNextFrameSwap(
                shown, shown, [] { qCDebug(lcMap) << "chart at rest on screen"; }, Qt::DirectConnection);
    }
    // Paint may run on the render thread: the QML hears of it on its own.
    if (view->gpsLock() != m_gpsLocked)
        QMetaObject::invokeMethod(this, &CDVI_Zentile_Window::gpsLockedOnChanged, Qt::QueuedConnection);
}

void CDVI_Zentile_Window::OnUpdate(CGlobalLatLongHighlight &highlight)
{
    if (!liveView())
        return;
    // Same below -90 convention as paint: the icon is released and no repaint is requested.
    if (highlight.latitude < -90) {
        CGImageRelease(m_highlight);
        m_highlight = nullptr;
        return;
    }
    // The red dot icon is loaded once, on the first highlight, and reused after that.
    if (!m_highlight) {
        bool tinted = false;
        m_highlight = LoadColorizedImage("Dotx2", GraphicsColor(1, 0, 0, 1), tinted);
    }
    Invalidate();
}

bool CDVI_Zentile_Window::gpsLockedOn()
{
    // The cached value is what paint compares against to decide whether to notify.
    if (CZentileView *view = liveView())
        m_gpsLocked = view->gpsLock();
    return m_gpsLocked;
}

void CDVI_Zentile_Window::setScaleBarWidth(double width)
{
    // The signal fires only on an actual change, avoiding needless QML rebinds.
    if (width == m_scaleBarWidth)
        return;
    m_scaleBarWidth = width;
    Q_EMIT scaleBarChanged();
}

void CDVI_Zentile_Window::setScaleBarText(const QString &text)
{
    if (text == m_scaleBarText)
        return;
    m_scaleBarText = text;
    Q_EMIT scaleBarChanged();
}

void CDVI_Zentile_Window::clearScaleBar()
{
    m_scaleBarWidth = 0;
    m_scaleBarText.clear();
    Q_EMIT scaleBarChanged();
}

void CDVI_Zentile_Window::onChangedScale()
{
    CZentileView *view = liveView();
    if (!CZentileView::show_scale_bar || !view) {
        if (m_scaleBarWidth > 0)
            clearScaleBar();
        return;
    }
    const double s = view->getDisplayedScale() * graphicsResolution;
    // Changes within 0.1% are ignored. For example, a last scale of 1000 and a new one of 1000.5
    // give a ratio of 1.0005, so no update happens.
    const double lo = std::min(s, m_lastScale), hi = std::max(s, m_lastScale);
    // The same scale needs no new bar, unless the bar was turned off since:
    // then it comes back at once.
    const bool shown = m_scaleBarWidth > 0 || s <= 0;
    if (shown && ((lo > 0 && hi / lo <= 1.001) || hi <= 0))
        return;
    m_lastScale = s;
    if (s <= 0) {
        clearScaleBar();
        return;
    }
    // The bar may take 40% of the item width, capped at 250. An 800-wide item gives 320, which is
    // capped to 250.
    int widest = int(width() * 0.4);
    if (widest > 250)
        widest = 250;
    std::string label;
    // format_scale returns the bar's length and fills the label. Without default units the length
    // is 0 and the label is empty.
    const int length = CUnits::Default ? CUnits::Default->format_scale(s, label, widest) : 0;
    m_scaleBarWidth = length;
    m_scaleBarText = QString::fromStdString(label);
    Q_EMIT scaleBarChanged();
}

void CDVI_Zentile_Window::openNewMap(const std::string &path)
{
    CZentileView *view = liveView();
    if (!view)
        return;
    // An empty choice from the map list restores the current map's view instead of opening a file.
    if (path.empty()) {
        view->RestoreCurrentMapView();
        return;
    }
    QPointer<CDVI_Zentile_Window> self(this);
    view->onOpen(anchor(), path.c_str(), true, [self](bool) {
        if (self)
            self->setFocus(true);
    });
}

// ---- Input -------------------------------------------------------------------------

IChartActivity *setChartActivity(IChartActivity *next) { return InterfaceSlot<IChartActivity>::install(next); }

void CDVI_Zentile_Window::reportActivity()
{
    // Does nothing when no IChartActivity is installed.
    if (IChartActivity *activity = InterfaceSlot<IChartActivity>::current())
        activity->userActivity();
}

bool CDVI_Zentile_Window::onPressed(int button, double x, double y)
{
    setFocus(true);
    CZentileView *view = liveView();
    if (!view)
        return false;
    reportActivity();
    const double r = graphicsResolution;
    switch (button) {
    case Qt::LeftButton:
        // Pointer positions arrive in item pixels and are scaled to device pixels for the view.
        view->onMouseDown(x * r, y * r);
        break;
    case Qt::RightButton:
    case Qt::TaskButton:
        view->rightMouseDown(x * r, y * r);
        break;
    case Qt::MiddleButton:
        view->centerMouseDown(x * r, y * r);
        break;
    default:
        break;
    }
    // Returns true whenever a view exists, even for buttons that are not handled.
    return true;
}

void CDVI_Zentile_Window::onReleased(int button, double, double)
{
    setFocus(true);
    CZentileView *view = liveView();
    if (!view)
        return;
    switch (button) {
    case Qt::LeftButton:
        view->onMouseUp();
        break;
    case Qt::RightButton:
    case Qt::TaskButton:
        view->rightMouseUp();
        break;
    case Qt::MiddleButton:
        view->centerMouseUp();
        break;
    default:
        break;
    }
}

void CDVI_Zentile_Window::onMouseDragged(double x, double y)
{
    if (CZentileView *view = liveView()) {
        view->onMouseDragged(x * graphicsResolution, y * graphicsResolution);
        reportActivity();
    }
}

void CDVI_Zentile_Window::onMouseWheel(float delta, double x, double y)
{
    setFocus(true);
    if (CZentileView *view = liveView())
        view->SmoothZoomAtPoint(int(delta), x * graphicsResolution, y * graphicsResolution);
}

void CDVI_Zentile_Window::onScrollGesture(QPointF delta, bool inverted)
{
    setFocus(true);
    // Set for the whole scroll gesture, this makes onPinchMove ignore pinch updates until a touch
    // down or pinch end clears it.
    m_scrollGesture = true;
    CZentileView *view = liveView();
    if (!view)
        return;
    // Without inversion the delta is negated: a delta of 10 at resolution 2 scrolls by -20.
    const double k = inverted ? graphicsResolution : -graphicsResolution;
    double dx = delta.x() * k, dy = delta.y() * k;
    view->DoScroll(dx, dy);
}

void CDVI_Zentile_Window::onSingleTouchDown(double x, double y)
{
    setFocus(true);
    m_scrollGesture = false;
    if (CZentileView *view = liveView()) {
        view->onSingleTouchDown(x * graphicsResolution, y * graphicsResolution);
        reportActivity();
    }
}

void CDVI_Zentile_Window::onSingleTouchMove(double x, double y)
{
    if (CZentileView *view = liveView()) {
        view->onSingleTouchMove(x * graphicsResolution, y * graphicsResolution);
        reportActivity();
    }
}

void CDVI_Zentile_Window::onSingleTouchUp()
{
    setFocus(true);
    if (CZentileView *view = liveView())
        view->onSingleTouchUp();
}

void CDVI_Zentile_Window::onPinchBegin(double x, double y, double dsq)
{
    setFocus(true);
    if (CZentileView *view = liveView()) {
        view->onPinchBegin(x * graphicsResolution, y * graphicsResolution, dsq);
        reportActivity();
    }
}

void CDVI_Zentile_Window::onPinchMove(double x, double y, double dsq)
{
    if (m_scrollGesture)
        return;
    if (CZentileView *view = liveView()) {
        view->onPinchMove(x * graphicsResolution, y * graphicsResolution, dsq);
        reportActivity();
    }
}

void CDVI_Zentile_Window::onPinchEnd()
{
    setFocus(true);
    m_scrollGesture = false;
    if (CZentileView *view = liveView())
        view->onPinchEnd();
}

void CDVI_Zentile_Window::onClickZoom(int delta)
{
    if (CZentileView *view = liveView())
        view->SmoothZoom(delta);
}

void CDVI_Zentile_Window::onClickedMaps(QQuickItem *button)
{
    CZentileView *view = liveView();
    if (!view)
        return;
    if (!mapDialogs()) {
        ShowNotAvailable(OV_HWND(button), "The map list");
        return;
    }
    CBounds area;
    view->GetCenterAreaOfView(area);
    const std::string path = view->chart() ? view->chart()->path() : std::string();
    QPointer<CDVI_Zentile_Window> self(this);
    mapDialogs()->showMapList(OV_HWND(button), area, path, [self](const std::string &chosen) {
        if (self)
            self->openNewMap(chosen);
    });
}

void CDVI_Zentile_Window::onClickedAddMark()
{
    if (CZentileView *view = liveView())
        view->CreateNewMark();
}

void CDVI_Zentile_Window::onClickedLockGPS()
{
    setFocus(true);
    if (CZentileView *view = liveView())
        view->LockOnToGPS(anchor(), true);
    Q_EMIT gpsLockedOnChanged();
}

bool CDVI_Zentile_Window::onKeyPressed(int key, int modifiers)
{
    CZentileView *view = liveView();
    // Keys are refused while the page is being arranged, so they reach the arranging code instead.
    if (!view || (m_item->page && m_item->page->isArranging()))
        return false;
    // Arrow keys scroll by 100 item pixels, using the same sign convention as DoScroll in
    // onScrollGesture.
    const double step = 100 * graphicsResolution;
    double dx = 0, dy = 0;
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_VolumeUp:
        view->SmoothZoom(-1);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
    case Qt::Key_VolumeDown:
        view->SmoothZoom(1);
        return true;
    case Qt::Key_G:
    case Qt::Key_Home:
        onClickedLockGPS();
        return true;
    case Qt::Key_I:
        view->ChangeMapScale(-1);
        return true;
    case Qt::Key_O:
        view->ChangeMapScale(1);
        return true;
    case Qt::Key_N:
    case Qt::Key_Insert:
        // Insert is handled, and its result reported, by the overlay tool rather than the view.
        return COverlayTool::OnInsertKeyPressed();
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // A selection on another view is not this one's to delete.
        if (COverlayTool::the_tool && !COverlayTool::isUsingView(view))
            return false;
        return selectionTools().OnDeleteKeyPressed();
    case Qt::Key_P:
        // Only Ctrl+P or Meta+P prints. A plain P is left unhandled.
        if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        view->onClickedPrint(anchor());
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // These keys are consumed only while a done button is active. Otherwise they pass on.
        if (!doneButton().DoneButtonIsActive())
            return false;
        doneButton().InvokeDoneButtonCallback();
        return true;
    case Qt::Key_Left:
        dx = step;
        break;
    case Qt::Key_Up:
        dy = step;
        break;
    case Qt::Key_Right:
        dx = -step;
        break;
    case Qt::Key_Down:
        dy = -step;
        break;
    default:
        return false;
    }
    view->DoScroll(dx, dy);
    return true;
}
