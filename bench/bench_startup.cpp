// Start-up of the main window: a fresh QML engine loads "qrc:/QT/main.qml",
// runs the window set-up and draws its first frame; the first frame that
// shows the default layout's page, in this process and from the start of the
// program's own process; against them the start of a bare Qt Quick window of
// the same build. And a page of 20 items attached to and detached from a
// page item. And from the start of the program's process to its first complete
// chart frame, beside processes of the same build that show a bare Qt Quick
// window and a bare Material window. Run it under Xvfb on both scene graph
// backends (QT_QUICK_BACKEND unset: OpenGL; "software": the software one).
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "core/GraphicsResolution.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>

#include <QApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "MainWindowBench.h"

#include <benchmark/benchmark.h>

namespace {

// A fresh engine loads the main window until its first frame (arg 0), or
// until the first frame drawn after the first page was attached (arg 1).
void BM_StartupInProcess(benchmark::State &state)
{
    const bool layout = state.range(0) != 0;
    for (auto _ : state) {
        auto *engine = new QQmlApplicationEngine;
        // The item windows are made on the program's engine, as in main().
        theAppEngine = engine;
        QEventLoop loop;
        bool drawn = false;
        const auto quitAtNextFrame = [&](QQuickWindow *window) {
            QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
                drawn = true;
                loop.quit();
            });
        };
        QObject::connect(engine, &QQmlApplicationEngine::objectCreated, &loop, [&](QObject *object, const QUrl &) {
            auto *window = qobject_cast<QQuickWindow *>(object);
            if (!window)
                return;
            if (!layout)
                quitAtNextFrame(window);
            else if (theApp)
                QObject::connect(theApp, &COrvaneAppModel::layoutPassDone, &loop,
                                 [&, window] { quitAtNextFrame(window); });
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loadMainWindow(engine, {"orvanta"});
        loop.exec();
        state.PauseTiming();
        if (!drawn)
            state.SkipWithError("no frame within 30 s");
        delete engine;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupInProcess)->ArgName("layout")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same build's bare Qt Quick window: created, shown, first frame.
void BM_BareQuickWindowFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        auto *window = new QQuickWindow;
        window->resize(1024, 768);
        QEventLoop loop;
        bool drawn = false;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            drawn = true;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        window->show();
        loop.exec();
        state.PauseTiming();
        if (!drawn)
            state.SkipWithError("no frame within 30 s");
        delete window;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareQuickWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// From starting `program` with `arguments` until its log holds `line`, the
// process ended by a signal afterwards. With `home`, the process has that
// folder as its home and its data, cache and configuration folders below it.
void processStartUntil(benchmark::State &state, const QString &program, const QStringList &arguments,
                       const QByteArray &line, const QString &home = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty()) {
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CACHE_HOME", home + "/cache");
        env.insert("XDG_CONFIG_HOME", home + "/config");
    }
    env.insert("QT_LOGGING_RULES", "ov.app.debug=true");
    env.insert("ORVANTA_INSTANCE_KEY", "bench-startup");
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        QByteArray log;
        QElapsedTimer limit;
        limit.start();
        while (!log.contains(line) && limit.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(5);
            log += process.readAllStandardError();
        }
        state.PauseTiming();
        if (!log.contains(line))
            state.SkipWithError(("no \"" + line + "\" within 30 s").constData());
        process.terminate();
        process.waitForFinished(30000);
        state.ResumeTiming();
    }
}

// The program's own process, until its log holds `line`.
void programStartUntil(benchmark::State &state, const QByteArray &line)
{
    const QString program = qEnvironmentVariable("ORVANTA_BINARY");
    if (program.isEmpty()) {
        state.SkipWithError("set ORVANTA_BINARY to the program");
        return;
    }
    processStartUntil(state, program, {}, line);
}

// To the first frame of the default layout.
void BM_ProcessStartToFirstLayoutFrame(benchmark::State &state)
{
    programStartUntil(state, "first frame of the page layout");
}
BENCHMARK(BM_ProcessStartToFirstLayoutFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// To the first frame of the chart page with every square of the chart
// decoded (target <= 500 ms), each program in a profile of its own that its
// first start fills: this build's program (0), with the built-in overview
// charts of the world, and the program of ORVANTA_REFERENCE_BINARY (1), an
// earlier build to compare with in the same run (target: this build within
// 1.05 times the reference).
void BM_ProcessStartToFirstChartFrame(benchmark::State &state)
{
    const QString program = qEnvironmentVariable(state.range(0) ? "ORVANTA_REFERENCE_BINARY" : "ORVANTA_BINARY");
    if (program.isEmpty()) {
        state.SkipWithError(state.range(0) ? "set ORVANTA_REFERENCE_BINARY to the program to compare with"
                                           : "set ORVANTA_BINARY to the program");
        return;
    }
    QTemporaryDir home;
    processStartUntil(state, program, {}, "first complete chart frame", home.path());
}
BENCHMARK(BM_ProcessStartToFirstChartFrame)
    ->ArgName("reference")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

// The references: a process of the same build that shows a bare Qt Quick
// window (0), or a Material ApplicationWindow with one button (1), until
// its first frame.
void BM_BareProcessFirstFrame(benchmark::State &state)
{
    processStartUntil(state, QStringLiteral(ORVANTA_BARE_WINDOW),
                      {state.range(0) ? QStringLiteral("material") : QStringLiteral("window")}, "first frame");
}
BENCHMARK(BM_BareProcessFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A page of 20 items attached to a page item and detached again: every item
// window is made from its cached QML component and destroyed.
void BM_PageAttachDetach20Items(benchmark::State &state)
{
    auto *engine = new QQmlApplicationEngine;
    theAppEngine = engine;
    loadMainWindow(engine, {"orvanta"});
    if (theApp) {
        // The first layout pass has shown the current page.
        QEventLoop loop;
        QObject::connect(theApp, &COrvaneAppModel::layoutPassDone, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    CDisplayViewPage *item = theApp ? theApp->sparePageItem() : nullptr;
    if (!item) {
        state.SkipWithError("no page item");
        delete engine;
        return;
    }
    CDisplayViewPageSet *set = theApp->arrangementSet().getPageSet();
    set->AddNewPage();
    CDisplayView *page = set->getCurrentPageIfAny();
    for (int i = 0; i < 20; ++i)
        page->AddItem(CDisplayView::CItemSettingsType::findType(132), (i / 5) * 4, (i % 5) * 8, 4, 8, 5);
    item->AttachData(page);
    const qsizetype windows = item->childItems().size();
    item->DetachData();
    if (windows < 20) {
        state.SkipWithError(("the page showed " + std::to_string(windows) + " item windows of " +
                             std::to_string(page->arrangement().items.size()))
                                .c_str());
        delete engine;
        return;
    }
    for (auto _ : state) {
        item->AttachData(page);
        item->DetachData();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    set->setPage(page);
    set->RemoveCurrentPage();
    delete engine;
}
BENCHMARK(BM_PageAttachDetach20Items)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runMainWindowBenchmarks(argc, argv);
}
