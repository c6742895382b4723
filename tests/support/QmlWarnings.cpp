#include "QmlWarnings.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQmlError>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

namespace ovtest {

namespace {

struct Allowance
{
    QByteArray function;
    QByteArray row;
    QRegularExpression pattern;
};

QMutex g_mutex;
std::atomic<QtMessageHandler> g_previous = nullptr; // read on any thread
bool g_installed = false;
QStringList g_strays;
std::vector<Allowance> g_allowed; // touched on the test's thread only

QByteArray currentRow()
{
    const char *tag = QTest::currentDataTag();
    return tag ? QByteArray(tag) : QByteArray();
}

bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QByteArray category(context.category ? context.category : "");
    for (const char *prefix : {"qml", "js", "qt.qml", "qt.quick", "ov.ui"})
        if (category.startsWith(prefix))
            return true;
    // The engine's own messages ("QQmlComponent: ...", "QML Item: ...", and
    // those of a component made from text with no file), and any message
    // that names a QML or resource file.
    return text.contains(QLatin1String("qml"), Qt::CaseInsensitive) || text.contains(QLatin1String("qrc:")) ||
           text.startsWith(QLatin1String("<Unknown File>"));
}

// Fails the running test function with `text`; on another thread, passes it
// to the test's thread first. With no test function running, keeps it.
void report(const QString &text, const QByteArray &file, int line)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [text, file, line] { report(text, file, line); }, Qt::QueuedConnection);
        return;
    }
    const char *function = QTest::currentTestFunction();
    if (!function) {
        QMutexLocker lock(&g_mutex);
        g_strays << text;
        return;
    }
    const QByteArray row = currentRow();
    std::erase_if(g_allowed, [&](const Allowance &a) { return a.function != function || a.row != row; });
    for (const Allowance &a : g_allowed)
        if (a.pattern.match(text).hasMatch())
            return;
    QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + text), file.isEmpty() ? "" : file.constData(),
                 line);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The log shows the warning before the failure it causes.
    if (QtMessageHandler previous = g_previous.load())
        previous(type, context, text);
    if (isQmlWarning(type, context, text))
        report(text, QByteArray(context.file), context.line);
}

} // namespace

void trapQmlWarnings()
{
    QMutexLocker lock(&g_mutex);
    if (g_installed)
        return;
    g_installed = true;
    // A message of another thread that comes between the two steps is
    // trapped but not logged.
    g_previous = qInstallMessageHandler(handler);
}

void trapQmlWarnings(QQmlEngine *engine)
{
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            if (error.messageType() != QtDebugMsg && error.messageType() != QtInfoMsg)
                report(error.toString(), error.url().toString().toUtf8(), error.line());
    });
}

void allowQmlWarnings(const QRegularExpression &pattern)
{
    const char *function = QTest::currentTestFunction();
    if (function)
        g_allowed.push_back({function, currentRow(), pattern});
}

QStringList strayQmlWarnings()
{
    QMutexLocker lock(&g_mutex);
    return g_strays;
}

} // namespace ovtest
