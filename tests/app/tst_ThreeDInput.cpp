// The 3D map driven by hand in the real main window on an X server with
// openbox and Mesa: mouse drags and turns, the wheel, one- and two-finger
// touches, the keys, lighting mode from the "3D Settings" panel, and the
// item in layout editing: added from the kind menu, moved and resized with
// the view following, written to the layout file and read back.
#include "ThreeDWindow.h"

#include "core/platform_utils.h"
#include "elevation/gxelevationdata.h"
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapItem.h"

#include <QFile>
#include <QPointingDevice>
#include <QQuaternion>
#include <QScopeGuard>
#include <QVector3D>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

constexpr int kThreeD = 116;

const CDisplayView::CItemSettingsType *threeDKindThreeDInput() { return CDisplayView::CItemSettingsType::findType(kThreeD); }

// An angle difference brought into -180 .. 180.
double turn(double a)
{
    while (a > 180)
        a -= 360;
    while (a < -180)
        a += 360;
    return a;
}

struct Pose
{
    QVector3D at;
    double pitch, yaw;
};

} // namespace

class tst_ThreeDInput : public ovtest::ThreeDWindowTest
{
    Q_OBJECT
    std::unique_ptr<QPointingDevice> m_touch;
    CThreeDMapItem *m_item = nullptr;

    CDisplayViewPageSet *pages() { return theApp->arrangementSet().getPageSet(); }
    CDisplayViewPage *pageItem() const { return theApp->currentPageItem(); }
    CDisplayView *page() const { return pageItem()->page(); }
    CDisplayView::CItemArrangement &grid() const { return page()->arrangement(); }
    CThreeDMap *view() const { return m_item ? m_item->view() : nullptr; }

    CThreeDMapItem *addThreeDPage()
    {
        if (!pages()->AddNewPage())
            return nullptr;
        CDisplayView *added = pages()->getCurrentPage();
        theApp->onChangedCurrentPage();
        return dynamic_cast<CThreeDMapItem *>(added->AddFullPageItem(threeDKindThreeDInput()));
    }

    Pose pose() const
    {
        const QVector3D e = view()->cameraRotation().toEulerAngles();
        return {view()->cameraPosition(), e.x(), e.y()};
    }
    // The camera over Cowes at a pitch and yaw, without a glide, with the
    // view's state (its height above the ground) taken from it at once.
    void place(float pitch, float yaw)
    {
        view()->setInteractive(true);
        m_item->viewState().cameraPitch = pitch;
        m_item->viewState().cameraYaw = yaw;
        view()->GotoLocation(50.75, -1.30, 999);
        view()->onCameraChanged();
    }
    QPoint centre() const { return view()->mapToScene(QPointF(view()->width() / 2, view()->height() / 2)).toPoint(); }
    QPoint inView(double fx, double fy) const
    {
        return view()->mapToScene(QPointF(view()->width() * fx, view()->height() * fy)).toPoint();
    }
    // How far a pixel of drag moves the camera at its height now.
    double dragMetres() const { return (100 + view()->cameraHeight()) / 500; }

    // Qt Quick hands touch moves over with the next frame: commits a touch
    // sequence and waits until a frame made after it is on screen. A frame
    // already under way when the touch came (its scene synchronised before
    // it) may end after it without having taken it: only a frame
    // synchronised after the touch counts.
    void touchFrame(QTest::QTouchEventSequence &sequence)
    {
        // Shared with the render thread's calls, which may outlast the wait.
        struct Seen
        {
            std::atomic<bool> synced{false}, shown{false};
        };
        const auto seen = std::make_shared<Seen>();
        const auto sync = connect(
            m_window, &QQuickWindow::beforeSynchronizing, m_window, [seen] { seen->synced = true; },
            Qt::DirectConnection);
        const auto swap = connect(
            m_window, &QQuickWindow::frameSwapped, m_window,
            [seen] {
                if (seen->synced)
                    seen->shown = true;
            },
            Qt::DirectConnection);
        const auto unhook = qScopeGuard([&] {
            disconnect(sync);
            disconnect(swap);
        });
        sequence.commit();
        m_window->update();
        QTRY_VERIFY_WITH_TIMEOUT(seen->shown.load(), ovtest::kHangMs);
    }

