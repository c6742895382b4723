// From COVDialog::ShowDialog to the first frame of the opening animation,
// with the component cache warm (the file compiled before) and cold (compiled
// again), each against making a bare Rectangle component in the same window.
// Run under a real X server (xvfb-run) for the software renderer's figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "ui/Dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;

void waitFrame() { waitNextFrame(g_window); }

void dispose(QObject *object)
{
    delete object;
    QCoreApplication::processEvents();
}

CMessageBoxDlg *openBox()
{
    return COVDialog::ShowDialog<CMessageBoxDlg>(g_anchor, QPointF(), [](CMessageBoxDlg *box) {
        box->title = "Benchmark";
        box->message = "From ShowDialog to the first frame";
        box->button0 = "  OK  ";
    });
}

void BM_ShowDialogWarm(benchmark::State &state)
{
    // The file compiled and the controls' first frame drawn once.
    CMessageBoxDlg *first = openBox();
    waitFrame();
    dispose(first);
    for (auto _ : state) {
        CMessageBoxDlg *box = openBox();
        waitFrame();
        state.PauseTiming();
        dispose(box);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowDialogWarm)->Unit(benchmark::kMillisecond);

void BM_ShowDialogCold(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        for (auto &entry : COVDialog::dialog_components)
            delete entry.second;
        COVDialog::dialog_components.clear();
        g_engine->clearComponentCache();
        state.ResumeTiming();
        CMessageBoxDlg *box = openBox();
        waitFrame();
        state.PauseTiming();
        dispose(box);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowDialogCold)->Unit(benchmark::kMillisecond);

void BM_BareRectangle(benchmark::State &state)
{
    QQmlComponent component(g_engine);
    component.setData("import QtQuick\nRectangle { width: 300; height: 200; color: \"steelblue\" }", QUrl());
    for (auto _ : state) {
        auto *item = qobject_cast<QQuickItem *>(component.create());
        item->setParentItem(dialogLayerOf(g_window));
        waitFrame();
        state.PauseTiming();
        dispose(item);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareRectangle)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    g_engine = new QQmlApplicationEngine();
    theAppEngine = g_engine;
    g_engine->loadData("import QtQuick\nWindow { width: 1024; height: 700; visible: true\n"
                       "  FocusScope { objectName: \"dlgParent\"; anchors.fill: parent; z: 10 } }");
    g_window = qobject_cast<QQuickWindow *>(g_engine->rootObjects().value(0));
    if (!g_window)
        return 1;
    g_anchor = new QQuickItem(g_window->contentItem());
    g_anchor->setSize(QSizeF(100, 50));
    waitFrame();
    return runBenchmarks(argc, argv);
}
