#include "core/ProgramPlugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString programPluginPath(const QString &relative)
{
    const QString program = QCoreApplication::applicationDirPath();
    const QString folders[] = {
        program,
        program + QStringLiteral("/" ORVANTA_PLUGINS_INSTALLED_RELATIVE),
        QStringLiteral(ORVANTA_PLUGINS_BUILD_DIR),
    };
    for (const QString &folder : folders) {
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relative);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}
