#include "elevation/ShippedTerrain.h"

#include "core/file_utils.h"

#include "resources/BuiltInStamp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>

#include <set>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
// The copy is put together here, inside the cache folder so that it moves
// into place by renames, and flushed to disk once as a whole before any of
// it takes its name: syncing each of some 450 files and its folder made a
// fresh profile's first start wait seconds on the disk. A crash leaves
// this folder behind with whatever it holds, never a part of a tile under
// the tile's name; the next start removes it and copies again.
constexpr const char *kStaging = "/.shipped-staging";
// The stamp of the built-in files that the copies in the folder came from,
// written once they are all in place. A folder without it, or with another
// one, holds copies from other built-in tiles (an earlier program's): this
// program's tiles replace them. The heights of a tile at the same place from
// the elevation server are replaced then too, once; the server's later tiles
// at other places are not touched.
constexpr const char *kStampFile = "/.shipped-stamp";

void removeTree(const std::string &path) { QDir(QString::fromLocal8Bit(path)).removeRecursively(); }

void syncFolder(const std::string &path)
{
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Writes the bytes into a new file, without flushing them to disk.
bool writeNewFile(const std::string &path, const QByteArray &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes.constData(), size_t(bytes.size()));
    return (::close(fd) == 0) && ok;
}

// Moves `from` to `to`, over what is there when `replace`, or else unless
// something is there already. True when moved.
bool moveUnlessThere(const std::string &from, const std::string &to, bool replace)
{
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename.
    return ::access(to.c_str(), F_OK) != 0 && ::rename(from.c_str(), to.c_str()) == 0;
}

int countFiles(const std::string &folder)
{
    int n = 0;
    QDirIterator it(QString::fromLocal8Bit(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Moves what the staged folder `from` holds to the same places under `to`:
// a folder missing there whole, in one rename, the files of one that is
// there one by one. A file already under `to` is replaced when `replace`;
// otherwise it stays and the staged copy is left behind. Adds every folder
// whose entries changed to `changed`; returns how many files moved.
int moveStaged(const std::string &from, const std::string &to, bool replace, std::set<std::string> &changed)
{
    int moved = 0;
    const QStringList names = QDir(QString::fromLocal8Bit(from)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const std::string source = from + "/" + name.toStdString(), target = to + "/" + name.toStdString();
        if (isDirectory(source)) {
            if (!isDirectory(target)) {
                const int files = countFiles(source);
                if (::access(target.c_str(), F_OK) != 0 && ::rename(source.c_str(), target.c_str()) == 0) {
                    changed.insert(to);
                    moved += files;
                    continue;
                }
            }
            if (isDirectory(target))
                moved += moveStaged(source, target, replace, changed);
        } else if (moveUnlessThere(source, target, replace)) {
            changed.insert(to);
            ++moved;
        }
    }
    return moved;
}
} // namespace

int installShippedTerrain(const std::string &folder)
{
    registerTiles();
    const std::string staging = folder + kStaging;
    removeTree(staging);
    const bool replace = read_first_line(folder + kStampFile) != kBuiltInFilesStamp;
    int staged = 0;
    bool allStaged = true;
    const QString root = QString::fromLatin1(kRoot);
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const std::string name = source.mid(root.size()).toStdString();
        if (!replace && ::access((folder + name).c_str(), F_OK) == 0)
            continue;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            allStaged = false;
            continue;
        }
        const std::string target = staging + name;
        createPath(dirname(target));
        if (writeNewFile(target, in.readAll())) {
            ++staged;
        } else {
            qCWarning(lcShippedTerrain) << "could not write" << target.c_str();
            ::unlink(target.c_str());
            allStaged = false;
        }
    }
    if (staged == 0) {
        removeTree(staging);
        return 0;
    }
    // Everything staged reaches the disk before any of it takes its name.
    const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced) {
        qCWarning(lcShippedTerrain) << "could not flush the built-in tiles to disk in" << folder.c_str();
        removeTree(staging);
        return 0;
    }
    std::set<std::string> changed;
    const int copied = moveStaged(staging, folder, replace, changed);
    for (const std::string &path : changed)
        syncFolder(path);
    // What is left (copies of files that were there already) needs no
    // flush: should the removal not last, the next start removes it again.
    removeTree(staging);
    if (replace && allStaged && copied == staged) {
        // Once every tile is in place: a renewal cut short, or one that
        // could not write a tile, is made again.
        writeNewFile(folder + kStampFile, QByteArray(kBuiltInFilesStamp));
        syncFolder(folder);
    }
    return copied;
}
