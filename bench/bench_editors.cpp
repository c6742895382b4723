// The property editors: from the opening call (COVDialog::ShowDialog) to the
// first frame, with the component cache warm, for the mark and the route
// editor beside an empty fixed-size dialog timed the same way in the same
// window; and the multi-edit's OK that renames 2,000 of 20,000 marks from a
// "#" template beside one GetNameFromTemplate pass over the 20,000 names.
// Run under a real X server (xvfb-run) for the software renderer's figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/MultiEdit.h"
#include "overlays/MarkManager.h"
#include "ui/Dialog.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;
QByteArray g_emptyUrl;
COverlayMark *g_mark = nullptr;
COverlayRoute *g_route = nullptr;

void waitFrame() { waitNextFrame(g_window); }

void dispose(QObject *object)
{
    delete object;
    QCoreApplication::processEvents();
}

COVDialog *openEmpty()
{
    return COVDialog::ShowDialogFrom<CDlg_Rename>(g_emptyUrl.constData(), g_anchor, QPointF(), [](CDlg_Rename *) {});
}
COVDialog *openMark() { return CDlg_edit_mark::open(g_mark, g_anchor, false, {}); }
COVDialog *openRoute() { return CDlg_edit_route::open(g_route, g_anchor, false, {}); }

template <COVDialog *(*Open)()>
void BM_ShowDialogWarm(benchmark::State &state)
{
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
BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openMark)->Name("ShowDialogWarm/MarkEditor")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ShowDialogWarm, openRoute)->Name("ShowDialogWarm/RouteEditor")->Unit(benchmark::kMillisecond);

constexpr int kMarks = 20000;
constexpr int kSelected = 2000;

void fillMarks()
{
    if (int(g_mark_manager.marks.size()) >= kMarks)
        return;
    for (int i = int(g_mark_manager.marks.size()); i < kMarks; ++i) {
        auto *mark = new COverlayMark;
        mark->name = "P" + std::to_string(i);
        mark->lat = 45 + i * 1e-5;
        mark->lon = 13;
        g_mark_manager.marks.push_back(mark);
    }
}

// The reference: one numbering pass over every mark's name.
void BM_NameFromTemplateOnePass(benchmark::State &state)
{
    fillMarks();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetNameFromTemplate("P#", g_mark_manager.marks, 0));
}
BENCHMARK(BM_NameFromTemplateOnePass)->Unit(benchmark::kMillisecond);

// OK of a multi-edit whose name is "W#": every tenth mark renamed.
void BM_MultiEditRename(benchmark::State &state)
{
    fillMarks();
    std::vector<COverlayMark *> selected;
    for (int i = 0; i < kMarks && int(selected.size()) < kSelected; i += kMarks / kSelected)
        selected.push_back(g_mark_manager.marks[size_t(i)]);
    COverlayMark combined;
    combined.name = "W#";
    combined.category = "-";
    combined.link = "-";
    combined.visible = combined.locked = combined.do_not_sync = 1;
    combined.color = GraphicsColor(0, 0, 0, 0);
    combined.icon.clear();
    combined.anchor_radius = combined.proximity_radius = -1;
    for (auto _ : state)
        applyMultiEdit(combined, selected);
    if (selected.back()->name != "W2000")
        state.SkipWithError("the names are not W1 to W2000");
}
BENCHMARK(BM_MultiEditRename)->Unit(benchmark::kMillisecond);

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
    const QString emptyPath = QDir::current().absoluteFilePath("EmptyFixedSize.qml");
    QFile empty(emptyPath);
    if (!empty.open(QIODevice::WriteOnly))
        return 1;
    empty.write("import com.orvane.ov 1.0\nimport \"qrc:/QT\"\nCDlg_Rename {\n    OVDialogFixedSize { title: \"Empty\" }\n}\n");
    empty.close();
    g_emptyUrl = QUrl::fromLocalFile(emptyPath).toString().toUtf8();
    g_anchor = new QQuickItem(g_window->contentItem());
    g_anchor->setSize(QSizeF(100, 50));
    g_mark = new COverlayMark;
    g_mark->name = "Harbour";
    g_mark->lat = 45.08;
    g_mark->lon = 13.63;
    g_mark->proximity_radius = 200;
    g_mark_manager.marks.push_back(g_mark);
    g_route = new COverlayRoute;
    g_route->name = "Coast";
    for (int i = 0; i < 5; ++i) {
        COverlayMark::creating_route = true;
        auto *w = new COverlayMark;
        COverlayMark::creating_route = false;
        w->lat = 45.1 + 0.02 * i;
        w->lon = 13.6 + 0.01 * (i % 2);
        g_route->addWaypoint(w);
    }
    g_mark_manager.routes.push_back(g_route);
    waitFrame();
    return runBenchmarks(argc, argv);
}
