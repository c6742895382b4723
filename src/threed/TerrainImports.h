#pragma once
// The import folder of the 3D plugin ("com.orvane.ov.threed"), which the
// engine loads with the first 3D page.
#include <QString>

class QQmlEngine;

// The program's QML import folder that holds the plugin's module (see
// core/ProgramPlugins.h); empty when there is none.
QString terrainImportFolder();
// Adds that folder to `engine`'s import paths (once per engine).
void addTerrainImportPath(QQmlEngine *engine);
