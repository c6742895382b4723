// The precompiled header of the test programs: the areas' one and what
// nearly every test includes besides (tests/CMakeLists.txt).
#pragma once

#include "areas.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
