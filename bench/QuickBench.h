#pragma once
// Helpers of the benchmarks that time Qt Quick windows up to a shown frame.
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <QSize>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <vector>

// Waits for the next frame `window` shows (at most 2 s).
inline void waitNextFrame(QQuickWindow *window)
{
    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    window->update();
    loop.exec();
}

// With ORVANTA_BENCH_GRAB set to a folder, saves what `window` shows there
// as `name`.png, to compare the looks of two builds.
inline void grabIfAsked(QQuickWindow *window, const char *name)
{
    const QString dir = qEnvironmentVariable("ORVANTA_BENCH_GRAB");
    if (!dir.isEmpty())
        window->grabWindow().save(dir + '/' + QLatin1String(name) + ".png");
}

// Runs events until `done` holds, at most `ms`; whether it holds.
inline bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// One step, then the time until `window` has shown the first frame that was
// synchronised after it, ms. A frame already under way when the step came
// does not count: with a render thread it may end after the step without
// showing it. Both signals come on the thread that renders, in the order of
// its frames.
inline double timedFrame(QQuickWindow *window, const std::function<void()> &step)
{
    QEventLoop loop;
    QElapsedTimer t;
    std::atomic<bool> synced{false};
    std::atomic<qint64> shownAt{-1};
    const auto sync = QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window, [&] { synced = true; }, Qt::DirectConnection);
    const auto swap = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (synced && shownAt < 0) {
                shownAt = t.nsecsElapsed();
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    t.start();
    step();
    window->update();
    loop.exec();
    QObject::disconnect(sync);
    QObject::disconnect(swap);
    return (shownAt >= 0 ? shownAt.load() : t.nsecsElapsed()) / 1e6;
}

