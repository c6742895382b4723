// From COVDialog::ShowDialog to the first frame of the opening animation,
// with the component cache warm (the file compiled before) and cold (compiled
// again), each against making a bare Rectangle component in the same window;
// and the serial set-up dialog from its connection's Configure (which
// enumerates the machine's serial ports) beside an empty fixed-size dialog,
// both warm.
// Run under a real X server (xvfb-run) for the software renderer's figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "input/Dlg_serial_setup.h"
#include "input/QTSerialConnection.h"
#include "ui/Dialog.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;
QByteArray g_emptyDialog;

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

// Opens a dialog once (compiling its file), then times `open` to its first
// frame.
void timeWarm(benchmark::State &state, const std::function<COVDialog *()> &open)
{
    dispose(open());
    waitFrame();
    for (auto _ : state) {
        COVDialog *dialog = open();
        waitFrame();
        state.PauseTiming();
        if (!dialog) {
            state.SkipWithError("the dialog did not open");
            break;
        }
        dispose(dialog);
        state.ResumeTiming();
    }
}

void BM_SerialSetupWarm(benchmark::State &state)
{
    CSerialConnection connection;
    timeWarm(state, [&connection]() -> COVDialog * {
        connection.Configure(OV_HWND(g_anchor), [](bool) {});
        return COVDialog::findLive<CDlg_serial_setup>();
    });
}
BENCHMARK(BM_SerialSetupWarm)->Unit(benchmark::kMillisecond);

void BM_EmptyFixedDialogWarm(benchmark::State &state)
{
    timeWarm(state, [] {
        return COVDialog::ShowDialogFrom<CDlg_Rename>(g_emptyDialog.constData(), g_anchor, QPointF(),
                                                      [](CDlg_Rename *) {});
    });
}
BENCHMARK(BM_EmptyFixedDialogWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    // A dialog with the fixed-size frame and nothing in it.
    QTemporaryDir dir;
    QFile empty(dir.filePath("empty_dialog.qml"));
    if (!empty.open(QIODevice::WriteOnly))
        return 1;
    empty.write("import QtQuick\nimport com.orvane.ov 1.0\nimport \"qrc:/QT\"\n"
                "CDlg_Rename { OVDialogFixedSize { title: \"Empty\" } }\n");
    empty.close();
    g_emptyDialog = QUrl::fromLocalFile(empty.fileName()).toString().toUtf8();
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
