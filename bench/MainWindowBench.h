#pragma once
// The benchmarks that run the program's main window: its engine and window
// (one of each per benchmark program, made by the program), and the main()
// that runs them.
#include "app/Startup.h"
#include "core/GraphicsResolution.h"

#include "BenchMain.h"
#include "QuickBench.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

inline QQmlApplicationEngine *g_engine = nullptr;
inline QQuickWindow *g_window = nullptr;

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
