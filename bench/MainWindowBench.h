#pragma once
// The benchmarks that run the program's main window: its engine and window
// (one of each per benchmark program, made by the program), the main() that
// runs them, and the CPU a process of the program has taken.
#include "app/Startup.h"
#include "core/GraphicsResolution.h"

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
