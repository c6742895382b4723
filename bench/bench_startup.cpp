// Start-up of the main window: a fresh QML engine loads "qrc:/QT/main.qml",
// runs the window set-up and draws its first frame; the first frame that
// shows the default layout's page, in this process and from the start of the
// program's own process; against them the start of a bare Qt Quick window of
// the same build. And a page of 20 items attached to and detached from a
// page item. And from the start of the program's process to its first complete
// chart frame, beside processes of the same build that show a bare Qt Quick
// window and a bare Material window, on the shared profile and on a fresh one
// each start. And the CPU of the program's first 20 s, which hold the fade of
// its controls, beside a bare Material window that runs the same fade. Run it
// under Xvfb on both scene graph
// backends (QT_QUICK_BACKEND unset: OpenGL; "software": the software one).
// The first complete chart frame is the first drawn with the chart fitted to
// the window's final size; its measures tell that size ("frame_w", "frame_h",
// as the program logs it). Run them under a window manager too, one that
// maximises new windows (openbox with an <application class="*"> rule of
// <maximized>yes</maximized>): the frame measured is then the maximised one.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "core/GraphicsResolution.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QQuickItem>

#include <QApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "MainWindowBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <unistd.h>

#include "BenchMain.h"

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

// How a measured process starts: on the profile the whole benchmark program
// shares (after the first start it finds the shader caches warm), or on a
// fresh one of its own, as a newcomer's first start finds it: HOME and the
// XDG folders empty, so that no Qt pipeline cache and no Mesa shader cache
// (both under XDG_CACHE_HOME) are there.
enum class Profile { Shared, Fresh };

// The display platform this benchmark was started with, read before main():
// the benchmark's own windows fall back to the offscreen platform, but the
// processes it measures start on the display a user's would, when there is
// one (without a display, offscreen too).
const QByteArray g_startPlatform = qgetenv("QT_QPA_PLATFORM");

QProcessEnvironment startEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!g_startPlatform.isEmpty())
        env.insert("QT_QPA_PLATFORM", QString::fromLocal8Bit(g_startPlatform));
    else if (env.contains("DISPLAY") || env.contains("WAYLAND_DISPLAY"))
        env.remove("QT_QPA_PLATFORM");
    env.insert("QT_LOGGING_RULES", "ov.app.debug=true");
    env.insert("ORVANTA_INSTANCE_KEY", "bench-startup");
    if (!home.isEmpty()) {
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            env.insert(name, home + "/" + name);
        // Mesa's own cache folder, when one is set, would outlive the profile.
        env.remove("MESA_SHADER_CACHE_DIR");
        env.remove("MESA_GLSL_CACHE_DIR");
    }
    return env;
}

// The size of the window area that the first complete chart frame covered,
// as the program's line tells it ("...: 1920x1061 px covered"), as counters.
void tellFrameSize(benchmark::State &state, const QByteArray &log, const QByteArray &line)
{
    const qsizetype at = log.indexOf(line + ": ");
    if (at < 0)
        return;
    const QByteArray told = log.mid(at + line.size() + 2);
    const QList<QByteArray> size = told.left(told.indexOf(' ')).split('x');
    if (size.size() == 2) {
        state.counters["frame_w"] = size[0].toDouble();
        state.counters["frame_h"] = size[1].toDouble();
    }
}

// From starting `program` with `arguments` until its log holds `line`, the
// process ended by a signal afterwards. A shared start with `ownHome` runs on
// that profile, which its first start fills.
void processStartUntil(benchmark::State &state, const QString &program, const QStringList &arguments,
                       const QByteArray &line, Profile profile = Profile::Shared, const QString &ownHome = {})
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        QProcess process;
        process.setProcessEnvironment(startEnvironment(profile == Profile::Fresh ? home.path() : ownHome));
        state.ResumeTiming();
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
        tellFrameSize(state, log, line);
        process.terminate();
        process.waitForFinished(30000);
        state.ResumeTiming();
    }
}

QString programPath(benchmark::State &state)
{
    const QString program = qEnvironmentVariable("ORVANTA_BINARY");
    if (program.isEmpty())
        state.SkipWithError("set ORVANTA_BINARY to the program");
    return program;
}

