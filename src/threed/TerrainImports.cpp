/*
 * Finds the 3D plugin's QML module through the program's plugin path and adds its root folder to
 * an engine's import paths.
 */
#include "threed/TerrainImports.h"

#include "core/ProgramPlugins.h"

#include <QQmlEngine>

QString terrainImportFolder()
{
    const QString inFolder = QStringLiteral("/com/orvane/ov/threed/qmldir");
    QString folder = programPluginPath(QStringLiteral("qml") + inFolder);
    // Chops the module's own path, leaving the import root above it.
    folder.chop(inFolder.size());
    return folder;
}

void addTerrainImportPath(QQmlEngine *engine)
{
    if (!engine)
        return;
    const QString folder = terrainImportFolder();
    if (folder.isEmpty()) {
        qWarning("The 3D plugin (com.orvane.ov.threed) is not installed: 3D pages cannot show");
        return;
    }
    if (!engine->importPathList().contains(folder))
        engine->addImportPath(folder);
}
