#pragma once
// Helpers shared by the tests: a private application data folder per test
// process, the paths of the source tree, the shared test data and the
// program binary, and the process groups of the programs a test runs beside
// it.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

class QProcess;
class QProcessEnvironment;

namespace ovtest {

// How long a test waits for what it expects before it counts as hung. Every
// wait ends as soon as its state holds; this only has to lie far beyond what
// a slow, loaded machine takes (the sanitised tests beside other work run
// many times slower than alone).
constexpr int kHangMs = 600000;

// Points HOME, XDG_* and TEMP at a fresh temporary folder, so that every
// folder function of the program lands there. Call before anything asks for
// a folder (ideally first thing in main or initTestCase).
QString isolateUserFolders();

// Returns once every event posted before the call has been handled: a
// marker posted behind them has run, and objects given to deleteLater() on
// the way are gone. A test that checks that an input changed nothing first
// sees the input arrive, then drains, then looks.
bool drainPostedEvents();

QString sourceDir();
QString sharedDir();
QString programBinary();
// The system's Python (scripts/packages.txt installs it and the modules the
// test scripts use), else the first python3 on the PATH. A version manager's
// python3 on the PATH is a shell script that costs seconds a start on a busy
// machine, and tests start Python many times.
QString python();

// Makes `process` start its program as the leader of a process group of its
// own, killed by the kernel should this test process die first. What the
// program starts in turn (a shell and its commands behind a peer's address)
// stays in that group, so that endProcessGroup ends all of it. Call before
// start().
void inOwnProcessGroup(QProcess &process);
// Kills the whole process group of a program started in its own group, and
// waits for the program.
void endProcessGroup(QProcess &process);
// The process group a program was started in by inOwnProcessGroup, 0 before
// it started.
qint64 processGroupOf(const QProcess &process);

// Sets the C library's locale for every category, as a Qt application does
// from LANG at its start: `name` is "C", "C.UTF-8" or one of the locales the
// tests compile ("de_DE.UTF-8", whose decimal mark is ',', and
// "tr_TR.UTF-8", under which toupper('i') is 'i'). False when it cannot be
// set. The locale is the process's: set it only while no other thread runs.
bool setLocale(const char *name);
// LANG, LC_ALL and LOCPATH for a program started under `name`.
void putLocale(QProcessEnvironment &environment, const char *name);

// The independent reader and writer of the program's files
// (tests/core/ovformats.py) run with `arguments`: its answer, empty (and its
// complaint in the log) when it failed.
QJsonObject runFormats(const QStringList &arguments);
// An overlay file's records ("marks", "routes" or "tracks") by that reader.
QJsonObject readOverlays(const QString &kind, const QString &path);

// A GPX document of one waypoint, `name` at `lat`, `lon`.
QByteArray gpxWithMark(const QByteArray &name, double lat, double lon);

// A read-only stream that gives `bytes` and then fails every read with EIO,
// as a failing memory card or a network home that went away does. After 100
// failed reads it reports the end instead, so that a reader that does not
// stop at the error still ends; `failedReads`, when given, counts them.
FILE *failingStream(const QByteArray &bytes, int *failedReads = nullptr);
// The processes of a group that still run (ended ones waiting to be reaped
// do not count).
QList<qint64> livingInProcessGroup(qint64 group);

} // namespace ovtest