// The 50th, 95th and 99th percentiles of `frames` (ms) and their count.
inline void reportFrameTimes(benchmark::State &state, std::vector<double> frames)
{
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    const auto at = [&frames](double q) { return frames[std::min(frames.size() - 1, size_t(q * frames.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["p99_ms"] = at(0.99);
    state.counters["frames"] = double(frames.size());
}

// A benchmark program that runs the program's main window does so on a
// profile of its own: HOME and the XDG data and cache folders point into a
// temporary folder while this lives, and without a display platform named
// the offscreen one is used. Made before the application object.
class BenchProfile
{
public:
    BenchProfile()
    {
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (m_home.path() + "/cache").toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    QTemporaryDir m_home;
};

// The window the dialog benchmarks open their dialogs in, loaded by
// `engine`: 1024 x 700, with the "dlgParent" focus scope that takes the
// dialogs, and `anchor` set to a 100 x 50 item at its top left where they
// open. Null when it did not load.
inline QQuickWindow *makeDialogWindow(QQmlApplicationEngine *engine, QQuickItem **anchor)
{
    engine->loadData("import QtQuick\nWindow { width: 1024; height: 700; visible: true\n"
                     "  FocusScope { objectName: \"dlgParent\"; anchors.fill: parent; z: 10 } }");
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
    if (!window)
        return nullptr;
    *anchor = new QQuickItem(window->contentItem());
    (*anchor)->setSize(QSizeF(100, 50));
    return window;
}

// The reference of a dialog's opening: a file in `folder` whose root is the
// dialog class `root` of the program's QML module holding nothing but the
// frame `frame` ("OVDialogFixedSize", "OVDialogVariableSize") titled
// "Empty", with the frame's further lines `lines`. Its URL; empty when it
// could not be written.
inline QByteArray writeEmptyDialog(const QString &folder, const char *root, const char *frame, const char *lines = "")
{
    QFile file(folder + '/' + QLatin1String(frame) + "Empty.qml");
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray("import QtQuick\nimport com.orvane.ov 1.0\nimport \"qrc:/QT\"\n") + root + " {\n    " + frame +
               " {\n        title: \"Empty\"\n" + lines + "\n    }\n}\n");
    file.close();
    return QUrl::fromLocalFile(file.fileName()).toString().toUtf8();
}

// Deletes a dialog (or any object) at once and runs the events its going posted.
inline void disposeNow(QObject *object)
{
    delete object;
    QCoreApplication::processEvents();
}

// Shows `window` at `size` and waits for its first frame.
inline void showForBench(QQuickWindow *window, QSize size = QSize(1920, 1080))
{
    window->resize(size);
    window->show();
    waitNextFrame(window);
}

// The frames and GUI-thread times of paced rounds (ms).
struct PacedRounds
{
    std::vector<double> frames;
    std::vector<double> gui;
};

// Runs the benchmark's iterations as rounds `periodMs` apart (10 Hz by
// default), as a data feed would: each calls `step` with the round's number
// and times the GUI thread's work in it and the frame that shows it.
inline PacedRounds runPacedRounds(benchmark::State &state, QQuickWindow *window,
                                  const std::function<void(int)> &step, int periodMs = 100)
{
    PacedRounds rounds;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer pace;
        pace.start();
        rounds.frames.push_back(timedFrame(window, [&] {
            QElapsedTimer t;
            t.start();
            step(round++);
            rounds.gui.push_back(t.nsecsElapsed() / 1e6);
        }));
        waitFor([&] { return pace.elapsed() >= periodMs; }, 2 * periodMs);
    }
    return rounds;
}

// The frame percentiles of paced rounds, and the median and largest GUI
// time of a round (gui_p50_ms, gui_max_ms).
inline void reportPacedRounds(benchmark::State &state, PacedRounds rounds)
{
    reportFrameTimes(state, rounds.frames);
    if (rounds.gui.empty())
        return;
    std::sort(rounds.gui.begin(), rounds.gui.end());
    state.counters["gui_p50_ms"] = rounds.gui[rounds.gui.size() / 2];
    state.counters["gui_max_ms"] = rounds.gui.back();
}

// The window of a benchmark that opens dialogs: an engine, a 1024 x 700
// window with the dialog layer ("dlgParent") and a 100 x 50 item to open
// dialogs at, and the URL of the reference dialog, a dialog root that holds
// only the fixed-size frame (written to the current folder).
struct DialogBench
{
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    QQuickItem *anchor = nullptr;
    QByteArray emptyUrl;
};
inline DialogBench &dialogBench()
{
    static DialogBench bench;
    return bench;
}

// Makes dialogBench()'s window and shows its first frame; false when it
// could not. After the application object; the caller hands the engine to
// the program (theAppEngine).
inline bool openDialogBench()
{
    DialogBench &b = dialogBench();
    b.emptyUrl = writeEmptyDialog(QDir::currentPath(), "CDlg_Rename", "OVDialogFixedSize");
    if (b.emptyUrl.isEmpty())
        return false;
    b.engine = new QQmlApplicationEngine();
    b.window = makeDialogWindow(b.engine, &b.anchor);
    if (!b.window)
        return false;
    waitNextFrame(b.window);
    return true;
}

// Opening a dialog with `Open` (no arguments; the dialog, or null when it
// did not open) until dialogBench()'s window shows the first frame
// synchronised after it, the component warm: one untimed opening first;
// each dialog is deleted, untimed, before the next opening. Registered with
// UseManualTime().
template <auto Open>
void BM_ShowDialogWarm(benchmark::State &state)
{
    QQuickWindow *window = dialogBench().window;
    QObject *first = nullptr;
    timedFrame(window, [&first] { first = Open(); });
    if (!first) {
        state.SkipWithError("the dialog did not open");
        return;
    }
    disposeNow(first);
    // Of that, the opening call alone (the QML objects made and initialised),
    // and the processor time of the thread in it, which a loaded machine
    // stretches less.
    double opening = 0, openingCpu = 0;
    for (auto _ : state) {
        QObject *dialog = nullptr;
        QElapsedTimer t;
        state.SetIterationTime(timedFrame(window,
                                          [&] {
                                              const double cpu = threadCpuMs();
                                              t.start();
                                              dialog = Open();
                                              opening += t.nsecsElapsed() / 1e6;
                                              openingCpu += threadCpuMs() - cpu;
                                          }) /
                               1e3);
        disposeNow(dialog);
    }
    state.counters["open_ms"] = benchmark::Counter(opening, benchmark::Counter::kAvgIterations);
    state.counters["open_cpu_ms"] = benchmark::Counter(openingCpu, benchmark::Counter::kAvgIterations);
}
