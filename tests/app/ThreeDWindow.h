#pragma once
// The set-up the 3D page tests share: the real main window of a fresh
// profile (its charts, its terrain and the elevation service of the default
// altitude mode) on the test's X server, managed by openbox, and the
// program's main() for such a test. Quick 3D draws only on a real platform,
// so these tests run on xcb with Mesa's software driver.
#include "MainWindowRig.h"

#include "support/WindowManager.h"

#include "core/platform_utils.h"
#include "elevation/gxelevationdata.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <dlfcn.h>

namespace ovtest {

class ThreeDWindow
{
public:
    // Starts the window manager, loads the profile's data and opens the
    // main window at `size`; `beforeWindow` runs just before it opens.
    bool open(QSize size = QSize(900, 700), const std::function<void()> &beforeWindow = {})
    {
        if (!m_wm.start() || !load_app_data())
            return false;
        GXElevationData::create(getAppDirectory("elev"));
        if (beforeWindow)
            beforeWindow();
        window = rig::openMainWindow(engine, size);
        return window != nullptr;
    }
    // Closes the window; false when a QML warning came that no test took.
    bool close()
    {
        delete engine;
        engine = nullptr;
        window = nullptr;
        theAppEngine = nullptr;
        return strayQmlWarnings().isEmpty();
    }

    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;

private:
    WindowManager m_wm;
};

// The base of a 3D page test: the window opens before the test case's first
// function and closes after its last, where a QML warning that no test took
// fails the run. A test that opens its window otherwise gives openWindow().
// Its meta-object is compiled once, in ThreeDWindow.cpp (ov_app_threedwindow).
class ThreeDWindowTest : public QObject
{
    Q_OBJECT

protected:
    virtual bool openWindow() { return m_main.open(); }

    ThreeDWindow m_main;
    QQuickWindow *m_window = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openWindow());
        m_window = m_main.window;
    }
    void cleanupTestCase() { QVERIFY(m_main.close()); }
};

// The main() of a 3D page test: on the X server (xcb), with Mesa's driver
// kept loaded to the end so that what it keeps for the process is traced to
// it (and its suppression) rather than to nothing.
template <class Test>
int runThreeDTest(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace ovtest
