#include "core/ProgramPlugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// `path` with links resolved where it exists, else only cleaned.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

QStringList programPluginFolders(const QString &programDir, const QString &installedRelative,
                                 const QString &buildDir)
{
    QStringList folders{programDir, QDir::cleanPath(programDir + QLatin1Char('/') + installedRelative)};
    // The build tree only for a program that runs from inside it: compared
    // by whole folder names, so that "build-test2" is not inside "build-test".
    const QString program = resolved(programDir);
    const QString tree = resolved(buildDir);
    if (!tree.isEmpty() && (program == tree || program.startsWith(tree + QLatin1Char('/'))))
        folders << tree;
    return folders;
}

QString programPluginPath(const QString &relative)
{
    const QStringList folders = programPluginFolders(QCoreApplication::applicationDirPath(),
                                                     QStringLiteral(ORVANTA_PLUGINS_INSTALLED_RELATIVE),
                                                     QStringLiteral(ORVANTA_PLUGINS_BUILD_DIR));
    for (const QString &folder : folders) {
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relative);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}
