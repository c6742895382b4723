// From a Settings entry's showDialog (COVDialog::ShowDialog) to the first
// frame of the opening animation, with the component cache warm, for "GPS
// Setup", beside an empty fixed-size dialog timed the same way in the same
// window. Run under a real X server (xvfb-run) for the software renderer's
// figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "core/GlobalSettingsType.h"
#include "core/PersistantData.h"
#include "dialogs/Dlg_gps_setup.h"
#include "ui/Dialog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;
QByteArray g_emptyUrl;

void waitFrame() { waitNextFrame(g_window); }

void dispose(QObject *object)
{
    delete object;
    QCoreApplication::processEvents();
}

CGlobalSettingsType *entry(const char *title)
{
    for (CGlobalSettingsType *e = CGlobalSettingsType::head; e; e = e->next)
        if (e->title == title)
            return e;
    return nullptr;
}

COVDialog *openGpsSetup()
{
    entry("GPS Setup")->showDialog(OV_HWND(g_anchor));
    return COVDialog::findLive<CDlg_gps_setup>();
}

COVDialog *openEmpty()
{
    return COVDialog::ShowDialogFrom<CDlg_Rename>(g_emptyUrl.constData(), g_anchor, QPointF(), [](CDlg_Rename *) {});
}

template <COVDialog *(*Open)()>
void BM_ShowDialogWarm(benchmark::State &state)
{
    // The file compiled and its first frame drawn once.
    COVDialog *first = Open();
    if (!first) {
        state.SkipWithError("the dialog did not open");
        return;
    }
    waitFrame();
    dispose(first);
    for (auto _ : state) {
        COVDialog *dialog = Open();
        waitFrame();
        state.PauseTiming();
        dispose(dialog);
        state.ResumeTiming();
    }
}
BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openEmpty)->Name("ShowDialogWarm/EmptyFixedSize")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openGpsSetup)->Name("ShowDialogWarm/GPSSetup")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    PersistantData::LoadAll("bench");
    g_engine = new QQmlApplicationEngine();
    theAppEngine = g_engine;
    g_engine->loadData("import QtQuick\nWindow { width: 1024; height: 700; visible: true\n"
                       "  FocusScope { objectName: \"dlgParent\"; anchors.fill: parent; z: 10 } }");
    g_window = qobject_cast<QQuickWindow *>(g_engine->rootObjects().value(0));
    if (!g_window)
        return 1;
    // The empty dialog: a dialog root holding only the fixed-size frame.
    const QString emptyPath = QDir::current().absoluteFilePath("EmptyFixedSize.qml");
    QFile empty(emptyPath);
    if (!empty.open(QIODevice::WriteOnly))
        return 1;
    empty.write("import com.orvane.ov 1.0\nimport \"qrc:/QT\"\nCDlg_Rename {\n    OVDialogFixedSize { title: \"Empty\" }\n}\n");
    empty.close();
    g_emptyUrl = QUrl::fromLocalFile(emptyPath).toString().toUtf8();
    g_anchor = new QQuickItem(g_window->contentItem());
    g_anchor->setSize(QSizeF(100, 50));
    waitFrame();
    return runBenchmarks(argc, argv);
}
