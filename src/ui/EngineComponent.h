#pragma once
// A QML file of the program compiled once for the application's engine and
// kept until that engine is replaced (tests make more than one).
// GUI thread only.
#include <QString>

class QQmlComponent;

// The component of `url` for `theAppEngine`, or null without an engine. A
// file that does not compile is logged once, under `what`.
QQmlComponent *engineComponent(const QString &url, const char *what);
