#pragma once
// Where the program's own plugins are: the parts that bring large libraries
// (Quick 3D, the media framework) and are loaded only when first needed.
// They sit under one folder: the program's own in a build tree, its lib
// folder ("lib/orvanta") once installed, and, for the tree's tests and
// benchmarks, whose programs sit elsewhere, the tree the program was built
// in.
#include <QString>

// The first of those folders that holds `relative` (a file or folder under
// it, e.g. "plugins/libov_alertsound.so"), as an absolute path of
// `relative`; empty when none does.
QString programPluginPath(const QString &relative);
