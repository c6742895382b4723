// The tree list and the popup menu through their real QML in a window:
// first show of a flat list of 2,000 and 20,000 rows, one PageDown step, and
// the resident memory each row adds once the list is shown; the same rows in a plain ListView over
// the same model for comparison; and opening a 200-entry three-level menu, its top
// level and down to its third level.
// Run under a real X server (xvfb-run) for the software renderer's figures.
#include "BenchMain.h"
#include "QuickBench.h"

#include "core/ActionSheetMenu.h"
#include "core/GraphicsResolution.h"
#include "ui/Dialog.h"
#include "ui/OVPopupMenu.h"
#include "ui/TreeModel.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

namespace {

QQmlApplicationEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;
QQuickItem *g_anchor = nullptr;
int g_data = 0;

const char *kTreeHost = R"(import QtQuick
import com.orvane.ov 1.0
import "qrc:/QT"
Item {
    width: 600; height: 500
    CTreeModel { id: treemodel; objectName: "treemodel" }
    CustomTreeView { objectName: "view"; anchors.fill: parent; model: treemodel }
})";

const char *kListHost = R"(import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0
Item {
    width: 600; height: 500
    CTreeModel { id: treemodel; objectName: "treemodel" }
    ListView {
        objectName: "view"
        anchors.fill: parent
        clip: true
        model: treemodel
        delegate: Item {
            required property string text
            width: ListView.view.width
            height: 6 + label.paintedHeight + treemodel.extraPadding
            Text { id: label; x: 38; anchors.verticalCenter: parent.verticalCenter; text: parent.text; font.pixelSize: 15 }
        }
    }
})";

void waitFrame() { waitNextFrame(g_window); }

// Resident memory in bytes.
double residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

struct Host
{
    QQuickItem *root = nullptr;
    CTreeModel *model = nullptr;
    QQuickItem *view = nullptr;
};

void fill(Host &h, int rows)
{
    h.model->beginResetModel();
    for (int i = 0; i < rows; ++i)
        h.model->root.addChild("Row " + std::to_string(i))->data = &g_data;
    h.model->endResetModel();
}

Host makeHost(const char *qml, int rows)
{
    QQmlComponent component(g_engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench/host.qml")));
    Host h;
    h.root = qobject_cast<QQuickItem *>(component.create());
    if (!h.root)
        qFatal("%s", qPrintable(component.errorString()));
    h.model = h.root->findChild<CTreeModel *>("treemodel");
    h.view = h.root->findChild<QQuickItem *>("view");
    fill(h, rows);
    h.root->setParentItem(g_window->contentItem());
    return h;
}

void dispose(Host &h)
{
    delete h.root;
    h = Host();
    QCoreApplication::processEvents();
}

void firstShow(benchmark::State &state, const char *qml)
{
    const int rows = int(state.range(0));
    // Compiled, styled and drawn once before: the figures are those of a
    // list opened again in a running program.
    Host warm = makeHost(qml, rows);
    waitFrame();
    dispose(warm);
    for (auto _ : state) {
        Host h = makeHost(qml, rows);
        waitFrame();
        state.PauseTiming();
        dispose(h);
        state.ResumeTiming();
    }
}

void BM_TreeViewFirstShow(benchmark::State &state) { firstShow(state, kTreeHost); }
BENCHMARK(BM_TreeViewFirstShow)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ListViewFirstShow(benchmark::State &state) { firstShow(state, kListHost); }
BENCHMARK(BM_ListViewFirstShow)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Freed objects collected and freed memory handed back, so that resident
// memory counts only what is alive.
double settledResidentBytes()
{
    for (int i = 0; i < 3; ++i) {
        g_engine->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        waitFrame();
    }
    malloc_trim(0);
    return residentBytes();
}

// Resident memory of the shown list with its rows less that of the same list
// shown empty, per row. The model's own nodes count in both views alike.
void memoryPerRow(benchmark::State &state, const char *qml)
{
    const int rows = int(state.range(0));
    double perRow = 0;
    // The first list shown compiles and styles the rows: not a row's cost.
    Host warm = makeHost(qml, rows);
    waitFrame();
    dispose(warm);
    for (auto _ : state) {
        Host h = makeHost(qml, 0);
        waitFrame();
        const double empty = settledResidentBytes();
        fill(h, rows);
        waitFrame();
        perRow = (settledResidentBytes() - empty) / rows;
        dispose(h);
    }
    state.counters["bytes_per_row"] = perRow;
}

void BM_TreeViewMemory(benchmark::State &state) { memoryPerRow(state, kTreeHost); }
BENCHMARK(BM_TreeViewMemory)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ListViewMemory(benchmark::State &state) { memoryPerRow(state, kListHost); }
BENCHMARK(BM_ListViewMemory)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One PageDown step to the next frame; back to the top at the end.
void pageDown(benchmark::State &state, const char *qml, bool byKey)
{
    Host h = makeHost(qml, 20000);
    waitFrame();
    h.view->forceActiveFocus();
    const double step = h.view->height() - 40;
    for (auto _ : state) {
        if (byKey) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(g_window, &press);
            QCoreApplication::sendEvent(g_window, &release);
        } else {
            h.view->setProperty("contentY", h.view->property("contentY").toDouble() + step);
        }
        waitFrame();
        if (h.view->property("atYEnd").toBool()) {
            state.PauseTiming();
            h.view->setProperty("contentY", 0);
            waitFrame();
            state.ResumeTiming();
        }
    }
    dispose(h);
}

