// Start-up of the main window: a fresh QML engine loads "qrc:/QT/main.qml",
// runs the window set-up and draws its first frame.
#include "app/Startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace {

void BM_StartupToFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        auto *engine = new QQmlApplicationEngine;
        QEventLoop loop;
        bool drawn = false;
        QObject::connect(engine, &QQmlApplicationEngine::objectCreated, &loop, [&](QObject *object, const QUrl &) {
            if (auto *window = qobject_cast<QQuickWindow *>(object))
                QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
                    drawn = true;
                    loop.quit();
                });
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
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    return runBenchmarks(argc, argv);
}
