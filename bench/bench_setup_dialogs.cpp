// From the serial connection's Configure (which enumerates the machine's
// serial ports and calls ShowDialog) to the first frame of the set-up
// dialog's opening animation, with the component cache warm; beside it an
// empty fixed-size dialog timed the same way in the same run. Run under a
// real X server (xvfb-run) for the software renderer's figures.
#include "BenchMain.h"

#include "input/Dlg_serial_setup.h"
#include "input/QTSerialConnection.h"

#include "core/GraphicsResolution.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;
QByteArray g_emptyDialog;

// Waits for the next frame the window shows (at most 2 s).
void waitFrame()
{
    QEventLoop loop;
    QObject::connect(g_window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    g_window->update();
    loop.exec();
}

void dispose(QObject *object)
{
    delete object;
    QCoreApplication::processEvents();
}

CDlg_serial_setup *openSerialSetup(CSerialConnection &connection)
{
    connection.Configure(OV_HWND(g_anchor), [](bool) {});
    return COVDialog::findLive<CDlg_serial_setup>();
}

void BM_SerialSetupWarm(benchmark::State &state)
{
    CSerialConnection connection;
    dispose(openSerialSetup(connection)); // compiled once
    waitFrame();
    for (auto _ : state) {
        CDlg_serial_setup *dialog = openSerialSetup(connection);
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
BENCHMARK(BM_SerialSetupWarm)->Unit(benchmark::kMillisecond);

CDlg_Rename *openEmpty()
{
    return COVDialog::ShowDialogFrom<CDlg_Rename>(g_emptyDialog.constData(), g_anchor, QPointF(),
                                                  [](CDlg_Rename *) {});
}

void BM_EmptyFixedDialogWarm(benchmark::State &state)
{
    dispose(openEmpty());
    waitFrame();
    for (auto _ : state) {
        CDlg_Rename *dialog = openEmpty();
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
