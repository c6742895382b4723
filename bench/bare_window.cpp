// The start-up references of the same build: a process that shows a bare
// Qt Quick window ("window"), a Material-styled ApplicationWindow with one
// button ("material"), or one with buttons at its corners and edges that fade
// out over 3 s after 5 s, as the program's controls do ("fade"); 1024 x 768.
// It writes "first frame" to standard error when its first frame is on
// screen, and runs until it is ended by a signal.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool fade = argc > 1 && qstrcmp(argv[1], "fade") == 0;
    const bool material = fade || (argc > 1 && qstrcmp(argv[1], "material") == 0);
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    if (fade) {
        engine.loadData(R"(import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    id: w
    visible: true; width: 1024; height: 768
    Material.accent: "#e48b14"; Material.primary: "#056487"
    property real controls: 1
    Timer { interval: 5000; running: true; onTriggered: fadeOut.start() }
    NumberAnimation { id: fadeOut; target: w; property: "controls"; to: 0; duration: 3000 }
    component Edge: Button {
        width: 72; height: 60
        visible: w.controls > 0.1
        opacity: w.controls * 0.8
    }
    Edge { anchors.left: parent.left; anchors.top: parent.top; text: "M" }
    Edge { anchors.right: parent.right; anchors.top: parent.top; text: "O" }
    Edge { anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter; text: "<<" }
    Edge { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: ">>" }
    Edge { anchors.left: parent.left; anchors.bottom: parent.bottom; text: "L" }
    Edge { anchors.right: parent.right; anchors.bottom: parent.bottom; text: "G" }
})");
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    } else if (material) {
        engine.loadData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                        "ApplicationWindow { visible: true; width: 1024; height: 768\n"
                        "    Material.accent: \"#e48b14\"; Material.primary: \"#056487\"\n"
                        "    Button { anchors.centerIn: parent; text: \"Button\" } }");
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    } else {
        window = new QQuickWindow;
        window->resize(1024, 768);
        window->show();
    }
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [] {
        static bool told = false;
        if (!told) {
            told = true;
            std::fputs("first frame\n", stderr);
            std::fflush(stderr);
        }
    });
    const int result = app.exec();
    if (!material)
        delete window;
    return result;
}
