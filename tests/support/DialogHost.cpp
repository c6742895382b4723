#include "DialogHost.h"

#include "core/GraphicsResolution.h"

#include <QQmlApplicationEngine>
#include <QtGlobal>

namespace ovtest {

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
    theAppEngine = engine;
    engine->loadData(R"(import QtQuick
Window {
    width: 1024
    height: 700
    visible: true
    color: "#d0e4f0"
    FocusScope {
        objectName: "dlgParent"
        anchors.fill: parent
        z: 10
    }
})");
    m_window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
    Q_ASSERT(m_window);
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
