#pragma once
// The benchmarks that run the program's main window: its engine and window
// (one of each per benchmark program, made by the program), the main() that
// runs them, and the CPU a process of the program has taken.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include "BenchMain.h"
#include "QuickBench.h"

#include <QApplication>
#include <QFile>
#include <QList>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <unistd.h>

// User and system CPU seconds a process (the program's, or a reference's)
// has taken so far, all its threads together; -1 when it cannot be read.
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

inline QQmlApplicationEngine *g_engine = nullptr;
inline QQuickWindow *g_window = nullptr;

// Loads the program's main window as the program does and sizes it to
// 1920 x 1080; false when it did not load.
inline bool openMainWindow()
{
    g_engine = new QQmlApplicationEngine;
    theAppEngine = g_engine;
    installInterfaces();
    loadMainWindow(g_engine, {"orvanta"});
    g_window = g_engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(g_engine->rootObjects()[0]);
    if (!g_window)
        return false;
    g_window->resize(1920, 1080);
    return true;
}

// The chart item of the page on show, if it has one.
inline CDVI_Zentile_Window *chartWindow()
{
    CDisplayViewPage *page = theApp ? theApp->currentPageItem() : nullptr;
    return page ? page->findChild<CDVI_Zentile_Window *>() : nullptr;
}

// Waits until the page's chart item is laid out at the window's width with
// a chart open.
inline bool waitForChartWindow()
{
    return waitFor([] {
        CDVI_Zentile_Window *w = chartWindow();
        return w && w->mapItem() && w->mapItem()->view() && w->mapItem()->view()->chart() && w->width() >= 1900;
    });
}

// On a profile of its own, with the program's names, runs the benchmarks
// named on the command line; then takes the main window down as the program
// does at its end.
inline int runMainWindowBenchmarks(int argc, char **argv)
{
    BenchProfile profile;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    const int result = runBenchmarks(argc, argv);
    if (g_engine) {
        destroyMainWindow(g_engine);
        g_engine = nullptr;
        theAppEngine = nullptr;
    }
    return result;
}
