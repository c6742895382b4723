// The main window's set-up at a device pixel ratio of 2, and the
// pointer-device filter that watches every press.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
#include "input/DataConnection.h"
#include "views/DisplayViewPage.h"

#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QPointingDevice>
#include <QRegularExpression>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

// The QtTest runner calls these private slots in declaration order, and the tests share state
// through them: setUpAtRatioTwo fills m_engine and m_window for the tests after it, and
// flagsWithoutApplicationObject tears everything down, so it has to stay last.
class tst_WindowSetUp : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    // The window is set only by setUpAtRatioTwo; each later test checks it first, so a failed
    // set-up makes them fail instead of dereferencing null.
    QQuickWindow *m_window = nullptr;

private Q_SLOTS:
    void initTestCase() { ovtest::trapQmlWarnings(); }

    // This has to run before setUpAtRatioTwo; the values are squared pixels, so 16 is 4 x 4 and
    // 400 is 20 x 20.
    void toleranceBeforeSetUp()
    {
        // Until the window is set up, hit tests use 4 and 20 pixels.
        QCOMPARE(graphicsResolution, 1.0);
        QCOMPARE(graphicsClickPrecisionSq, 16.0);
        QCOMPARE(graphicsTouchPrecisionSq, 400.0);
    }

    // main sets QT_SCALE_FACTOR to 2, so the window gets a device pixel ratio of 2, and the set-up
    // is expected to raise the click and touch tolerances from it.
    void setUpAtRatioTwo()
    {
        m_engine = new QQmlApplicationEngine;
        loadMainWindow(m_engine, {"orvanta", "/no/such/file.gpx", "ovmap://view?lat=1"});
        QVERIFY(theApp);
        // The first frame already shows the first page: it is laid out when
        // the window is first shown, not after a first, empty frame. The render thread reads the items while this
        // thread waits for it.
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
        QVERIFY(window);
        // The flag lives on the heap and is atomic because the lambda runs on the render thread
        // and stays connected after this function returns; -1 means no frame has been synchronised
        // yet.
        auto firstSync = std::make_shared<std::atomic<int>>(-1);
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [firstSync] {
                // Only the first synchronisation is recorded; later frames leave the result alone.
                if (firstSync->load() >= 0)
                    return;
                const CDisplayViewPage *page = theApp->currentPageItem();
                *firstSync = page && page->page() ? 1 : 0;
            },
            Qt::DirectConnection);
        // The data connections wait for the first frame on screen (or, for
        // a window that shows none, a second): the set-up starts none.
        bool connectionAtSetUp = true;
        QObject::connect(theApp, &COrvaneAppModel::commandLineReceived, window, [&] {
            connectionAtSetUp = CDataConnection::theConnection != nullptr || dataConnectionsStarted();
        });
        // The spy is connected after the lambda above, so by the time it records the signal the
        // lambda has already run.
        QSignalSpy commandLine(theApp, &COrvaneAppModel::commandLineReceived);
        // The command line waits for the next turn of the event loop.
        QVERIFY(commandLine.wait(ovtest::kHangMs));
        QVERIFY(!connectionAtSetUp);
        // qWaitFor keeps the event loop turning, so the deferred start of the connections can
        // happen while the test waits.
        QVERIFY(QTest::qWaitFor([] { return dataConnectionsStarted(); }, ovtest::kHangMs));
        QVERIFY(CDataConnection::theConnection);
        // The spy's first entry holds the arguments of the first emission, and its first argument
        // is the string list.
        QCOMPARE(commandLine.first().first().toStringList(),
                 (QStringList{"/no/such/file.gpx", "ovmap://view?lat=1"}));

        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        QVERIFY(m_window);
        QCOMPARE(m_window->devicePixelRatio(), 2.0);
        QCOMPARE(graphicsResolution, 2.0);
        QCOMPARE(graphicsClickPrecisionSq, 324.0); // 18 pixels
        QCOMPARE(graphicsTouchPrecisionSq, 900.0); // 30 pixels
        QVERIFY(!m_window->icon().isNull());
        // Rendering needs the event loop, which qWaitFor runs, so the first frame can be
        // synchronised while the test waits.
        QVERIFY(QTest::qWaitFor([&] { return firstSync->load() >= 0; }, ovtest::kHangMs));
        // A 1 means the current page item already had its page when the first frame was
        // synchronised; a 0 means it was empty.
        QCOMPARE(firstSync->load(), 1);
    }

    // The test switches focus away to a second window and back, and counts the app model's resign
    // and become-active signals.
    void windowActivationReachesTheApp()
    {
        QVERIFY(m_window);
        QSignalSpy active(theApp, &COrvaneAppModel::applicationDidBecomeActive);
        QSignalSpy inactive(theApp, &COrvaneAppModel::applicationWillResignActive);
        m_window->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isActive(), ovtest::kHangMs);
        // Another window takes the focus, then the main window again.
        QWindow other;
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isActive(), ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(inactive.size(), 1, ovtest::kHangMs);
        // The first activation may or may not already have emitted applicationDidBecomeActive, so
        // the test counts from the current number and expects exactly one more.
        const qsizetype activeBefore = active.size();
        m_window->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isActive(), ovtest::kHangMs);
        QTRY_COMPARE_WITH_TIMEOUT(active.size(), activeBefore + 1, ovtest::kHangMs);
        // Taking the focus back must not emit a second resign.
        QCOMPARE(inactive.size(), 1);
    }

    // Names in alerts come over the air: "<b>x</b>" is shown as typed, not
    // as a bold x.
    void bannerShowsTextAsTyped()
    {
        // "<b>x</b>" shown as plain text is eight characters wide, well over four times the width
        // of a lone x; as rich text it would be a single bold x of about one width.
        QVERIFY(m_window);
        QObject *banner = m_window->findChild<QObject *>("statusMessage");
        QVERIFY(banner);
        theApp->setStatusMessage("x");
        const double one = banner->property("contentWidth").toDouble();
        theApp->setStatusMessage("<b>x</b>");
        QCOMPARE(banner->property("text").toString(), QString("<b>x</b>"));
        QVERIFY2(banner->property("contentWidth").toDouble() > 4 * one,
                 qPrintable(QString::number(banner->property("contentWidth").toDouble())));
        // The banner is cleared so later tests start without a message.
        theApp->setStatusMessage("");
    }

    // Each row names a device type and the three press flags expected after a press from that
    // device.
    void pointerDevice_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<bool>("touch");
        QTest::addColumn<bool>("stylus");
        QTest::addColumn<bool>("pad");
        using T = QInputDevice::DeviceType;
        // Every row starts from all three flags set.
        QTest::newRow("mouse") << int(T::Mouse) << false << false << false;
        QTest::newRow("puck") << int(T::Puck) << false << false << false;
        QTest::newRow("touch screen") << int(T::TouchScreen) << true << false << false;
        QTest::newRow("touch pad") << int(T::TouchPad) << false << false << true;
        QTest::newRow("stylus") << int(T::Stylus) << false << true << false;
        QTest::newRow("airbrush") << int(T::Airbrush) << false << true << false;
        // Keyboard and unknown devices leave the flags as they were, so these rows expect all
        // three still true.
        QTest::newRow("keyboard: unchanged") << int(T::Keyboard) << true << true << true;
        QTest::newRow("unknown: unchanged") << int(T::Unknown) << true << true << true;
    }
    void pointerDevice()
    {
        QFETCH(int, deviceType);
        QFETCH(bool, touch);
        QFETCH(bool, stylus);
        QFETCH(bool, pad);
        QVERIFY(theApp);
        PointerDeviceTypeDetection filter;
        // The filter is installed on the application, so it sees the events sent to the window
        // directly below.
        qApp->installEventFilter(&filter);
        // Setting all three flags first lets a row tell a flag the filter cleared from one it left
        // alone.
        theApp->lastPressTouchScreen = theApp->lastPressStylus = theApp->lastPressTouchPad = true;
        QPointingDevice device("test device", 4711, QInputDevice::DeviceType(deviceType),
                               QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 1);
        const QPointF at(10, 10);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
                            &device);
        // A release is sent first to show that only a press changes the flags.
        QCoreApplication::sendEvent(m_window, &release);
        QVERIFY(theApp->lastPressTouchScreen && theApp->lastPressStylus && theApp->lastPressTouchPad);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, &device);
        QCoreApplication::sendEvent(m_window, &press);
        QCOMPARE(theApp->lastPressTouchScreen, touch);
        QCOMPARE(theApp->lastPressStylus, stylus);
        QCOMPARE(theApp->lastPressTouchPad, pad);
        // The interface queries follow the flags; the mouse interface counts as in use whenever
        // neither touch nor stylus is, so a touch pad still counts as a mouse.
        QCOMPARE(usingTouchInterface(), touch);
        QCOMPARE(usingStylusInterface(), stylus);
        QCOMPARE(usingMouseInterface(), !touch && !stylus);
        // The filter is a local, so it has to be removed before it goes out of scope.
        qApp->removeEventFilter(&filter);
    }

    void pointerSequence()
    {
        // A touch-pad press, then a mouse press; a key press changes nothing,
        // and a real touch begin marks the touch screen.
        PointerDeviceTypeDetection filter;
        qApp->installEventFilter(&filter);
        QPointingDevice pad("pad", 4712, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                            QInputDevice::Capability::Position, 5, 0);
        QPointingDevice screen("screen", 4713, QInputDevice::DeviceType::TouchScreen,
                               QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5, 0);
        const QPointF at(5, 5);
        // The touch-screen flag is set first so the touch-pad press can be seen to clear it.
        theApp->lastPressTouchScreen = true;
        QMouseEvent padPress(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                             &pad);
        QCoreApplication::sendEvent(m_window, &padPress);
        QVERIFY(theApp->lastPressTouchPad && !theApp->lastPressTouchScreen && !theApp->lastPressStylus);
        // QTest's synthetic press comes from the default mouse device, which clears the touch-pad
        // flag.
        QTest::mousePress(m_window, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!theApp->lastPressTouchPad);
        QVERIFY(usingMouseInterface());
        // Key events never change the flags, so the mouse interface stays in use.
        QTest::keyClick(m_window, Qt::Key_A);
        QVERIFY(usingMouseInterface());

        QEventPoint point(1, QEventPoint::State::Pressed, at, at);
        // The hand-built TouchBegin makes Qt print this warning; ignoreMessage swallows it, and
        // the test fails if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("point is not in activePoints"));
        QTouchEvent begin(QEvent::TouchBegin, &screen, Qt::NoModifier, {point});
        QCoreApplication::sendEvent(m_window, &begin);
        QVERIFY(usingTouchInterface());
        QVERIFY(!usingMouseInterface());
        qApp->removeEventFilter(&filter);
    }

    void operatingSystemInQml()
    {
        QVERIFY(theApp);
        theApp->lastPressTouchScreen = false;
        QQmlComponent component(m_engine);
        // The qrc URL gives the inline component a base location for resolving the import.
        component.setData("import com.orvane.ov 1.0\nCOperatingSystem {}", QUrl("qrc:/QT/os_check.qml"));
        std::unique_ptr<QObject> os(component.create());
        QVERIFY2(os, qPrintable(component.errorString()));
        // These expected values hold only for a Linux desktop run.
        const std::pair<const char *, bool> expected[] = {
            {"isIOS", false},    {"isAndroid", false}, {"isWindows", false}, {"isMac", false},
            {"isLinux", true},   {"isDesktop", true},  {"isMobile", false},  {"isVelmoDevice", false},
            {"usingTouch", false},
        };
        for (const auto &[name, value] : expected)
            QVERIFY2(os->property(name).toBool() == value, name);
        // It reports the touch-screen flag of the last press.
        theApp->lastPressTouchScreen = true;
        QVERIFY(os->property("usingTouch").toBool());
    }

    void applicationStateHooks()
    {
        // For platforms that report state changes: going inactive announces
        // it and saves everything; becoming active announces it.
        const QString state = QString::fromStdString(getAppDirectory() + "/gpsdata.ovtf");
        QFile::remove(state);
        QSignalSpy active(theApp, &COrvaneAppModel::applicationDidBecomeActive);
        QSignalSpy inactive(theApp, &COrvaneAppModel::applicationWillResignActive);
        applicationWillResignActive();
        QCOMPARE(inactive.size(), 1);
        QVERIFY(QFile::exists(state));
        applicationDidBecomeActive();
        QCOMPARE(active.size(), 1);
    }

    void flagsWithoutApplicationObject()
    {
        // This needs to be the last test: destroyMainWindow removes the application object that
        // every other test uses.
        destroyMainWindow(m_engine); // takes the window and the application object
        m_engine = nullptr;
        QVERIFY(!theApp);
        QVERIFY(!usingTouchInterface());
        QVERIFY(!usingStylusInterface());
        QVERIFY(!usingMouseInterface());
        // Without the application object the state hooks do nothing.
        const QString state = QString::fromStdString(getAppDirectory() + "/gpsdata.ovtf");
        QFile::remove(state);
        applicationWillResignActive();
        applicationDidBecomeActive();
        QVERIFY(!QFile::exists(state));
        // The filter does nothing without the application object.
        PointerDeviceTypeDetection filter;
        QMouseEvent press(QEvent::MouseButtonPress, {}, {}, {}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Without the application object the filter returns false, which lets the press through to
        // its target.
        QVERIFY(!filter.eventFilter(nullptr, &press));
    }
};

int main(int argc, char **argv)
{
    // The scale factor is read when the application object is constructed, so it has to be set
    // before QApplication exists.
    qputenv("QT_SCALE_FACTOR", "2");
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    // These names have to be set before the tests run, because the application derives its
    // settings and data locations from them.
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_WindowSetUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WindowSetUp.moc"