void BM_TreeViewPageDown(benchmark::State &state) { pageDown(state, kTreeHost, true); }
BENCHMARK(BM_TreeViewPageDown)->Unit(benchmark::kMillisecond);

void BM_ListViewPageDown(benchmark::State &state) { pageDown(state, kListHost, false); }
BENCHMARK(BM_ListViewPageDown)->Unit(benchmark::kMillisecond);

// 200 entries: 4 top menus of 5 submenus of 10 entries.
CActionSheetMenu *bigMenu()
{
    auto *menu = new CMenuTree("Benchmark");
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 10; ++c)
                menu->Add("Menu " + std::to_string(a) + ":Sub " + std::to_string(b) + ":Entry " + std::to_string(c),
                          [] {});
    return menu;
}

void closeOpenMenu()
{
    auto *popup = g_window->contentItem()->findChild<COVPopupMenu *>();
    if (QObject *menu = popup ? popup->findChild<QObject *>("popupMenu") : nullptr) {
        QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 2000);
        QMetaObject::invokeMethod(menu, "close");
    }
    QTest::qWaitFor([] { return !g_window->contentItem()->findChild<COVPopupMenu *>(); }, 2000);
}

// From ShowMenu to the first frame that shows the menu, the popup's file
// compiled before.
void BM_MenuOpen200(benchmark::State &state)
{
    bigMenu()->ShowMenu(g_anchor);
    waitFrame();
    closeOpenMenu();
    for (auto _ : state) {
        bigMenu()->ShowMenu(g_anchor);
        waitFrame();
        state.PauseTiming();
        closeOpenMenu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuOpen200)->Unit(benchmark::kMillisecond);

// The entry labelled `text` among those the open popup made.
QQuickItem *menuEntry(const QString &text)
{
    auto *popup = g_window->contentItem()->findChild<COVPopupMenu *>();
    if (!popup)
        return nullptr;
    for (QQuickItem *item : popup->findChildren<QQuickItem *>())
        if (item->property("text").toString() == text && item->inherits("QQuickMenuItem"))
            return item;
    return nullptr;
}

// The entry labelled `text` once the (sub)menu holding it is open and the
// entry has its size; null when that does not happen.
QQuickItem *shownEntry(const QString &text)
{
    QQuickItem *item = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        item = menuEntry(text);
        QObject *menu = item ? item->property("menu").value<QObject *>() : nullptr;
        return menu && item->isVisible() && item->width() > 0 && menu->property("opened").toBool();
    }, 5000);
    return shown ? item : nullptr;
}

// A click on the entry labelled `text` once it shows, through the window
// system's path as QTest::mouseClick takes it (whose own processEvents() call
// takes this QGuiApplication for a QApplication).
bool clickWhenShown(const QString &text)
{
    QQuickItem *item = shownEntry(text);
    if (!item)
        return false;
    static int timestamp = 0;
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = g_window->mapToGlobal(at);
    qt_handleMouseEvent(g_window, at, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, {}, timestamp += 500);
    qt_handleMouseEvent(g_window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {},
                        timestamp += 500);
    qt_handleMouseEvent(g_window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {},
                        timestamp += 500);
    QCoreApplication::processEvents();
    return true;
}

// From ShowMenu through a click on a top menu and one on its submenu to the
// first frame that shows the third level's entries: the submenus fill
// themselves as they open, so this is the time a user waits for a deep
// entry.
void BM_MenuOpen200ThirdLevel(benchmark::State &state)
{
    const auto openThird = [] {
        bigMenu()->ShowMenu(g_anchor);
        if (!clickWhenShown("Menu 2") || !clickWhenShown("Sub 3") || !shownEntry("Entry 9"))
            return false;
        waitFrame();
        return true;
    };
    if (!openThird()) {
        state.SkipWithError("the third level did not open");
        return;
    }
    closeOpenMenu();
    for (auto _ : state) {
        if (!openThird()) {
            state.SkipWithError("the third level did not open");
            break;
        }
        state.PauseTiming();
        closeOpenMenu();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MenuOpen200ThirdLevel)->Unit(benchmark::kMillisecond);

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
    installDialogPresenters();
    g_anchor = new QQuickItem(g_window->contentItem());
    g_anchor->setSize(QSizeF(100, 50));
    waitFrame();
    const int result = runBenchmarks(argc, argv);
    delete g_engine;
    return result;
}