    void sendWheel(QPoint at, int delta)
    {
        QWheelEvent wheel(QPointF(at), QPointF(m_window->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &wheel);
    }

    // With the touch device made and the pointer kinds told apart before
    // the window opens, and the on-screen controls never fading.
    bool openWindow() override
    {
        const bool opened = m_main.open(QSize(900, 700), [this] {
            QCoreApplication::instance()->installEventFilter(
                new PointerDeviceTypeDetection(QCoreApplication::instance()));
            m_touch.reset(QTest::createTouchDevice());
        });
        if (opened)
            theApp->setUiControlsTimeout(2147483647);
        return opened;
    }

private Q_SLOTS:
    // One 3D page serves every test: removing a page that shows a 3D view
    // while another is made can still crash Quick 3D's render thread, so
    // the run makes one and keeps it. Each test starts with the panel shut,
    // lighting off and the keys' step at 1.
    void init()
    {
        if (!m_item) {
            m_item = addThreeDPage();
            QVERIFY(m_item && view());
        }
        QVERIFY(view()->width() > 0);
        view()->setProperty("distanceToMove", 1.0);
        if (auto *lighting = view()->findChild<QQuickItem *>("lightingButton"))
            lighting->setProperty("checked", false);
        if (auto *panel = view()->findChild<QQuickItem *>("settingsDialog"))
            panel->setVisible(false);
        QSignalSpy frame(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        QTRY_VERIFY_WITH_TIMEOUT(frame.size() > 0, ovtest::kHangMs);
    }
    void cleanup()
    {
        if (page()->isArranging())
            theApp->onDoneButton();
    }

    // A plain drag moves the ground with the pointer, turned with the yaw;
    // with a modifier held it turns and tilts the camera instead, the
    // pitch held between -89.9 and a third of the field of view.
    void mouseDrag_data()
    {
        QTest::addColumn<float>("pitch");
        QTest::addColumn<float>("yaw");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<double>("east");  // metres per drag metre
        QTest::addColumn<double>("north"); // metres per drag metre
        QTest::addColumn<double>("pitchTo"); // NaN: by the drag
        const double free = std::nan("");
        // Looking north, the pointer pulled down brings the camera north;
        // pulled right, west.
        QTest::newRow("down, north") << -45.f << 0.f << 0 << QPoint(0, 60) << 0.0 << 60.0 << free;
        QTest::newRow("right, north") << -45.f << 0.f << 0 << QPoint(60, 0) << -60.0 << 0.0 << free;
        // Looking west (yaw 90), pulled right: the camera goes south.
        QTest::newRow("right, west") << -45.f << 90.f << 0 << QPoint(60, 0) << 0.0 << -60.0 << free;
        QTest::newRow("down, west") << -45.f << 90.f << 0 << QPoint(0, 60) << -60.0 << 0.0 << free;
        QTest::newRow("shift turns") << -45.f << 0.f << int(Qt::ShiftModifier) << QPoint(80, 40) << 0.0 << 0.0 << free;
        QTest::newRow("ctrl turns") << -30.f << 45.f << int(Qt::ControlModifier) << QPoint(-50, -30) << 0.0 << 0.0
                                    << free;
        QTest::newRow("tilt stops below") << -85.f << 0.f << int(Qt::ShiftModifier) << QPoint(0, -200) << 0.0 << 0.0
                                          << -89.9;
        QTest::newRow("tilt stops above") << 10.f << 0.f << int(Qt::ShiftModifier) << QPoint(0, 200) << 0.0 << 0.0
                                          << 50.0 / 3;
    }
    void mouseDrag()
    {
        QFETCH(float, pitch);
        QFETCH(float, yaw);
        QFETCH(int, modifiers);
        QFETCH(QPoint, by);
        QFETCH(double, east);
        QFETCH(double, north);
        QFETCH(double, pitchTo);
        place(pitch, yaw);
        const Pose before = pose();
        const double metres = dragMetres(), fov = view()->cameraFOV(), height = view()->height();
        const QPoint from = centre();
        const auto mods = Qt::KeyboardModifiers(modifiers);
        QTest::mousePress(m_window, Qt::LeftButton, mods, from);
        QTest::mouseEvent(QTest::MouseMove, m_window, Qt::NoButton, mods, from + by);
        const Pose after = pose();
        QTest::mouseRelease(m_window, Qt::LeftButton, mods, from + by);

        QVERIFY2(std::fabs(after.at.x() - before.at.x() - east * metres) < 0.01 * metres + 0.05,
                 qPrintable(QString::number(after.at.x() - before.at.x())));
        QVERIFY2(std::fabs(-(after.at.z() - before.at.z()) - north * metres) < 0.01 * metres + 0.05,
                 qPrintable(QString::number(after.at.z() - before.at.z())));
        QCOMPARE(after.at.y(), before.at.y());
        if (modifiers) {
            QVERIFY2(std::fabs(turn(after.yaw - before.yaw - by.x() * fov / height)) < 0.01,
                     qPrintable(QString::number(after.yaw)));
            // At a limit the turn read back from the camera's quaternion
            // is as exact as its floats near straight down.
            const double wanted = std::isnan(pitchTo) ? before.pitch + by.y() * fov / height : pitchTo;
            QVERIFY2(std::fabs(after.pitch - wanted) < (std::isnan(pitchTo) ? 0.01 : 0.11),
                     qPrintable(QString::number(after.pitch)));
        } else {
            QVERIFY(std::fabs(turn(after.yaw - before.yaw)) < 0.01);
            QVERIFY(std::fabs(after.pitch - before.pitch) < 0.01);
        }
    }

    // The wheel moves along the line of sight, forward for a positive turn,
    // by (100 + height) / 3000 per unit; the view's state follows.
    void wheel_data()
    {
        QTest::addColumn<float>("pitch");
        QTest::addColumn<float>("yaw");
        QTest::addColumn<int>("delta");
        QTest::newRow("forward, north, down 45") << -45.f << 0.f << 120;
        QTest::newRow("back, north, down 45") << -45.f << 0.f << -120;
        QTest::newRow("forward, east, down 30") << -30.f << -90.f << 240;
        QTest::newRow("forward, straight down") << -89.9f << 0.f << 120;
    }
    void wheel()
    {
        QFETCH(float, pitch);
        QFETCH(float, yaw);
        QFETCH(int, delta);
        place(pitch, yaw);
        const Pose before = pose();
        const double h = view()->cameraHeight();
        sendWheel(centre(), delta);
        const Pose after = pose();
        const double dist = (100 + h) * delta / 3000;
        // The move is along the camera's own line of sight.
        const QVector3D sight = view()->cameraRotation().rotatedVector(QVector3D(0, 0, -1));
        const QVector3D moved = after.at - before.at;
        QVERIFY2(std::fabs(moved.length() - std::fabs(dist)) < 0.01 * std::fabs(dist),
                 qPrintable(QString::number(moved.length())));
        QVERIFY2(QVector3D::dotProduct(moved.normalized(), sight) * (delta > 0 ? 1 : -1) > 0.999,
                 qPrintable(QString::number(QVector3D::dotProduct(moved.normalized(), sight))));
        // Forward and down: nearer the ground.
        QVERIFY(delta > 0 ? after.at.y() < before.at.y() : after.at.y() > before.at.y());
        view()->onCameraChanged();
        QVERIFY(delta > 0 ? view()->cameraHeight() < h : view()->cameraHeight() > h);
    }

    // The keys: look, move, climb, the step factor, Space, and any other
    // key left to the page.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("yawBy");   // steps of 30 * fov / height
        QTest::addColumn<double>("pitchBy"); // the same
        QTest::addColumn<double>("east");    // steps of (100 + height) / 100
        QTest::addColumn<double>("north");
        QTest::addColumn<double>("up");
        QTest::newRow("left looks left") << int(Qt::Key_Left) << 0 << 1.0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("4 looks left") << int(Qt::Key_4) << 0 << 1.0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("right looks right") << int(Qt::Key_Right) << 0 << -1.0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("up looks up") << int(Qt::Key_Up) << 0 << 0.0 << 1.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("2 looks down") << int(Qt::Key_2) << 0 << 0.0 << -1.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("shift left moves west") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 0.0 << 0.0 << -1.0
                                               << 0.0 << 0.0;
        QTest::newRow("ctrl right moves east") << int(Qt::Key_Right) << int(Qt::ControlModifier) << 0.0 << 0.0 << 1.0
                                               << 0.0 << 0.0;
        QTest::newRow("shift up moves north") << int(Qt::Key_Up) << int(Qt::ShiftModifier) << 0.0 << 0.0 << 0.0
                                              << 1.0 << 0.0;
        QTest::newRow("alt down moves south") << int(Qt::Key_Down) << int(Qt::AltModifier) << 0.0 << 0.0 << 0.0
                                              << -1.0 << 0.0;
        QTest::newRow("minus climbs") << int(Qt::Key_Minus) << 0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.5;
        QTest::newRow("9 climbs") << int(Qt::Key_9) << 0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.5;
        QTest::newRow("plus sinks") << int(Qt::Key_Plus) << 0 << 0.0 << 0.0 << 0.0 << 0.0 << -0.5;
        QTest::newRow("shift equal sinks") << int(Qt::Key_Equal) << int(Qt::ShiftModifier) << 0.0 << 0.0 << 0.0 << 0.0
                                           << -0.5;
        QTest::newRow("other key") << int(Qt::Key_J) << 0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(double, yawBy);
        QFETCH(double, pitchBy);
        QFETCH(double, east);
        QFETCH(double, north);
        QFETCH(double, up);
        // A click gives the map the keys.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre());
        QVERIFY(view()->hasActiveFocus() || view()->findChild<QQuickItem *>("mapcontrols")->hasActiveFocus());
        place(-45, 0);
        const Pose before = pose();
        const double look = 30 * view()->cameraFOV() / view()->height();
        const double step = (100 + view()->cameraHeight()) / 100;
        QTest::keyClick(m_window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const Pose after = pose();
        QVERIFY2(std::fabs(turn(after.yaw - before.yaw) - yawBy * look) < 0.01, qPrintable(QString::number(after.yaw)));
        QVERIFY2(std::fabs(after.pitch - before.pitch - pitchBy * look) < 0.01,
                 qPrintable(QString::number(after.pitch)));
        const QVector3D moved = after.at - before.at;
        QVERIFY2(std::fabs(moved.x() - east * step) < 0.01 * step, qPrintable(QString::number(moved.x())));
        QVERIFY2(std::fabs(-moved.z() - north * step) < 0.01 * step, qPrintable(QString::number(moved.z())));
        QVERIFY2(std::fabs(moved.y() - up * step) < 0.01 * step, qPrintable(QString::number(moved.y())));
    }

    // Home and End double and halve the step of the keys that move; the
    // numbers 7 and 1 too.
    void stepFactor()
    {
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre());
        place(-45, 0);
        const double step = (100 + view()->cameraHeight()) / 100;
        const auto climbed = [&] {
            const float y = view()->cameraPosition().y();
            QTest::keyClick(m_window, Qt::Key_Minus);
            const double by = (view()->cameraPosition().y() - y) / (0.5 * step);
            place(-45, 0);
            return by;
        };
        QTest::keyClick(m_window, Qt::Key_Home);
        QVERIFY(std::fabs(climbed() - 2) < 0.01);
        QTest::keyClick(m_window, Qt::Key_7);
        QVERIFY(std::fabs(climbed() - 4) < 0.01);
        QTest::keyClick(m_window, Qt::Key_End);
        QTest::keyClick(m_window, Qt::Key_1);
        QTest::keyClick(m_window, Qt::Key_1);
        QVERIFY(std::fabs(climbed() - 0.5) < 0.01);
        // Shift and an arrow move by the same factor.
        const QVector3D at = view()->cameraPosition();
        QTest::keyClick(m_window, Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(std::fabs(view()->cameraPosition().x() - at.x() - 0.5 * step) < 0.01 * step);
    }

    // One finger drags the ground like the mouse; two fingers far apart
    // spread to go forward and twist to turn about the view's centre; two
    // fingers close together pushed up tilt the camera up.
    void touch()
    {
        // One finger down the view while looking north: north.
        place(-45, 0);
        Pose before = pose();
        double metres = dragMetres();
        const QPoint c = centre();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).press(0, c));
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).move(0, c + QPoint(0, 50)));
        Pose after = pose();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).release(0, c + QPoint(0, 50)));
        QVERIFY2(std::fabs(-(after.at.z() - before.at.z()) - 50 * metres) < 0.01 * metres,
                 qPrintable(QString::number(after.at.z() - before.at.z())));
        QVERIFY(std::fabs(after.at.x() - before.at.x()) < 0.01 * metres);

        // Spread from 200 to 300 pixels apart about the centre: forward by
        // (100 + h) / 2 * (2.25 - 1) along the line of sight.
        place(-45, 0);
        before = pose();
        double h = 100 + view()->cameraHeight();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).press(0, c - QPoint(100, 0)).press(1, c + QPoint(100, 0)));
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).move(0, c - QPoint(150, 0)).move(1, c + QPoint(150, 0)));
        after = pose();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).release(0, c - QPoint(150, 0)).release(1, c + QPoint(150, 0)));
        const double dist = h * 0.5 * (2.25 - 1);
        const QVector3D moved = after.at - before.at;
        QVERIFY2(std::fabs(moved.length() - dist) < 0.01 * dist, qPrintable(QString::number(moved.length())));
        QVERIFY(QVector3D::dotProduct(moved.normalized(), view()->cameraRotation().rotatedVector({0, 0, -1})) >
                0.999);
        QVERIFY(std::fabs(turn(after.yaw - before.yaw)) < 0.01);

        // A quarter turn of the fingers (both 200 apart) turns the view a
        // quarter turn about the point it looks at: the yaw by 90 and the
        // camera around, at the same height.
        place(-45, 0);
        before = pose();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).press(0, c - QPoint(100, 0)).press(1, c + QPoint(100, 0)));
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).move(0, c - QPoint(0, 100)).move(1, c + QPoint(0, 100)));
        after = pose();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).release(0, c - QPoint(0, 100)).release(1, c + QPoint(0, 100)));
        QVERIFY2(std::fabs(std::fabs(turn(after.yaw - before.yaw)) - 90) < 0.01, qPrintable(QString::number(after.yaw)));
        QVERIFY(std::fabs(after.at.y() - before.at.y()) < 0.01);
        QVERIFY((after.at - before.at).length() > 100);

        // Close together (under 20000 squared pixels apart) and pushed up
        // 40 pixels: the camera tilts up by 40 * fov / height.
        place(-45, 0);
        before = pose();
        const double tilt = 40 * view()->cameraFOV() / view()->height();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).press(0, c - QPoint(40, 0)).press(1, c + QPoint(40, 0)));
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).move(0, c - QPoint(40, 40)).move(1, c + QPoint(40, -40)));
        after = pose();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).release(0, c - QPoint(40, 40)).release(1, c + QPoint(40, -40)));
        QVERIFY2(std::fabs(after.pitch - before.pitch - tilt) < 0.01, qPrintable(QString::number(after.pitch)));
        QVERIFY(std::fabs(turn(after.yaw - before.yaw)) < 0.01);

        // A third finger is ignored: nothing moves while three are down.
        place(-45, 0);
        before = pose();
        touchFrame(QTest::touchEvent(m_window, m_touch.get()).press(0, c).press(1, c + QPoint(150, 0)).press(2, c + QPoint(0, 150)));
        touchFrame(QTest::touchEvent(m_window, m_touch.get())
            .move(0, c + QPoint(60, 60))
            .move(1, c + QPoint(250, 90))
            .move(2, c + QPoint(30, 250)));
        after = pose();
        touchFrame(QTest::touchEvent(m_window, m_touch.get())
            .release(0, c + QPoint(60, 60))
            .release(1, c + QPoint(250, 90))
            .release(2, c + QPoint(30, 250)));
        QCOMPARE(after.at, before.at);
    }

    // "3D Settings" opens from a right press on the GPS button; with
    // "Lighting" checked a press lights from that side and the camera
    // stays; the panel's close button ends lighting mode.
    void lighting()
    {
        auto *gps = view()->findChild<QQuickItem *>("gpsLockButton");
        auto *panel = view()->findChild<QQuickItem *>("settingsDialog");
        QVERIFY(gps && panel);
        QTRY_VERIFY_WITH_TIMEOUT(gps->isVisible(), ovtest::kHangMs);
        QVERIFY(!panel->isVisible());
        QTest::mouseClick(m_window, Qt::RightButton, {},
                          gps->mapToScene(QPointF(gps->width() / 2, gps->height() / 2)).toPoint());
        QVERIFY(panel->isVisible());
        auto *lightingButton = view()->findChild<QQuickItem *>("lightingButton");
        QVERIFY(lightingButton);
        QTRY_VERIFY_WITH_TIMEOUT(lightingButton->width() > 0, ovtest::kHangMs);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          lightingButton->mapToScene(QPointF(lightingButton->width() / 2, 10)).toPoint());
        QVERIFY(lightingButton->property("checked").toBool());

        place(-45, 0);
        const Pose before = pose();
        // The centre lights straight down; the left edge, level from the left.
        QTest::mousePress(m_window, Qt::LeftButton, {}, centre());
        QVERIFY(std::fabs(view()->lightDirection().toEulerAngles().x() + 90) < 0.5);
        QTest::mouseMove(m_window, inView(0.0, 0.5));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, inView(0.0, 0.5));
        const QVector3D light = view()->lightDirection().toEulerAngles();
        QVERIFY2(std::fabs(light.x()) < 0.5, qPrintable(QString::number(light.x())));
        QVERIFY2(std::fabs(turn(light.y() + 90)) < 0.5, qPrintable(QString::number(light.y())));
        QCOMPARE(pose().at, before.at);

        auto *close = view()->findChild<QQuickItem *>("closeSettings");
        QVERIFY(close);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        QVERIFY(!panel->isVisible());
        QVERIFY(!lightingButton->property("checked").toBool());
        QTest::mousePress(m_window, Qt::LeftButton, {}, centre());
        QTest::mouseMove(m_window, centre() + QPoint(0, 30));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, centre() + QPoint(0, 30));
        QVERIFY(pose().at != before.at);
    }

    // In layout editing the map takes neither drags nor keys: they shrink
    // and move the 3D item (with the view following) and leave the camera
    // where it is. The kind menu of an empty cell adds another
    // "Maps:3D Map" at its default 288 pixels; Done writes the layout, and
    // both items read back from the file where they were left.
    void arranging()
    {
        rig::Capture capture;
        CDisplayView::CItemSettings *s = m_item->settings;
        theApp->editLayout(OV_HWND(pageItem()));
        QVERIFY(page()->isArranging());
        auto *mouse = view()->findChild<QQuickItem *>("mouseArea");
        QVERIFY(mouse);
        QTRY_VERIFY_WITH_TIMEOUT(!mouse->isVisible(), ovtest::kHangMs);
        const auto cellCentre = [&](int row, int column) {
            return pageItem()
                ->mapToScene(QPointF((column + 0.5) * grid().cellWidth, (row + 0.5) * grid().cellHeight))
                .toPoint();
        };
        const auto viewRect = [&](CThreeDMap *v) {
            return QRectF(pageItem()->mapFromItem(v, QPointF(0, 0)), v->size());
        };
        const auto itemRect = [&](CDisplayView::CItemSettings *of) {
            FRect r;
            grid().GetItemRect(*grid().FindItem(of), r);
            return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top);
        };
        place(-45, 0);
        const Pose before = pose();

        // Selected with a click, shrunk to half the page with the keys.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, cellCentre(grid().rows / 2, grid().columns / 2));
        QVERIFY(page()->selectedItem && page()->selectedItem->settings == s);
        const int halfWidth = grid().columns / 2, halfHeight = grid().rows / 2;
        while (s->width > halfWidth)
            QTest::keyClick(m_window, Qt::Key_Left, Qt::ShiftModifier);
        while (s->height > halfHeight)
            QTest::keyClick(m_window, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(s->width, halfWidth);
        QCOMPARE(s->height, halfHeight);
        QTRY_COMPARE(viewRect(view()), itemRect(s));
        // Dragged two cells right and one down.
        const int row = s->row, column = s->column;
        const QPoint from = cellCentre(row + s->height / 2, column + s->width / 2);
        const QPoint to = cellCentre(row + s->height / 2 + 1, column + s->width / 2 + 2);
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(m_window, from + (to - from) * i / 4);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, to);
        QCOMPARE(s->row, row + 1);
        QCOMPARE(s->column, column + 2);
        // Grown by two cells each way from its bottom-right corner.
        const QRectF r = itemRect(s);
        const QPoint corner = pageItem()->mapToScene(QPointF(r.right() - 4, r.bottom() - 4)).toPoint();
        const QPoint by(int(2 * grid().cellWidth), int(2 * grid().cellHeight));
        QTest::mousePress(m_window, Qt::LeftButton, {}, corner);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(m_window, corner + by * i / 4);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, corner + by);
        QCOMPARE(s->width, halfWidth + 2);
        QCOMPARE(s->height, halfHeight + 2);
        QTRY_COMPARE(viewRect(view()), itemRect(s));
        // An arrow key moves the item, not the camera.
        QTest::keyClick(m_window, Qt::Key_Up);
        QCOMPARE(s->row, row);
        QTRY_COMPARE(viewRect(view()), itemRect(s));
        QCOMPARE(pose().at, before.at);
        QCOMPARE(pose().pitch, before.pitch);
        QCOMPARE(pose().yaw, before.yaw);

        // Another 3D map from the kind menu of an empty cell near the corner.
        const int freeRow = grid().rows - 6, freeColumn = grid().columns - 6;
        QTest::mouseClick(m_window, Qt::RightButton, {}, cellCentre(freeRow, freeColumn));
        QCOMPARE(int(capture.menus.size()), 1);
        QCOMPARE(capture.menus.back()->title, std::string("Change Item"));
        QVERIFY(rig::entries(*capture.menus.back()).contains("Maps:3D Map"));
        QVERIFY(capture.choose("Maps:3D Map"));
        QCOMPARE(int(grid().items.size()), 2);
        CDisplayView::CItemSettings *added = grid().items.back();
        QCOMPARE(added->GetTypeId(), kThreeD);
        QCOMPARE(added->width, int(287 / grid().cellWidth + 1));
        QCOMPARE(added->height, int(287 / grid().cellHeight + 1));
        auto *second = dynamic_cast<CThreeDMapItem *>(grid().FindItem(added));
        QVERIFY(second && second->view());
        QTRY_COMPARE(viewRect(second->view()), itemRect(added));
        QCOMPARE(second->index(), 1);

        // Done: written, and read back from the file as it was left.
        struct Cells
        {
            int row, column, height, width;
            bool operator==(const Cells &o) const
            {
                return row == o.row && column == o.column && height == o.height && width == o.width;
            }
        };
        const std::vector<Cells> wanted{{s->row, s->column, s->height, s->width},
                                        {added->row, added->column, added->height, added->width}};
        theApp->onDoneButton();
        QVERIFY(!page()->isArranging());
        QVERIFY(mouse->isVisible());
        CDisplayViewPageSet *shown = page()->pageSet();
        const auto index =
            std::distance(shown->pages().begin(), std::find(shown->pages().begin(), shown->pages().end(), page()));
        CDisplayViewArrangementSet saved;
        QVERIFY(saved.ReadFileWithMagic(CDisplayViewArrangementSet::layoutPath()));
        std::vector<Cells> read;
        for (CDisplayViewPageSet *set : saved.pageSets()) {
            if (set->name != shown->name || long(set->pages().size()) <= index)
                continue;
            for (CDisplayView::CItemSettings *item : (*std::next(set->pages().begin(), index))->arrangement().items) {
                QCOMPARE(item->GetTypeId(), kThreeD);
                read.push_back({item->row, item->column, item->height, item->width});
            }
        }
        QVERIFY(read == wanted);
    }
};

int main(int argc, char **argv) { return ovtest::runThreeDTest<tst_ThreeDInput>(argc, argv); }
#include "tst_ThreeDInput.moc"
