#pragma once
// The QML warnings of a test process: every warning (or worse) of the QML
// engine, of Qt Quick, of the dialog kit, or naming a QML file is kept, and
// still passed on to the handler installed before. A test that drives QML
// clears the list before each test function and fails on what it holds
// after.
#include <QStringList>

namespace ovtest {

// Installs the collecting handler (once per process).
void collectQmlWarnings();
// The warnings kept so far; clear() it to start again.
QStringList &qmlWarnings();

} // namespace ovtest
