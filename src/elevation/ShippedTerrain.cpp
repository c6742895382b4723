#include "elevation/ShippedTerrain.h"

#include "core/file_utils.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcShippedTerrain, "ov.elevation.shipped")

// The tiles are a resource of their own (resources/CMakeLists.txt) that a
// static link keeps only when something names it.
static void registerTiles()
{
    Q_INIT_RESOURCE(ov_elev);
}

namespace {
constexpr const char *kRoot = ":/elev";
} // namespace

int installShippedTerrain(const std::string &folder)
{
    registerTiles();
    int copied = 0;
    const QString root = QString::fromLatin1(kRoot);
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const std::string target = folder + source.mid(root.size()).toStdString();
        if (::access(target.c_str(), F_OK) == 0)
            continue;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = in.readAll();
        createPath(dirname(target));
        if (write_file_atomically(target, bytes.constData(), size_t(bytes.size())))
            ++copied;
        else
            qCWarning(lcShippedTerrain) << "could not write" << target.c_str();
    }
    return copied;
}
