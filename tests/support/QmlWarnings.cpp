#include "QmlWarnings.h"

#include <QByteArray>
#include <QtGlobal>

namespace ovtest {

namespace {

QtMessageHandler g_previous = nullptr;
bool g_installed = false;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QByteArray category(context.category ? context.category : "");
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (category.startsWith("qml") || category.startsWith("js") || category.startsWith("qt.qml") ||
         category.startsWith("qt.quick") || category.startsWith("ov.ui") || text.contains("qrc:/") ||
         text.contains(".qml")))
        qmlWarnings() << text;
    if (g_previous)
        g_previous(type, context, text);
}

} // namespace

QStringList &qmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

void collectQmlWarnings()
{
    if (g_installed)
        return;
    g_installed = true;
    g_previous = qInstallMessageHandler(collect);
}

} // namespace ovtest
