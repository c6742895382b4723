#pragma once
// Helpers shared by the tests: a private application data folder per test
// process, the paths of the source tree, the shared test data and the
// program binary.
#include <QString>
#include <QTemporaryDir>

namespace ovtest {

// Points HOME, XDG_* and TEMP at a fresh temporary folder, so that every
// folder function of the program lands there. Call before anything asks for
// a folder (ideally first thing in main or initTestCase).
QString isolateUserFolders();

QString sourceDir();
QString sharedDir();
QString programBinary();

} // namespace ovtest
