// The runner of the QML tests, with the trap for QML warnings on every test
// file's engine: a warning fails the test function that runs when it comes,
// and one that comes while none runs (as a file loads, say) fails the run.
#include "support/QmlWarnings.h"

#include <QQmlEngine>
#include <QtQuickTest>

#include <cstdio>

class QmlTestSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) { ovtest::trapQmlWarnings(engine); }
};

int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    QmlTestSetup setup;
    const int failed = quick_test_main_with_setup(argc, argv, "orvanta_qml", nullptr, &setup);
    const QStringList strays = ovtest::strayQmlWarnings();
    for (const QString &warning : strays)
        std::fprintf(stderr, "QML warning outside a test function: %s\n", qPrintable(warning));
    return failed ? failed : (strays.isEmpty() ? 0 : 1);
}

#include "quicktest_main.moc"
