// The start-up references of the same build: a process that shows a bare
// Qt Quick window ("window") or a Material-styled ApplicationWindow with one
// button ("material"), 1024 x 768, and writes "first frame" to standard error
// when its first frame is on screen. It runs until it is ended by a signal.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool material = argc > 1 && qstrcmp(argv[1], "material") == 0;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    if (material) {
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