// The program's own process, until its log holds `line`.
void programStartUntil(benchmark::State &state, const QByteArray &line, Profile profile = Profile::Shared)
{
    const QString program = programPath(state);
    if (!program.isEmpty())
        processStartUntil(state, program, {}, line, profile);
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
    processStartUntil(state, program, {}, "first complete chart frame", Profile::Shared, home.path());
}
BENCHMARK(BM_ProcessStartToFirstChartFrame)
    ->ArgName("reference")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

// From starting `program` with `arguments` until its log holds `line`, in
// milliseconds (< 0 when the line did not come within 30 s); the process is
// ended afterwards.
double millisecondsUntil(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                         const QByteArray &line, QByteArray *logOut = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray log;
    while (!log.contains(line) && clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(5);
        log += process.readAllStandardError();
    }
    const double ms = log.contains(line) ? double(clock.nsecsElapsed()) / 1e6 : -1;
    if (logOut)
        *logOut = log;
    process.terminate();
    process.waitForFinished(30000);
    return ms;
}


// A process measured until its log holds `line`, with `variables` set in
// its environment.
struct Start
{
    QString program;
    QStringList arguments;
    QByteArray line;
    std::vector<std::pair<QString, QString>> variables = {};
};

QProcessEnvironment startEnvironment(const QString &home, const Start &start)
{
    QProcessEnvironment env = startEnvironment(home);
    for (const auto &[name, value] : start.variables)
        env.insert(name, value);
    return env;
}

// `own` and `other` started in turn five times each (the order swapped every
// round), each in a profile of its own that a first start, not counted, has
// filled; or, with `profile` Fresh, each start in a fresh profile (nothing
// started first). Counters: the medians in ms ("this_ms", `otherName`) and
// their ratio.
void alternatingStarts(benchmark::State &state, const Start &own, const Start &other, const std::string &otherName,
                       Profile profile = Profile::Shared)
{
    for (auto _ : state) {
        QTemporaryDir ownHome, otherHome;
        const QProcessEnvironment ownEnv = startEnvironment(ownHome.path(), own);
        const QProcessEnvironment otherEnv = startEnvironment(otherHome.path(), other);
        if (profile == Profile::Shared && (millisecondsUntil(own.program, own.arguments, ownEnv, own.line) < 0 ||
                                           millisecondsUntil(other.program, other.arguments, otherEnv, other.line) < 0)) {
            state.SkipWithError("a process did not draw its frame within 30 s");
            return;
        }
        std::vector<double> mine, theirs;
        QByteArray ownLog;
        for (int round = 0; round < 5; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool first = (round + turn) % 2 == 0;
                const Start &s = first ? own : other;
                QTemporaryDir fresh;
                const QProcessEnvironment env = profile == Profile::Fresh ? startEnvironment(fresh.path(), s)
                                                : first                   ? ownEnv
                                                                          : otherEnv;
                const double ms = millisecondsUntil(s.program, s.arguments, env, s.line, first ? &ownLog : nullptr);
                if (ms < 0) {
                    state.SkipWithError(("no \"" + s.line + "\" within 30 s").constData());
                    return;
                }
                (first ? mine : theirs).push_back(ms);
            }
        }
        tellFrameSize(state, ownLog, own.line);
        state.counters["this_ms"] = median(mine);
        state.counters[otherName] = median(theirs);
        state.counters["ratio"] = median(mine) / median(theirs);
    }
}

