#include "elevation/ShippedTerrain.h"

#include "core/file_utils.h"
#include "core/platform_utils.h"

#include "resources/BuiltInStamp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <set>
#include <vector>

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
// The stamp of the built-in tiles that the copies in the folder came from,
// on its first line; a folder without it, or with another one, holds copies
// from other built-in tiles (an earlier program's): this program's tiles
// replace them. The heights of a tile at the same place from the elevation
// server are replaced then too, once; the server's later tiles at other
// places are not touched. The lines after the stamp name the tiles that a
// renewal could not replace (a file that could not be written, a full disk):
// later starts replace those, and only those.
constexpr const char *kStampFile = "/.shipped-stamp";
// Taken by a program while it copies the tiles: the staging folder and the
// stamp's temporary are the same for every program that shares the folder.
constexpr const char *kLockFile = "/.shipped-lock";

void removeTree(const std::string &path) { QDir(QString::fromLocal8Bit(path)).removeRecursively(); }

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

// The files below `folder`, as "/<path>" relative to it.
std::set<std::string> filesBelow(const std::string &folder)
{
    std::set<std::string> names;
    const QString root = QString::fromLocal8Bit(folder);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.insert(it.next().mid(root.size()).toLocal8Bit().toStdString());
    return names;
}

// The stamp file's lines: the stamp, then the tiles a renewal left.
std::vector<std::string> readLines(const std::string &path)
{
    std::vector<std::string> lines;
    const QByteArray text = QByteArray::fromStdString(read_whole_file(path));
    for (const QByteArray &line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.push_back(line.trimmed().toStdString());
    }
    return lines;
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
// there one by one. A file already under `to` is replaced when its name
// (below the staged folder, as "/<path>", `below` the part of it so far) is
// in `replace`; otherwise it stays and the staged copy is left behind. Adds
// every folder whose entries changed to `changed`; returns how many files
// moved.
int moveStaged(const std::string &from, const std::string &to, const std::set<std::string> &replace,
               const std::string &below, std::set<std::string> &changed)
{
    int moved = 0;
    const QStringList names = QDir(QString::fromLocal8Bit(from)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const std::string leaf = (QLatin1Char('/') + name).toStdString();
        const std::string source = from + leaf, target = to + leaf;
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
                moved += moveStaged(source, target, replace, below + leaf, changed);
        } else if (moveUnlessThere(source, target, replace.count(below + leaf) != 0)) {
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
    // One program at a time: one that finds another at it waits for it,
    // and when that takes too long goes on with the tiles there.
    FileLock lock(folder + kLockFile);
    if (!lockBuiltInCopies(lock, folder, "tiles", "tiles"))
        return 0;
    const std::string staging = folder + kStaging;
    // Left by a copy cut short.
    removeTree(staging);
    ::unlink((folder + kStampFile + ".tmp").c_str());
    const std::vector<std::string> stamp = readLines(folder + kStampFile);
    const bool renewal = stamp.empty() || stamp.front() != kBuiltInTilesStamp;
    // The tiles to replace: all of them in a renewal, else those that one
    // before could not replace.
    std::set<std::string> replace;
    std::vector<std::string> staged;
    std::set<std::string> left;
    const QString root = QString::fromLatin1(kRoot);
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const std::string name = source.mid(root.size()).toStdString();
        if (renewal || std::find(stamp.begin() + 1, stamp.end(), name) != stamp.end())
            replace.insert(name);
        else if (::access((folder + name).c_str(), F_OK) == 0)
            continue;
        QFile in(source);
        const std::string target = staging + name;
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        if (in.isOpen() && write_to_file(target, bytes.constData(), size_t(bytes.size()))) {
            staged.push_back(target);
        } else {
            qCWarning(lcShippedTerrain) << "could not write" << target.c_str();
            ::unlink(target.c_str());
            if (replace.count(name))
                left.insert(name);
        }
    }
    int copied = 0;
    if (!staged.empty()) {
        // Everything staged reaches the disk before any of it takes its name.
        if (flushFilesToDisk(staged)) {
            std::set<std::string> changed;
            copied = moveStaged(staging, folder, replace, {}, changed);
            for (const std::string &path : changed)
                flushFolderToDisk(path);
            // A staged tile to replace that is still here did not take its
            // place; the others are copies of tiles that were there already.
            for (const std::string &name : filesBelow(staging)) {
                if (replace.count(name))
                    left.insert(name);
            }
        } else {
            qCWarning(lcShippedTerrain) << "could not flush the built-in tiles to disk in" << folder.c_str();
            for (const std::string &name : replace)
                left.insert(name);
        }
        // What is left needs no flush: should the removal not last, the
        // next start removes it again.
        removeTree(staging);
    }
    if (!replace.empty()) {
        // Written once the renewal is on disk, with the tiles it could not
        // replace: a later start redoes those alone. A renewal cut short
        // before this is made again whole.
        std::string text = std::string(kBuiltInTilesStamp) + "\n";
        for (const std::string &name : left)
            text += name + "\n";
        if (!write_file_atomically(folder + kStampFile, text.data(), text.size()))
            qCWarning(lcShippedTerrain) << "could not mark the built-in tiles in" << folder.c_str();
    }
    return copied;
}
