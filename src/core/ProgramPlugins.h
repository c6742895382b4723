#pragma once
// Where the program's own plugins are: the parts that bring large libraries
// (Quick 3D, the media framework) and are loaded only when first needed.
// They sit under one folder: the program's own in a build tree, its lib
// folder ("lib/orvanta") once installed, and, for the tree's tests and
// benchmarks, whose programs sit elsewhere in the tree, the tree the program
// was built in. A program outside that tree (installed, or the tree moved)
// never looks there: it would load whatever code a later folder of that name
// held.
#include <QString>
#include <QStringList>

// The first of those folders that holds `relative` (a file or folder under
// it, e.g. "plugins/libov_alertsound.so"), as an absolute path of
// `relative`; empty when none does.
QString programPluginPath(const QString &relative);

// The folders looked in, in order, for a program in `programDir` built in
// `buildDir`, whose installed plugins are `installedRelative` from it.
QStringList programPluginFolders(const QString &programDir, const QString &installedRelative,
                                 const QString &buildDir);
