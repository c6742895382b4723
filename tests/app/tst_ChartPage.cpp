// The chart page in the real main window: the 2D map item of the default
// layout with the chart that comes with the program, its window's input
// routing from the QML (touch, mouse, wheel, trackpad, keys), GPS lock on
// positions from the data bus, the scale bar, the saved view state, and the
// toolbar buttons; the map button and M opening the map list, the map settings from the item's edit menu, inserting waypoints
// with the keys, chart input keeping the page controls awake, and the
// controls' fade leaving the chart's picture as it is.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "charts/ChartChooser.h"
#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/DataRecords.h"
#include "core/GraphicsResolution.h"
#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "core/platform_utils.h"
#include "dialogs/Dlg_map_list.h"
#include "ui/TreeModel.h"
#include "input/AISTargetManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "ui/Dialog.h"
#include "ui/OVPopupMenu.h"
#include "views/Dlg_map_settings.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSGTextureProvider>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// A chart chooser with one chart, which notes which way the view asked to
// step.
class StepRecorder : public IChartChooser
{
public:
    explicit StepRecorder(std::string only) : m_only(std::move(only)) {}
    std::string bestChartPath(double, double, double) const override { return m_only; }
    std::string nextChartPath(double, double, double, bool out) const override
    {
        steps << (out ? "out" : "in");
        return {};
    }
    std::vector<Choice> chartsAt(double, double, const std::string &) const override { return {}; }
    std::size_t chartCount() const override { return 1; }
    void getAssocFile(OV_HWND, const std::string &, const std::string &,
                      const std::function<void(const std::string &)> &done) override
    {
        done({});
    }
    std::string mapShopFolder() const override { return {}; }
    void downloadBestFreeMap(OV_HWND, double, double, const std::function<void(bool, const std::string &)> &done) override
    {
        done(false, {});
    }
    mutable QStringList steps;

private:
    std::string m_only;
};

// The screen point (device pixels) of a fixed place on the chart.
QPointF screenOf(CZentileView *view, double lat, double lon)
{
    double x = 0, y = 0;
    view->LatLongToScreen(lat, lon, x, y);
    return QPointF(x, y);
}

bool near(const QPointF &a, const QPointF &b, double tolerance = 0.01)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

} // namespace

