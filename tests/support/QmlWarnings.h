#pragma once
// The trap that makes every QML warning fail a test. Once installed, a
// warning or worse of the QML engine, of QML's console (console.warn,
// console.error), of Qt Quick or of the dialog kit, or one whose text names
// QML or a resource file, fails the test function that runs when it comes,
// at once and with the warning's text and place; the warning is still passed
// on to the handler installed before, so the log shows it too. One from
// another thread fails the test function that runs when the test's thread
// takes it up.
//
// Install it from initTestCase(): Qt Test puts its own message handler in
// place when the test run starts and passes nothing on while it logs, so a
// handler installed earlier (in main() or in the test object's constructor)
// never sees a message. For the same reason the quick test runner traps
// what each test file's engine reports itself (errors in bindings and
// scripts, warnings about items), not console messages.
//
// A warning that comes while no test function runs (as a test file of the
// quick test runner loads, say) is kept: strayQmlWarnings() hands those out.
#include <QRegularExpression>
#include <QStringList>

class QQmlEngine;

namespace ovtest {

// Installs the trap on the process's messages (once per process; later
// calls do nothing).
void trapQmlWarnings();
// Traps the warnings that `engine` reports itself: for a runner whose own
// message handler keeps messages from ours (the quick test runner).
void trapQmlWarnings(QQmlEngine *engine);
// Lets the warnings that match `pattern` pass until the running test
// function (or its data row) ends: only for a test that provokes them on
// purpose (QTest::ignoreMessage() then checks that they come).
void allowQmlWarnings(const QRegularExpression &pattern);
// The warnings trapped while no test function ran.
QStringList strayQmlWarnings();

} // namespace ovtest
