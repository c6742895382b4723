#include "DialogHost.h"

#include "core/GraphicsResolution.h"
#include "core/platform_utils.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace ovtest {

namespace {

QQmlApplicationEngine *hostEngine = nullptr;

// The engine, its window and every dialog still in it go when the
// application does, while the platform they were made on is still there.
void destroyHostEngine()
{
    keepGraphicsDriversLoaded();
    auto *window = qobject_cast<QQuickWindow *>(hostEngine->rootObjects().value(0));
    if (window && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        // Qt 6.4's software renderer frees an image's texture only at a frame
        // after the image went, never when it shuts down. So the dialogs
        // still there (closed last, or still closing) are deleted, the image
        // cache lets go of what no item shows any more, and one last frame
        // frees their textures.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QQuickItem *layer = DialogHost::instance().dialogLayer())
            qDeleteAll(layer->childItems());
        window->releaseResources();
        window->grabWindow();
    }
    if (theAppEngine == hostEngine)
        theAppEngine = nullptr;
    delete hostEngine;
    hostEngine = nullptr;
}

} // namespace

DialogHost &DialogHost::instance()
{
    static DialogHost host;
    return host;
}

DialogHost::DialogHost()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    auto *engine = new QQmlApplicationEngine();
    hostEngine = engine;
    theAppEngine = engine;
    engine->loadData(R"(import QtQuick
Window {
    width: 1024
    height: 700
    visible: true
    color: "#d0e4f0"
    // The main window's theme: 0 Light, 1 Dark, 2 System.
    property int material_theme: 2
    FocusScope {
        objectName: "dlgParent"
        anchors.fill: parent
        z: 10
    }
})");
    m_window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
    Q_ASSERT(m_window);
    // Added after the window, so after Qt Quick's own clean-up, it runs
    // before it: the scene graph is still there for a last frame.
    qAddPostRoutine(destroyHostEngine);
}

QQuickItem *DialogHost::dialogLayer() const
{
    for (QQuickItem *child : content()->childItems())
        if (child->objectName() == QLatin1String("dlgParent"))
            return child;
    return nullptr;
}

void DialogHost::adopt(QQuickItem *item) const
{
    item->setParentItem(content());
    item->setSize(QSizeF(100, 50));
}

} // namespace ovtest