class tst_ChartPage : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    std::unique_ptr<QPointingDevice> m_touch;
    // A place on the demo chart (the Solent).
    const double m_lat = 50.77, m_lon = -1.3;

    CDisplayViewPage *currentPageItem() const { return theApp->currentPageItem(); }
    CDVI_Zentile_Window *chartWindow() const
    {
        return currentPageItem() ? currentPageItem()->findChild<CDVI_Zentile_Window *>() : nullptr;
    }
    CDisplayViewZentile *mapItem() const { return chartWindow() ? chartWindow()->mapItem() : nullptr; }
    CZentileView *view() const { return mapItem() ? mapItem()->view() : nullptr; }

    // A wheel event; a trackpad gesture comes from the system's gesture
    // recogniser rather than a wheel.
    void sendWheel(QPointF at, QPoint angle, QPoint pixels = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase,
                   bool inverted = false)
    {
        const Qt::MouseEventSource source =
            phase == Qt::NoScrollPhase ? Qt::MouseEventNotSynthesized : Qt::MouseEventSynthesizedBySystem;
        QWheelEvent wheel(at, m_window->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, inverted,
                          source);
        QCoreApplication::sendEvent(m_window, &wheel);
    }
    void sendPress(QPointF at, Qt::MouseEventSource source)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, at, m_window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, source);
        QCoreApplication::sendEvent(m_window, &press);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The page opens whatever chart the program comes with; these tests
        // measure moves and zooms on a small coastal chart of known size, put
        // where the program keeps its own (it copies its chart only when none
        // is there).
        const QString bundled = QString::fromStdString(getBundleDirectory() + "/solent_demo.ztl");
        QVERIFY(QDir().mkpath(QFileInfo(bundled).path()));
        QFile::remove(bundled);
        QVERIFY(QFile::copy(qEnvironmentVariable("ORVANTA_SOURCE_DIR") + "/tests/data/charts/solent_coastal.ztl",
                            bundled));
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        QVERIFY(m_window);
        m_touch.reset(QTest::createTouchDevice());
        // The first page of the default layout is the chart, and with no saved
        // view and no fix it shows the chart that comes with the program.
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        QCOMPARE(mapItem()->index(), 0);
        QCOMPARE(QString::fromStdString(view()->chart()->path()),
                 QString::fromStdString(getBundleDirectory() + "/solent_demo.ztl"));
        // It fills the window: the chart's corners lie outside it.
        QTRY_VERIFY_WITH_TIMEOUT(view()->screenRect().right > 500, ovtest::kHangMs);
        // The closest zoom that still covers it: one step further out would not.
        const auto covers = [this](int level) {
            const double w = std::ldexp(double(view()->imageWidth()), -level);
            const double h = std::ldexp(double(view()->imageHeight()), -level);
            return w >= 1000 * graphicsResolution && h >= 700 * graphicsResolution;
        };
        QTRY_VERIFY_WITH_TIMEOUT(covers(view()->level()) && !covers(view()->level() + 1), ovtest::kHangMs);
    }

    void init()
    {
        QVERIFY(view());
        view()->setGpsLock(false, 0, 0);
        // Ends any animation left by the last test.
        for (int i = 0; i < 50 && view()->isEasing(); ++i)
            view()->onTimer();
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
    }

    void cleanupTestCase()
    {
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        QVERIFY(!theApp);
    }

    // The chart a first start shows stays fitted to the window while the
    // window changes size and nothing else has moved it; once it has been
    // moved, a change of size leaves its zoom alone.
    void untouchedChartFollowsTheWindow()
    {
        settle();
        // The largest zoom level (the furthest out) at which the chart still
        // covers a window of w x h.
        const auto closest = [this](int w, int h) {
            int level = -2;
            while (level < view()->maximumLevel() - 1 &&
                   std::ldexp(double(view()->imageWidth()), -(level + 1)) >= w * graphicsResolution &&
                   std::ldexp(double(view()->imageHeight()), -(level + 1)) >= h * graphicsResolution)
                ++level;
            return level;
        };
        const auto resizeTo = [this](int w, int h) {
            QSignalSpy pass(theApp, &COrvaneAppModel::layoutPassDone);
            m_window->resize(w, h);
            QTRY_VERIFY_WITH_TIMEOUT(pass.size() > 0 && chartWindow() && chartWindow()->width() == w, ovtest::kHangMs);
        };
        const int first = view()->level();
        QCOMPARE(first, closest(1000, 700));
        resizeTo(2000, 1400);
        QCOMPARE(view()->level(), closest(2000, 1400));
        QVERIFY(view()->level() < first);
        resizeTo(1000, 700);
        QCOMPARE(view()->level(), first);

        // A drag moves it: the next size keeps its zoom.
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        QTest::mouseMove(m_window, QPoint(420, 320));
        QTest::mouseMove(m_window, QPoint(440, 340));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(440, 340));
        for (int i = 0; i < 100 && view()->isEasing(); ++i)
            view()->onTimer();
        resizeTo(2000, 1400);
        QCOMPARE(view()->level(), first);
        resizeTo(1000, 700);
        mapItem()->fitChartToWindow();
    }

    // The map button and the key M open the map list at the control that
    // was used, for the chart on the page; closing it keeps that chart.
    void mapButtonAndKeyOpenTheMapList()
    {
        QVERIFY(mapDialogs());
        settle();
        const std::string shown = view()->chart()->path();
        reportUserActivity();
        auto *button = chartWindow()->findChild<QQuickItem *>("maplistButton");
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), ovtest::kHangMs);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(button));
        CDlg_map_list *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = COVDialog::findLive<CDlg_map_list>()), ovtest::kHangMs);
        QCOMPARE(list->selected_path, shown);
        QVERIFY(!list->showing_all); // the charts of the view
        QVERIFY(list->treeModel);
        QPointer<CDlg_map_list> guard(list);
        list->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), ovtest::kHangMs);
        QCOMPARE(view()->chart()->path(), shown);

        settle();
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_M);
        QTRY_VERIFY_WITH_TIMEOUT((list = COVDialog::findLive<CDlg_map_list>()), ovtest::kHangMs);
        guard = list;
        list->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), ovtest::kHangMs);
    }

    void mapSettingsFromTheEditMenu()
    {
        settle();
        auto *menu = new CMenuTree(CDisplayViewZentile::i_type().menuName);
        mapItem()->addEditMenus(*menu, mapItem()->hWnd());
        menu->ShowMenu(mapItem()->hWnd());
        COVPopupMenu *popup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((popup = m_window->contentItem()->findChild<COVPopupMenu *>()), ovtest::kHangMs);
        QObject *qmlMenu = popup->findChild<QObject *>("popupMenu");
        QVERIFY(qmlMenu);
        QTRY_VERIFY_WITH_TIMEOUT(qmlMenu->property("opened").toBool(), ovtest::kHangMs);
        QQuickItem *entry = nullptr;
        for (QQuickItem *item : popup->findChildren<QQuickItem *>())
            if (item->inherits("QQuickMenuItem") && item->property("text").toString() == "Map Settings")
                entry = item;
        QVERIFY(entry);
        QTRY_VERIFY_WITH_TIMEOUT(entry->isVisible() && entry->width() > 0, ovtest::kHangMs);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(entry));
        QTRY_VERIFY_WITH_TIMEOUT(COVDialog::findLive<CDlg_map_settings>(), ovtest::kHangMs);
        CDlg_map_settings *dialog = COVDialog::findLive<CDlg_map_settings>();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->show_scalebar(), CZentileView::show_scale_bar);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->contentItem()->findChild<COVPopupMenu *>(), ovtest::kHangMs);
    }

    // N and Insert on a selected route waypoint start inserting waypoints
    // after it; the Done key ends that. On anything else the keys are left
    // to others.
    void insertKeysAddWaypointsAfterTheSelectedOne_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("selected"); // waypoint index; -1 a free mark, -2 nothing
        QTest::addColumn<int>("insertAt"); // -1: the key is not used
        QTest::newRow("N on the first") << int(Qt::Key_N) << 0 << 1;
        QTest::newRow("Insert on the middle") << int(Qt::Key_Insert) << 1 << 2;
        QTest::newRow("N on the last") << int(Qt::Key_N) << 2 << 3;
        QTest::newRow("free mark") << int(Qt::Key_Insert) << -1 << -1;
        QTest::newRow("nothing selected") << int(Qt::Key_N) << -2 << -1;
    }
    void insertKeysAddWaypointsAfterTheSelectedOne()
    {
        QFETCH(int, key);
        QFETCH(int, selected);
        QFETCH(int, insertAt);
        settle();
        auto *route = new COverlayRoute;
        route->name = "Keys";
        for (int i = 0; i < 3; ++i) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = m_lat + 0.01 * i;
            wp->lon = m_lon + 0.01 * i;
            route->addWaypoint(wp);
        }
        g_mark_manager.routes.push_back(route);
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        COverlayMark free;
        free.lat = m_lat;
        free.lon = m_lon;
        if (selected >= 0)
            selectionTools().SelectMark(view(), route->waypoints[size_t(selected)], false);
        else if (selected == -1)
            selectionTools().SelectMark(view(), &free, false);

        CDVI_Zentile_Window *w = chartWindow();
        if (insertAt < 0) {
            QVERIFY(!w->onKeyPressed(key, Qt::NoModifier));
            QVERIFY(!g_mark_manager.drawing_route);
            QVERIFY(!doneButton().DoneButtonIsActive());
        } else {
            w->forceActiveFocus();
            QTest::keyClick(m_window, Qt::Key(key));
            QCOMPARE(g_mark_manager.drawing_route, route);
            QCOMPARE(int(g_mark_manager.insert_position), insertAt);
            QVERIFY(doneButton().DoneButtonIsActive());
            QVERIFY(theApp->property("showDoneButton").toBool());
            // Return on the chart is the Done button.
            QTest::keyClick(m_window, Qt::Key_Return);
            QVERIFY(!g_mark_manager.drawing_route);
            QVERIFY(!doneButton().DoneButtonIsActive());
        }
        QCOMPARE(int(route->waypoints.size()), 3);
        COverlayTool::Deselect();
        g_mark_manager.DeleteRoute(route);
    }

    // Presses, drags and pinches on the chart keep the page controls awake;
    // wheel turns and keys leave them be.
    void chartInputWakesTheControls()
    {
        settle();
        QSignalSpy woken(theApp, &COrvaneAppModel::setInteractive);
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        QCOMPARE(woken.size(), 1);
        // The controls faded while the button is held; the drag brings them back.
        m_window->setProperty("hiden_controls", true);
        m_window->setProperty("interactive_control_opacity", 0.0);
        QTest::mouseMove(m_window, QPoint(420, 310));
        QCOMPARE(woken.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->property("interactive_control_opacity").toDouble() > 0.99, ovtest::kHangMs);
        QVERIFY(!m_window->property("hiden_controls").toBool());
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(420, 310));

        // Touch: a finger down, its move, a pinch.
        woken.clear();
        QTest::touchEvent(m_window, m_touch.get()).press(0, QPoint(300, 300), m_window);
        const int down = woken.size();
        QVERIFY(down > 0);
        QTest::touchEvent(m_window, m_touch.get()).move(0, QPoint(320, 300), m_window);
        QVERIFY(woken.size() > down);
        const int moved = woken.size();
        QTest::touchEvent(m_window, m_touch.get()).move(0, QPoint(320, 300), m_window).press(1, QPoint(420, 300), m_window);
        const int pinchStart = woken.size();
        QVERIFY(pinchStart > moved);
        QTest::touchEvent(m_window, m_touch.get()).move(0, QPoint(300, 300), m_window).move(1, QPoint(440, 300), m_window);
        QVERIFY(woken.size() > pinchStart);
        QTest::touchEvent(m_window, m_touch.get()).release(0, QPoint(300, 300), m_window).release(1, QPoint(440, 300), m_window);

        woken.clear();
        sendWheel(QPointF(300, 200), QPoint(0, 120));
        sendWheel(QPointF(300, 200), QPoint(0, -120));
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Left);
        QTest::keyClick(m_window, Qt::Key_Right);
        QCOMPARE(woken.size(), 0);

        // While a dialog or menu holds the controls, nothing is passed on.
        stopInactivityTimeout();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        QTest::mouseMove(m_window, QPoint(410, 300));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(410, 300));
        startInactivityTimeout();
        QCOMPARE(woken.size(), 0);
        CZentileView *v = view();
        for (int i = 0; i < 100 && v->isEasing(); ++i)
            v->onTimer();
        mapItem()->fitChartToWindow();
    }

    // The controls' fade changes their opacity only: the chart's picture is
    // neither painted again nor handed to the scene graph again, frame after
    // frame of the fade. Counted on the chart's texture provider, which the
    // painted item tells of every new picture.
    void controlsFadeLeavesTheChartAlone()
    {
        settle();
        CDVI_Zentile_Window *chart = chartWindow();
        // The chart at rest and complete: no square that is still to come
        // would paint it again.
        const auto complete = [this] {
            const CCachedZentile::square_map &grid = view()->grid();
            return !view()->isEasing() && !view()->isLoading() &&
                   std::none_of(grid.in_progress.begin(), grid.in_progress.end(), [](uint8_t b) { return b != 0; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(complete(), ovtest::kHangMs);
        std::atomic<int> pictures{0};
        std::atomic<QSGTextureProvider *> provider{nullptr};
        QMetaObject::Connection counting;
        // The provider may only be asked for on the thread that renders.
        const auto hook = connect(
            m_window, &QQuickWindow::beforeRendering, chart,
            [&] {
                if (provider)
                    return;
                QSGTextureProvider *p = chart->textureProvider();
                if (p)
                    counting = connect(p, &QSGTextureProvider::textureChanged, p, [&] { ++pictures; },
                                       Qt::DirectConnection);
                provider = p;
            },
            Qt::DirectConnection);
        // Both hooks write to this function's locals: they go on every way out,
        // a failed check included.
        const auto unhook = qScopeGuard([&] {
            disconnect(hook);
            disconnect(counting);
        });
        const auto nextFrame = [this] {
            QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
            m_window->update();
            QTRY_VERIFY_WITH_TIMEOUT(swapped.size() > 0, ovtest::kHangMs);
        };
        // A frame hooks the counter on the render thread.
        nextFrame();
        QTRY_VERIFY_WITH_TIMEOUT(provider.load(), ovtest::kHangMs);
        // The picture on screen is a complete one: the chart painted after it
        // came to rest left nothing to load. (The rest above describes the
        // last picture made, which may be of a frame before the window took
        // its place: the next paint can still ask for squares.)
        const QDeadlineTimer deadline(ovtest::kHangMs);
        for (;;) {
            const int before = pictures;
            chart->update();
            QTRY_VERIFY_WITH_TIMEOUT(pictures.load() > before, ovtest::kHangMs);
            nextFrame();
            if (complete())
                break;
            QVERIFY2(!deadline.hasExpired(), "the chart never painted a complete picture");
            QTRY_VERIFY_WITH_TIMEOUT(complete(), ovtest::kHangMs);
        }
        pictures = 0;
        for (int step = 10; step >= 0; --step) {
            m_window->setProperty("interactive_control_opacity", step / 10.0);
            nextFrame();
        }
        QCOMPARE(pictures.load(), 0);
        m_window->setProperty("interactive_control_opacity", 1.0);
        nextFrame();
        QCOMPARE(pictures.load(), 0);
        // The count does see a new picture of the chart.
        chart->update();
        nextFrame();
        QVERIFY(pictures.load() > 0);
        disconnect(hook);
        disconnect(counting);
    }

    void scaleBarFollowsTheSetting()
    {
        CDVI_Zentile_Window *w = chartWindow();
        QSignalSpy changed(w, &CDVI_Zentile_Window::scaleBarChanged);
        mapItem()->OnHeartbeat();
        QVERIFY(w->scaleBarWidth() > 0 && w->scaleBarWidth() <= std::min(250.0, w->width() * 0.4));
        QVERIFY(!w->scaleBarText().isEmpty());
        QQuickItem *bar = w->findChild<QQuickItem *>("scaleBar");
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->width(), w->scaleBarWidth());

        // Off: gone on the next tick. On again at the same scale: back at once.
        CZentileView::show_scale_bar = false;
        mapItem()->OnHeartbeat();
        QCOMPARE(w->scaleBarWidth(), 0.0);
        QVERIFY(!bar->isVisible());
        CZentileView::show_scale_bar = true;
        mapItem()->OnHeartbeat();
        QVERIFY(w->scaleBarWidth() > 0);
        QVERIFY(bar->isVisible());

        // An unchanged scale makes no new bar.
        const int before = changed.size();
        mapItem()->OnHeartbeat();
        QCOMPARE(changed.size(), before);
    }

    void wheelZoomsAboutThePointer()
    {
        CZentileView *v = view();
        const int level = v->level();
        const QPointF at(300, 200);
        double lat0, lon0;
        QVERIFY(v->ScreenTolatlong(at.x() * graphicsResolution, at.y() * graphicsResolution, lat0, lon0));
        sendWheel(at, QPoint(0, 120));
        QCOMPARE(v->level(), level - 1);
        const QPointF still = screenOf(v, lat0, lon0);
        QVERIFY2(near(still, at * graphicsResolution, 1), qPrintable(QString("%1,%2").arg(still.x()).arg(still.y())));
        sendWheel(at, QPoint(0, -120));
        QCOMPARE(v->level(), level);
    }

    void smallWheelStepsScrollAsATrackpad()
    {
        CZentileView *v = view();
        const int level = v->level();
        const QPointF before = screenOf(v, m_lat, m_lon);
        sendWheel(QPointF(300, 200), QPoint(0, 10));
        QCOMPARE(v->level(), level);
        QVERIFY(near(screenOf(v, m_lat, m_lon), before + QPointF(0, 10 * graphicsResolution)));
        // A step of one notch on one axis is a mouse wheel again.
        sendWheel(QPointF(300, 200), QPoint(0, 120));
        QCOMPARE(v->level(), level - 1);
        sendWheel(QPointF(300, 200), QPoint(0, -120));
    }

    void trackpadGestureScrolls()
    {
        CZentileView *v = view();
        const QPointF before = screenOf(v, m_lat, m_lon);
        sendWheel(QPointF(300, 200), QPoint(6, -8), QPoint(6, -8), Qt::ScrollUpdate, false);
        QVERIFY(near(screenOf(v, m_lat, m_lon), before - QPointF(6, -8) * graphicsResolution));
        QVERIFY(chartWindow()->scrollGesture());
        // While the gesture flag stands, pinch moves change nothing.
        const int level = v->level();
        const double factor = v->displayFactor();
        chartWindow()->onPinchMove(300, 200, 90000);
        QCOMPARE(v->displayFactor(), factor);
        QCOMPARE(v->level(), level);
        chartWindow()->onSingleTouchDown(300, 200);
        QVERIFY(!chartWindow()->scrollGesture());
        chartWindow()->onSingleTouchUp();
    }

    void positionsAreScaledToDevicePixels()
    {
        const double saved = graphicsResolution;
        graphicsResolution = 2;
        CZentileView *v = view();
        const QPointF before = screenOf(v, m_lat, m_lon);
        chartWindow()->onScrollGesture(QPointF(0, 10), true);
        const QPointF after = screenOf(v, m_lat, m_lon);
        graphicsResolution = saved;
        QVERIFY(near(after, before + QPointF(0, 20)));
    }

    void fittingKeepsTheCentre()
    {
        // A zoom about a point off the middle, then the fit to the window:
        // the middle of the window shows the same place as before.
        CZentileView *v = view();
        sendWheel(QPointF(300, 200), QPoint(0, 120));
        sendWheel(QPointF(300, 200), QPoint(0, -120));
        double lat0, lon0, lat1, lon1;
        QVERIFY(v->GetCenterLatLon(lat0, lon0));
        mapItem()->fitChartToWindow();
        QVERIFY(v->GetCenterLatLon(lat1, lon1));
        const QPointF moved = screenOf(v, lat0, lon0) - screenOf(v, lat1, lon1);
        QVERIFY2(near(moved, QPointF(0, 0), 1.5), qPrintable(QString("%1,%2").arg(moved.x()).arg(moved.y())));
    }

    void mouseDragMovesTheChart()
    {
        CZentileView *v = view();
        const QPointF before = screenOf(v, m_lat, m_lon);
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        QVERIFY(v->isPressed());
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(m_window, QPoint(400 + 10 * i, 300 + 6 * i));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(450, 330));
        QVERIFY(!v->isPressed());
        for (int i = 0; i < 100 && v->isEasing(); ++i)
            v->onTimer();
        const QPointF moved = screenOf(v, m_lat, m_lon) - before;
        // At least the drag itself, in the drag's direction (a fling may add).
        QVERIFY2(moved.x() >= 50 * graphicsResolution - 1 && moved.y() >= 30 * graphicsResolution - 1,
                 qPrintable(QString("%1,%2").arg(moved.x()).arg(moved.y())));
    }

    void pressesMadeUpFromTouchAreRefused()
    {
        sendPress(QPointF(400, 300), Qt::MouseEventSynthesizedByQt);
        QVERIFY(!view()->isPressed());
        sendPress(QPointF(400, 300), Qt::MouseEventNotSynthesized);
        QVERIFY(view()->isPressed());
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        QVERIFY(!view()->isPressed());
    }

    void touchDragAndPinch()
    {
        CZentileView *v = view();
        const QPointF before = screenOf(v, m_lat, m_lon);
        QTest::touchEvent(m_window, m_touch.get()).press(0, QPoint(300, 300), m_window);
        QVERIFY(v->isPressed());
        QTest::touchEvent(m_window, m_touch.get()).move(0, QPoint(340, 300), m_window);
        const QPointF moved = screenOf(v, m_lat, m_lon) - before;
        QVERIFY2(near(moved, QPointF(40 * graphicsResolution, 0), 1), qPrintable(QString("%1,%2").arg(moved.x()).arg(moved.y())));
        // A second finger starts a pinch; spreading them zooms.
        const int level = v->level();
        const double factor = v->displayFactor();
        // (The first finger is restated where it stands: a bare stationary point
        // carries no position.)
        QTest::touchEvent(m_window, m_touch.get()).move(0, QPoint(340, 300), m_window).press(1, QPoint(440, 300), m_window);
        QTest::touchEvent(m_window, m_touch.get()).move(0, QPoint(290, 300), m_window).move(1, QPoint(490, 300), m_window);
        QVERIFY2(v->level() < level || v->displayFactor() > 1.5 * factor,
                 qPrintable(QString("%1 %2").arg(v->level()).arg(v->displayFactor())));
        QTest::touchEvent(m_window, m_touch.get()).release(0, QPoint(290, 300), m_window).release(1, QPoint(490, 300), m_window);
        QVERIFY(!v->isPressed());
        for (int i = 0; i < 100 && v->isEasing(); ++i)
            v->onTimer();
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QPointF>("moves"); // of a place on the chart, in device pixels per r
        QTest::addColumn<int>("levelChange");
        QTest::newRow("left") << int(Qt::Key_Left) << QPointF(100, 0) << 0;
        QTest::newRow("right") << int(Qt::Key_Right) << QPointF(-100, 0) << 0;
        QTest::newRow("up") << int(Qt::Key_Up) << QPointF(0, 100) << 0;
        QTest::newRow("down") << int(Qt::Key_Down) << QPointF(0, -100) << 0;
        QTest::newRow("plus") << int(Qt::Key_Plus) << QPointF() << -1;
        QTest::newRow("minus") << int(Qt::Key_Minus) << QPointF() << 1;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(QPointF, moves);
        QFETCH(int, levelChange);
        CZentileView *v = view();
        chartWindow()->forceActiveFocus();
        const QPointF before = screenOf(v, m_lat, m_lon);
        const int level = v->level();
        QTest::keyClick(m_window, Qt::Key(key));
        QCOMPARE(v->level(), level + levelChange);
        if (levelChange == 0)
            QVERIFY(near(screenOf(v, m_lat, m_lon), before + moves * graphicsResolution));
        else
            chartWindow()->onClickZoom(-levelChange);
    }

    void keysThatAreRefused()
    {
        CDVI_Zentile_Window *w = chartWindow();
        QVERIFY(!w->onKeyPressed(Qt::Key_P, Qt::NoModifier));
        QVERIFY(!w->onKeyPressed(Qt::Key_Q, Qt::NoModifier));
        QVERIFY(!w->onKeyPressed(Qt::Key_Return, Qt::NoModifier)); // no Done action pending
        QVERIFY(!w->onKeyPressed(Qt::Key_Delete, Qt::NoModifier)); // nothing selected
        theApp->arrangementSet().arranging = true;
        QVERIFY(!w->onKeyPressed(Qt::Key_Left, Qt::NoModifier));
        QVERIFY(!w->onKeyPressed(Qt::Key_M, Qt::NoModifier));
        theApp->arrangementSet().arranging = false;
        QVERIFY(w->onKeyPressed(Qt::Key_Left, Qt::NoModifier));
    }

    void keysStepChartsInAndOut()
    {
        StepRecorder steps(view()->chart()->path());
        IChartChooser *previous = setChartChooser(&steps);
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_I);
        QTest::keyClick(m_window, Qt::Key_O);
        setChartChooser(previous);
        QCOMPARE(steps.steps, QStringList({"in", "out"}));
    }

    // A click on an AIS target on the page selects it and shows its text; a
    // click on open chart ends the selection, through the chart view's tap
    // observer that start-up installs.
    void clickSelectsAnAISTargetAndClickingOffEndsIt()
    {
        CZentileView *v = view();
        double lat, lon;
        QVERIFY(v->GetCenterLatLon(lat, lon));
        auto target = std::make_unique<CAISTarget>();
        target->mmsi = 244000001;
        target->class_label = "Class A";
        target->latitude = lat;
        target->longitude = lon;
        target->fix_status = 1;
        target->gps_speed = 5;
        target->gps_course = 90;
        target->compass.heading = 90;
        target->OnUpdatedPosition();
        target->Dispatch(COverlayObject::ADDED_OR_MOVED);
        QVERIFY(std::as_const(*v).mappings().count(target->GetKey()));
        const QPoint on = (screenOf(v, lat, lon) / graphicsResolution).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, on);
        QCOMPARE(CAISTarget::selected_target, target.get());
        QVERIFY(theApp->statusText().contains("244000001"));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, on + QPoint(150, 100));
        QCOMPARE(CAISTarget::selected_target, nullptr);
        QVERIFY(theApp->statusText().isEmpty());
    }

    void gpsLockFollowsPositionsFromTheBus()
    {
        CDVI_Zentile_Window *w = chartWindow();
        CZentileView *v = view();
        QSignalSpy lock(w, &CDVI_Zentile_Window::gpsLockedOnChanged);
        CDataGPSPosition fix;
        fix.latitude = m_lat;
        fix.longitude = m_lon;
        fix.fix_status = 1;
        Listener<CDataGPSPosition>::Publish(fix);
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_G);
        QCOMPARE(lock.size(), 1);
        QVERIFY(w->gpsLockedOn());
        const QPointF centre((v->screenRect().left + v->screenRect().right) / 2,
                             (v->screenRect().top + v->screenRect().bottom) / 2);
        QVERIFY(near(screenOf(v, m_lat, m_lon), centre, 1));
        // The ship moves: the chart follows it.
        fix.latitude = m_lat + 0.01;
        fix.longitude = m_lon + 0.02;
        Listener<CDataGPSPosition>::Publish(fix);
        QVERIFY(near(screenOf(v, fix.latitude, fix.longitude), centre, 1));
        // A drag ends the lock; the next paint tells the QML.
        v->LockOnToGPS(OV_HWND(), false);
        m_window->update();
        QTRY_VERIFY(!w->gpsLockedOn());
        // A click on the button emits even when nothing changes.
        const int before = lock.size();
        w->onClickedLockGPS();
        w->onClickedLockGPS();
        QCOMPARE(lock.size(), before + 2);
        v->LockOnToGPS(OV_HWND(), false);
        fix.latitude = 999;
        fix.longitude = 999;
        Listener<CDataGPSPosition>::Publish(fix);
    }

    void highlightDotNeedsAView()
    {
        CDVI_Zentile_Window *w = chartWindow();
        CGlobalLatLongHighlight::setGlobalHighlight(m_lat, m_lon, this);
        QVERIFY(w->highlightLoaded());
        CGlobalLatLongHighlight::clearGlobalHighlight();
        QVERIFY(!w->highlightLoaded());
    }

    void viewStateSurvivesClosing()
    {
        CDisplayViewZentile *item = mapItem();
        const std::string file = CDisplayViewZentile::stateFile(item->index());
        item->closeMap();
        QVERIFY(!item->view());
        QVERIFY(QFile::exists(QString::fromStdString(file)));
        // A second close writes nothing more.
        QFile::remove(QString::fromStdString(file));
        item->closeMap();
        QVERIFY(!QFile::exists(QString::fromStdString(file)));
        QCOMPARE(item->GetCurrentlyViewedLocation().y, -99.0);

        item->openMap();
        QVERIFY(item->view());
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        // No file: the chart that comes with the program again.
        item->closeMap();
        QVERIFY(QFile::exists(QString::fromStdString(file)));

        // The state written when the page leaves the window brings it back
        // where it was.
        item->openMap();
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        item->fitChartToWindow();
        double ex = 123, ey = -45;
        view()->DoScroll(ex, ey);
        const DblPoint again = item->GetCurrentlyViewedLocation();

        const int againLevel = view()->level();
        CDisplayView *page = currentPageItem()->page();
        currentPageItem()->DetachData();
        currentPageItem()->AttachData(page);
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        QCOMPARE(view()->level(), againLevel);
        // To the chart pixel the view places a position on.
        const FRect &r = view()->screenRect();
        const QPointF centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const QPointF at = screenOf(view(), again.y, again.x);
        QVERIFY2(near(at, centre, 2 * std::ldexp(1.0, -againLevel)),
                 qPrintable(QString("%1,%2 vs %3,%4").arg(at.x()).arg(at.y()).arg(centre.x()).arg(centre.y())));
    }

    void newMapTakesAStateOfItsOwn()
    {
        CDisplayViewZentile *first = mapItem();
        double dx = 200, dy = 100;
        view()->DoScroll(dx, dy);
        first->closeMap();
        first->openMap();
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        const DblPoint firstAt = first->GetCurrentlyViewedLocation();

        CDisplayView *page = currentPageItem()->page();
        CDisplayView::CItem *added = page->AddItem(&CDisplayViewZentile::i_type(), 2, 2, 20, 20, 0);
        auto *second = dynamic_cast<CDisplayViewZentile *>(added);
        QVERIFY(second);
        QVERIFY(second->index() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(second->view() && second->view()->chart() && !second->view()->isOpening(),
                                 ovtest::kHangMs);
        const DblPoint secondAt = second->GetCurrentlyViewedLocation();
        QVERIFY2(std::fabs(secondAt.x - firstAt.x) > 1e-4 || std::fabs(secondAt.y - firstAt.y) > 1e-4,
                 "the new map took over the first map's view");
        const std::string file = CDisplayViewZentile::stateFile(second->index());
        QFile::remove(QString::fromStdString(file));
        page->arrangement().RemoveItem(added);
        QVERIFY(QFile::exists(QString::fromStdString(file)));
        QFile::remove(QString::fromStdString(file));
    }

    // Two maps on a new page, the later one larger and higher up, so that the
    // page set numbers them the other way round from the order they came in:
    // each still comes back to its own place after the page left the window.
    void mapsKeepTheirOwnStatesAcrossRenumbering()
    {
        CDisplayViewPageSet *set = theApp->arrangementSet().getPageSet();
        CDisplayView *first = set->getCurrentPage();
        QVERIFY(set->AddNewPage());
        CDisplayView *page = set->pages().back();
        theApp->transitionToPage(page);
        QTRY_COMPARE_WITH_TIMEOUT(currentPageItem()->page(), page, ovtest::kHangMs);
        const auto rows = page->arrangement().rows, columns = page->arrangement().columns;
        auto *small = dynamic_cast<CDisplayViewZentile *>(
            page->AddItem(&CDisplayViewZentile::i_type(), rows / 2, columns / 2, rows / 2, columns / 2, 0));
        auto *large = dynamic_cast<CDisplayViewZentile *>(
            page->AddItem(&CDisplayViewZentile::i_type(), 0, 0, rows / 2 + 4, columns / 2 + 4, 0));
        QVERIFY(small && large);
        QVERIFY(small->index() < large->index());
        const auto settle = [](CDisplayViewZentile *map) {
            return map->view() && map->view()->chart() && !map->view()->isOpening();
        };
        QTRY_VERIFY_WITH_TIMEOUT(settle(small) && settle(large), ovtest::kHangMs);
        small->fitChartToWindow();
        large->fitChartToWindow();
        double dx = 40, dy = 30;
        small->view()->DoScroll(dx, dy);
        dx = -50, dy = -20;
        large->view()->DoScroll(dx, dy);
        const DblPoint smallAt = small->GetCurrentlyViewedLocation();
        const DblPoint largeAt = large->GetCurrentlyViewedLocation();
        CDisplayView::CItemSettings *smallSettings = small->settings, *largeSettings = large->settings;

        theApp->transitionToPage(first);
        QTRY_COMPARE_WITH_TIMEOUT(currentPageItem()->page(), first, ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->window(), ovtest::kHangMs);
        theApp->transitionToPage(page);
        QTRY_COMPARE_WITH_TIMEOUT(currentPageItem()->page(), page, ovtest::kHangMs);
        small = dynamic_cast<CDisplayViewZentile *>(page->arrangement().FindItem(smallSettings));
        large = dynamic_cast<CDisplayViewZentile *>(page->arrangement().FindItem(largeSettings));
        QVERIFY(small && large);
        QVERIFY(small->index() > large->index());
        QTRY_VERIFY_WITH_TIMEOUT(settle(small) && settle(large), ovtest::kHangMs);
        const auto closeTo = [](const DblPoint &a, const DblPoint &b) {
            return std::fabs(a.x - b.x) < 0.01 && std::fabs(a.y - b.y) < 0.01;
        };
        QVERIFY2(closeTo(small->GetCurrentlyViewedLocation(), smallAt), "the small map lost its place");
        QVERIFY2(closeTo(large->GetCurrentlyViewedLocation(), largeAt), "the large map lost its place");
        QVERIFY(!closeTo(smallAt, largeAt));

        theApp->transitionToPage(first);
        QTRY_COMPARE_WITH_TIMEOUT(currentPageItem()->page(), first, ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->window(), ovtest::kHangMs);
        set->RemovePageAt(std::prev(set->pages().end()));
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
    }

    void editMenuHasMapSettingsOnly()
    {
        CActionSheetMenu edit("");
        mapItem()->addEditMenus(edit, mapItem()->hWnd());
        QCOMPARE(edit.root.count(), 1);
        CActionSheetMenu context("");
        mapItem()->addMenus(context, mapItem()->hWnd());
        QCOMPARE(context.root.count(), 0);
    }

    void viewedLocation()
    {
        const DblPoint where = theApp->GetCurrentlyViewedLocation();
        double lat, lon;
        QVERIFY(view()->GetCenterLatLon(lat, lon));
        QCOMPARE(where.x, lon);
        QCOMPARE(where.y, lat);
        // An area shown on the map: its middle comes to the centre.
        StepRecorder one(view()->chart()->path());
        IChartChooser *previous = setChartChooser(&one);
        QVERIFY(theApp->ShowAreaOnTheMap(CBounds(-1.35, -1.25, 50.74, 50.80)));
        QTRY_VERIFY_WITH_TIMEOUT(!view()->isOpening(), ovtest::kHangMs);
        setChartChooser(previous);
        const DblPoint centre = theApp->GetCurrentlyViewedLocation();
        QVERIFY2(std::fabs(centre.x + 1.3) < 0.02 && std::fabs(centre.y - 50.77) < 0.02,
                 qPrintable(QString("%1,%2").arg(centre.x).arg(centre.y)));
        QVERIFY(!theApp->ShowAreaOnTheMap(CBounds()));
    }

    void toolbarButtons()
    {
        CDisplayView *page = currentPageItem()->page();
        CZentileView *v = view();
        const int level = v->level();
        CDisplayView::CItem *zoomOut = page->AddItem(CDisplayView::CItemSettingsType::findType(124), 1, 1, 6, 9, 0);
        CDisplayView::CItem *zoomIn = page->AddItem(CDisplayView::CItemSettingsType::findType(123), 1, 10, 6, 9, 0);
        QVERIFY(zoomIn && zoomOut);
        static_cast<CDisplayView::CItemButton *>(zoomOut)->OnClick();
        QCOMPARE(v->level(), level + 1);
        static_cast<CDisplayView::CItemButton *>(zoomIn)->OnClick();
        QCOMPARE(v->level(), level);
        page->arrangement().RemoveItem(zoomIn);
        page->arrangement().RemoveItem(zoomOut);
        // Lock Screen tells the main window, which locks.
        QSignalSpy locked(theApp, &COrvaneAppModel::screenLocked);
        CDisplayView::CItem *lock = page->AddItem(CDisplayView::CItemSettingsType::findType(129), 1, 1, 6, 9, 0);
        QVERIFY(lock);
        static_cast<CDisplayView::CItemButton *>(lock)->OnClick();
        QCOMPARE(locked.size(), 1);
        QVERIFY(m_window->property("locked_screen").toBool());
        m_window->setProperty("locked_screen", false);
        page->arrangement().RemoveItem(lock);
        for (int i = 0; i < 100 && v->isEasing(); ++i)
            v->onTimer();

        // On a page without a map: zoom does nothing, print explains.
        CDisplayViewPageSet *set = theApp->arrangementSet().getPageSet();
        CDisplayView *other = nullptr;
        for (CDisplayView *p : set->pages()) {
            int best = 0;
            if (!p->FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, best))
                other = p;
        }
        QVERIFY(other);
        std::string hint;
        MessageBoxPresenter previous =
            setMessageBoxPresenter([&hint](CMessageBoxRequest &request) { hint = request.text; });
        theApp->transitionToPage(other);
        QTRY_COMPARE_WITH_TIMEOUT(currentPageItem()->page(), other, ovtest::kHangMs);
        CDisplayView::CItem *print = other->AddItem(CDisplayView::CItemSettingsType::findType(139), 1, 1, 6, 9, 0);
        QVERIFY(print);
        static_cast<CDisplayView::CItemButton *>(print)->OnClick();
        QCOMPARE(hint, std::string("There is no 2D Map on this page. Use Edit Layout to place the Print button on a "
                                   "2D Map page."));
        other->arrangement().RemoveItem(print);
        setMessageBoxPresenter(previous);
        // The largest map of all pages slides its page back in.
        auto *map = theApp->FindLargestItemOfType<CDisplayViewZentile>(true);
        QVERIFY(map);
        QTRY_VERIFY_WITH_TIMEOUT(currentPageItem()->page() != other, ovtest::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
    }

    // MapInteractive routes input as the chart window does, as signals.
    void mapInteractiveTouchTable_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // Per step, each finger: p press, m move, s still, r release; "-" no signal.
        QTest::newRow("one finger") << QStringList{"p", "m", "r"}
                                    << QStringList{"singleTouchDown", "singleTouchMove", "singleTouchUp"};
        QTest::newRow("pinch from one finger")
            << QStringList{"p", "sp", "mm", "rr"} << QStringList{"singleTouchDown", "pinchBegin", "pinchMove", "pinchEnd"};
        QTest::newRow("pinch ends with a finger down")
            << QStringList{"p", "sp", "sr", "m", "r"}
            << QStringList{"singleTouchDown", "pinchBegin", "pinchEnd", "singleTouchMove", "singleTouchUp"};
        QTest::newRow("third finger ignored")
            << QStringList{"pp", "ms", "ssp", "msm", "ssr", "rr"}
            << QStringList{"pinchBegin", "pinchMove", "-", "-", "pinchMove", "pinchEnd"};
    }
    void mapInteractiveTouchTable()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        std::unique_ptr<QQuickItem> item(makeInteractive());
        QVERIFY(item);
        const QStringList names{"singleTouchDown", "singleTouchUp", "singleTouchMove", "pinchBegin", "pinchMove",
                                "pinchEnd"};
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const QString &n : names)
            spies.push_back(std::make_unique<QSignalSpy>(item.get(), qPrintable("2" + n + signature(n))));
        for (int s = 0; s < steps.size(); ++s) {
            std::vector<int> before;
            for (auto &spy : spies)
                before.push_back(spy->size());
            {
                auto seq = QTest::touchEvent(m_window, m_touch.get());
                for (int f = 0; f < steps[s].size(); ++f) {
                    const QPoint at(200 + 100 * f + 30 * s, 200 + 20 * s);
                    switch (steps[s][f].toLatin1()) {
                    case 'p': seq.press(f, at, m_window); break;
                    case 'm': seq.move(f, at, m_window); break;
                    case 's': seq.stationary(f); break;
                    case 'r': seq.release(f, at, m_window); break;
                    }
                }
            }
            QStringList fired;
            for (size_t i = 0; i < spies.size(); ++i)
                for (int k = before[i]; k < spies[i]->size(); ++k)
                    fired << names[int(i)];
            // A new finger reaches the area twice (once for the fingers it
            // holds, once for the new one): a second, unchanged move may follow.
            if (fired.size() == 2 && fired[1] == "pinchMove" && fired[0] == "pinchBegin")
                fired.removeLast();
            QCOMPARE(fired.join(','), expected[s] == "-" ? QString() : expected[s]);
        }
    }

    void mapInteractiveWheelAndPresses()
    {
        std::unique_ptr<QQuickItem> item(makeInteractive());
        QVERIFY(item);
        QSignalSpy wheel(item.get(), SIGNAL(mouseWheel(qreal, qreal, qreal)));
        QSignalSpy scroll(item.get(), SIGNAL(trackpadScroll(QPointF, bool)));
        QSignalSpy pressed(item.get(), SIGNAL(mousePressed(int, qreal, qreal)));
        sendWheel(QPointF(300, 200), QPoint(0, 120));
        QCOMPARE(wheel.size(), 1);
        QCOMPARE(wheel.at(0).at(0).toDouble(), -120.0);
        QCOMPARE(wheel.at(0).at(1).toDouble(), 300.0);
        sendWheel(QPointF(300, 200), QPoint(0, 10));
        QCOMPARE(scroll.size(), 1);
        QCOMPARE(scroll.at(0).at(0).toPointF(), QPointF(0, 10));
        QCOMPARE(scroll.at(0).at(1).toBool(), true);
        // Neither a notch nor small: the trackpad guess stays.
        sendWheel(QPointF(300, 200), QPoint(0, 30));
        QCOMPARE(scroll.size(), 2);
        sendWheel(QPointF(300, 200), QPoint(120, 0));
        QCOMPARE(wheel.size(), 2);
        QCOMPARE(wheel.at(1).at(0).toDouble(), -0.0);
        // A trackpad gesture goes to the gesture area with its pixels.
        sendWheel(QPointF(300, 200), QPoint(3, 4), QPoint(3, 4), Qt::ScrollUpdate, true);
        QCOMPARE(scroll.size(), 3);
        QCOMPARE(scroll.at(2).at(0).toPointF(), QPointF(3, 4));

        sendPress(QPointF(300, 200), Qt::MouseEventSynthesizedByQt);
        QCOMPARE(pressed.size(), 0);
        sendPress(QPointF(300, 200), Qt::MouseEventNotSynthesized);
        QCOMPARE(pressed.size(), 1);
        QCOMPARE(pressed.at(0).at(0).toInt(), int(Qt::LeftButton));
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    }

private:
    // No page slide runs, no dialog or menu holds the controls, and the chart
    // lies where the window shows it.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->property("pageTransitionInProgress").toBool(), ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(inactivityHoldCount(), 0, ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(chartWindow()->mapToScene(QPointF()), QPointF(), ovtest::kHangMs);
    }

    QPoint centreOf(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    static QString signature(const QString &name)
    {
        if (name == "singleTouchUp" || name == "pinchEnd")
            return "()";
        if (name.startsWith("single"))
            return "(qreal,qreal)";
        return "(qreal,qreal,qreal)";
    }

    QQuickItem *makeInteractive()
    {
        QQmlComponent component(m_engine, QUrl("qrc:/QT/MapInteractive.qml"));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            qWarning() << component.errorString();
            return nullptr;
        }
        item->setParentItem(m_window->contentItem());
        item->setZ(1000);
        return item;
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    // Touch moves reach the items as they come, not at the next frame.
    qputenv("QML_NO_TOUCH_COMPRESSION", "1");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_ChartPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ChartPage.moc"