// The program of this build (ORVANTA_BINARY), with the built-in overview
// charts, against an earlier build (ORVANTA_REFERENCE_BINARY), until the
// first complete chart frame (target: a ratio of at most 1.05). Run it on
// both scene graph backends.
void BM_FirstChartFrameAgainstReference(benchmark::State &state)
{
    const QString program = qEnvironmentVariable("ORVANTA_BINARY");
    const QString reference = qEnvironmentVariable("ORVANTA_REFERENCE_BINARY");
    if (program.isEmpty() || reference.isEmpty()) {
        state.SkipWithError("set ORVANTA_BINARY and ORVANTA_REFERENCE_BINARY to the programs to compare");
        return;
    }
    const QByteArray line = "first complete chart frame";
    alternatingStarts(state, {program, {}, line}, {reference, {}, line}, "reference_ms");
}
BENCHMARK(BM_FirstChartFrameAgainstReference)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The program with every built-in chart installed (the overview charts of
// the world, the Solent's larger-scale chart...) against the same program
// with the demo chart alone (ORVANTA_DEMO_CHART_ONLY), until the first
// complete chart frame: on a profile each that its first start filled (0),
// or each start on a fresh profile, which copies the charts out first (1).
// Target: a ratio of at most 1.05. Run it on both scene graph backends.
void BM_FirstChartFrameWithBuiltInCharts(benchmark::State &state)
{
    const QString program = programPath(state);
    if (program.isEmpty())
        return;
    const QByteArray line = "first complete chart frame";
    alternatingStarts(state, {program, {}, line}, {program, {}, line, {{"ORVANTA_DEMO_CHART_ONLY", "1"}}},
                      "demo_only_ms", state.range(0) ? Profile::Fresh : Profile::Shared);
}
BENCHMARK(BM_FirstChartFrameWithBuiltInCharts)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The program until its first complete chart frame against the same build's
// bare Material window until its first frame (target: a ratio of at most
// 1.3 on the default backend).
void BM_FirstChartFrameAgainstMaterialWindow(benchmark::State &state)
{
    const QString program = programPath(state);
    if (program.isEmpty())
        return;
    alternatingStarts(state, {program, {}, "first complete chart frame"},
                      {QStringLiteral(ORVANTA_BARE_WINDOW), {QStringLiteral("material")}, "first frame"},
                      "material_ms");
}
BENCHMARK(BM_FirstChartFrameAgainstMaterialWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same, each start on a fresh profile with empty shader caches: what a
// newcomer's first start takes.
void BM_FreshProfileStartToFirstChartFrame(benchmark::State &state)
{
    programStartUntil(state, "first complete chart frame", Profile::Fresh);
}
BENCHMARK(BM_FreshProfileStartToFirstChartFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The references: a process of the same build that shows a bare Qt Quick
// window (0), or a Material ApplicationWindow with one button (1), until
// its first frame.
void BM_BareProcessFirstFrame(benchmark::State &state)
{
    processStartUntil(state, QStringLiteral(ORVANTA_BARE_WINDOW),
                      {state.range(0) ? QStringLiteral("material") : QStringLiteral("window")}, "first frame");
}
BENCHMARK(BM_BareProcessFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The reference of the fresh start: the Material window, each start on a
// fresh profile.
void BM_FreshProfileBareMaterialFirstFrame(benchmark::State &state)
{
    processStartUntil(state, QStringLiteral(ORVANTA_BARE_WINDOW), {QStringLiteral("material")}, "first frame",
                      Profile::Fresh);
}
BENCHMARK(BM_FreshProfileBareMaterialFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The CPU a process takes in its first 20 s on a fresh profile, left alone
// ("cpu_s", all its threads): the start, then 5 s later the controls' fade
// over 3 s, then idle. The program (0) beside the same build's Material
// window with buttons that fade the same way (1). Run it on both scene graph
// backends.
void BM_FirstSecondsCpu(benchmark::State &state)
{
    const bool bare = state.range(0) != 0;
    const QString program = bare ? QStringLiteral(ORVANTA_BARE_WINDOW) : programPath(state);
    if (program.isEmpty())
        return;
    const QStringList arguments = bare ? QStringList{"fade"} : QStringList{};
    double total = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess process;
        process.setProcessEnvironment(startEnvironment(home.path()));
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer wall;
        wall.start();
        process.start(program, arguments);
        if (!process.waitForStarted(30000)) {
            state.SkipWithError("the process did not start");
            return;
        }
        QThread::msleep(std::max<qint64>(0, 20000 - wall.elapsed()));
        const double used = cpuSeconds(process.processId());
        if (process.state() != QProcess::Running || used < 0) {
            state.SkipWithError("the process ended before 20 s");
            return;
        }
        total += used;
        process.terminate();
        process.waitForFinished(30000);
    }
    state.counters["cpu_s"] = total / double(state.iterations());
}
BENCHMARK(BM_FirstSecondsCpu)->ArgName("bare")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
