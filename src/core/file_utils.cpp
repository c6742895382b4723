/*
 * POSIX implementations of the file helpers declared in the header, mostly thin wrappers over
 * stat, open, stdio and directory streams whose handles are closed by unique_ptr deleters or
 * explicit close calls on every path. Writes that must not be lost end with closeWritten or a
 * checked close, and all copies go through copyDescriptor. Safe replacement always follows one
 * order: write under another name, fsync the data, then commit_temporary_file renames it over the
 * target and flushes the folder entry. Folder helpers read directory streams and skip "." and
 * "..", and the listing ones also skip hidden names.
 */
#include "core/file_utils.h"

#include "core/Attributes.h"
#include "core/FolderWatch.h"
#include "core/c_locale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDateTime>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace {

struct FileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DirCloser
{
    void operator()(DIR *d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Closes a stream that was written to and tells whether everything reached
// the file (a full disk often shows only when the buffer is flushed).
bool closeWritten(FilePtr &f)
{
    // ferror must be read before fclose, because the stream cannot be queried afterwards;
    // release() hands the stream to fclose so the deleter does not close it a second time.
    const bool ok = !std::ferror(f.get());
    return std::fclose(f.release()) == 0 && ok;
}

// Copies the rest of `in` to `out`: in-kernel for a regular file where the
// file systems allow it, else through a 1 MiB buffer.
bool copyDescriptor(int in, int out)
{
    struct stat st;
    // Only a regular file with a known non-zero size tries the in-kernel copy; pipes, devices and
    // empty-looking files go straight to the buffered loop.
    bool kernel = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    off_t copied = 0;
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    while (kernel) {
        // As much as the kernel takes in one call; it copies in its own chunks.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(SSIZE_MAX) & ~size_t(0xFFFFFF), 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        // A zero before anything was copied is not taken as the end: such files (sizes reported
        // but no data through this call) fall back to read().
        if (n == 0 && copied > 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        // Both calls use the descriptors' own offsets, so the read loop goes on exactly where a
        // partial kernel copy stopped.
        kernel = false; // not supported here, or a file whose size the kernel does not know
    }
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), 1 << 20);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // A zero-length read is the end of the input; the output is not closed or flushed here,
        // the caller does that.
        if (!writeAll(out, buffer.get(), size_t(n)))
            return false;
    }
}

// The folder that holds a path on this file system: only '/' separates
// folders here (a ':' in a name such as "Track 14:05.gpx" is part of it).
std::string folderOf(const std::string &path)
{
    // For example "a/b/c" gives "a/b", "/x" gives "/", and "x" gives ".".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// True for ".", ".." and every hidden name, so the listing helpers drop all three.
bool isDotName(const char *name) { return name[0] == '.'; }
bool isSelfOrParent(const char *name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

} // namespace

// ---- Reading ------------------------------------------------------------------

bool read_line_noncomment(FILE *f, std::string &line)
{
    while (read_line(f, line)) {
        // For example "   # note" and "  " are skipped, while "  abc" is returned as read, leading
        // spaces included.
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#')
            return true;
    }
    return false;
}

std::string read_whole_file(const std::string &path)
{
    FilePtr f(std::fopen(path.c_str(), "r"));
    std::string text;
    if (!f)
        return text;
    struct stat st;
    // The size only pre-sizes the string; the loop still reads to the end, so a file that grows or
    // reports 0 is read whole.
    if (::fstat(fileno(f.get()), &st) == 0 && st.st_size > 0)
        text.reserve(size_t(st.st_size));
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        text.append(buf, n);
    // On a read error the partly read text is dropped, so an empty result never mixes with a
    // truncated one.
    if (std::ferror(f.get()))
        return {};
    return text;
}

bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes)
{
    constexpr long kMaxSize = 100000000;
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return false;
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(f.get());
    // ftell gives -1 on failure; the size check runs before the vector is made, so a huge file
    // allocates nothing.
    if (size < 0 || size > kMaxSize || std::fseek(f.get(), 0, SEEK_SET) != 0)
        return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!data.empty() && std::fread(data.data(), 1, data.size(), f.get()) != data.size())
        return false;
    // The result is swapped in only after the full read, which keeps `bytes` unchanged on every
    // failure path.
    bytes.swap(data);
    return true;
}

std::string read_first_line(const std::string &path)
{
    FilePtr f(std::fopen(path.c_str(), "r"));
    std::string line;
    if (!f || !read_line_noncomment(f.get(), line))
        return {};
    return line;
}

uint32_t first4BytesOfFile(const std::string &path)
{
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return 0xFFFFFFFFu;
    // Missing bytes stay 0xFF: a two-byte file 01 02 gives 0xFFFF0201, a full one 01 02 03 04
    // gives 0x04030201.
    uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    (void)!std::fread(b, 1, 4, f.get());
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// ---- Writing, copying, moving -------------------------------------------------

bool write_to_file(const std::string &path, const std::string &text)
{
    // The folder result is ignored; a failure to create it shows up as fopen failing.
    createPath(folderOf(path));
    FilePtr f(std::fopen(path.c_str(), "w"));
    if (!f)
        return false;
    const size_t len = std::strlen(text.c_str());
    const bool written = std::fwrite(text.c_str(), 1, len, f.get()) == len;
    // Both results count: fwrite may buffer everything and the error (such as a full disk) appear
    // only when closeWritten flushes.
    return closeWritten(f) && written;
}

bool write_to_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    return write_to_file(path, bytes.data(), bytes.size());
}

bool write_to_file(const std::string &path, const void *data, size_t size)
{
    createPath(folderOf(path));
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    // A zero size skips fwrite, whose item count would be 0 and read as a failure; the data
    // pointer may then be null.
    const bool written = size == 0 || std::fwrite(data, size, 1, f.get()) == 1;
    return closeWritten(f) && written;
}

bool replace_file_text(const std::string &path, const std::string &text)
{
    createPath(folderOf(path));
    return write_file_atomically(path, text.data(), text.size());
}

bool touchFile(const std::string &path)
{
    // Mode "a" creates a missing file but never truncates an existing one.
    FilePtr f(std::fopen(path.c_str(), "a"));
    return bool(f);
}

bool CopyFile(const std::string &from, const std::string &to)
{
    // Opening the target truncates it: copying a file onto itself would
    // destroy it.
    if (sameFile(from, to))
        return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Mode 0666 is reduced by the process's file-creation mask; an existing target keeps its mode.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = copyDescriptor(in, out);
    ::close(in);
    // The close result is checked because a failing close can mean the copied data did not all
    // reach the file.
    ok = ::close(out) == 0 && ok;
    return ok;
}

bool rename(const std::string &from, const std::string &to)
{
    if (from == to)
        return ::access(from.c_str(), F_OK) == 0;
    // rename() replaces the target in one step; the target is not deleted
    // beforehand, so a failed move leaves it as it was.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Across file systems: copy beside the target, then swap it in.
    struct stat st;
    if (::stat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        // Any non-regular source, not only a folder, is refused with EISDIR, as only file contents
        // can be copied.
        errno = EISDIR;
        return false;
    }
    std::string temp;
    const int fd = createFileBeside(to, temp);
    if (fd < 0)
        return false;
    // The moved file keeps its own mode, as a move within one file system does.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // The chain stops at the first failing step; fsync runs before the rename so the data is on
    // disk before the new name points to it.
    bool ok = in >= 0 && copyDescriptor(in, fd) && ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    // errno is saved now because the close calls below may overwrite the error of the step that
    // failed.
    int error = errno;
    if (in >= 0)
        ::close(in);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && !commit_temporary_file(temp, to)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    // Removing the source comes last; if it fails the copy stays at `to` and the source remains
    // too.
    return ::unlink(from.c_str()) == 0;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is treated as failure so the loop cannot spin forever.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool flushFilesToDisk(const std::vector<std::string> &paths)
{
    // Up to this many files are flushed one by one; a flush of the file
    // system writes whatever else waits there too.
    constexpr size_t kOneByOne = 16;
    const auto flush = [](const std::string &path, int (*how)(int)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = how(fd) == 0;
        ::close(fd);
        return ok;
    };
    // Above 16 paths one syncfs on a descriptor of the first path flushes the whole file system
    // that holds that file.
    if (paths.size() > kOneByOne)
        return flush(paths.front(), ::syncfs);
    bool ok = true;
    for (const std::string &path : paths)
        ok = flush(path, ::fsync) && ok;
    return ok;
}

bool flushFolderToDisk(const std::string &folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

bool commit_temporary_file(const std::string &temporary, const std::string &target)
{
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return false;
    // The folder flush result is ignored: the move has already happened, so the call reports
    // success once the rename did.
    flushFolderToDisk(folderOf(target));
    return true;
}

bool write_file_atomically(const std::string &path, const void *data, size_t size)
{
    // The temporary name is fixed, so O_TRUNC reuses a ".tmp" left behind by an earlier failed
    // attempt.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, static_cast<const char *>(data), size);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && commit_temporary_file(temporary, path))
        return true;
    ::unlink(temporary.c_str());
    return false;
}

FileLock::~FileLock()
{
    // Closing the descriptor also releases the flock taken on it.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileLock::lock(int waitMs, const std::function<void()> &waiting)
{
    if (m_fd < 0)
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // With waitMs 0 the lock is tried once; with 100 it is retried every 20 ms, about six tries in
    // all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool told = false;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Any error other than "held by another" fails at once; the descriptor is closed and errno
        // restored so the caller sees the flock error.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            errno = error;
            return false;
        }
        // std::exchange makes `waiting` run only on the first retry, not on every poll.
        if (!std::exchange(told, true) && waiting)
            waiting();
        // flock has no timeout of its own: the holder's release is looked
        // for every few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool copy_file_atomically(const std::string &from, const std::string &to)
{
    // Copying a file onto itself counts as done here, unlike CopyFile, which refuses it.
    if (sameFile(from, to))
        return true;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::string temporary;
    const int out = createFileBeside(to, temporary);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = copyDescriptor(in, out) && ::fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (ok && commit_temporary_file(temporary, to))
        return true;
    ::unlink(temporary.c_str());
    return false;
}

// ---- File facts ---------------------------------------------------------------

bool isDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

uint64_t getFileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool getLastWriteTime(const std::string &path, uint64_t &time)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    time = uint64_t(st.st_mtime);
    return true;
}

double getLastWriteTime(const std::string &path)
{
    uint64_t t = 0;
    return getLastWriteTime(path, t) ? double(t) : 0.0;
}

bool getLastWriteTimeAndSize(const std::string &path, uint64_t &time, uint64_t &size)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    time = uint64_t(st.st_mtime);
    size = uint64_t(st.st_size);
    return true;
}

bool fileIsOlder(const std::string &a, const std::string &b)
{
    const double ta = getLastWriteTime(a);
    // A missing `a` reads as time 0 and gives false; a missing `b` also gives 0, so `a` is then
    // never older.
    return ta != 0 && ta < getLastWriteTime(b);
}

bool fileWrittenWithin(const std::string &path, double seconds)
{
    uint64_t t = 0;
    if (!getLastWriteTime(path, t))
        return false;
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // Modification times are whole seconds; a time in the future gives a negative difference and
    // therefore true.
    return now - double(t) < seconds;
}

uint64_t getINode(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return (uint64_t(st.st_dev) << 24) + uint64_t(st.st_ino);
    uint64_t h = 0;
    for (char c : path) {
        // Each byte is sign-extended before the 4-bit left rotation: "ab" gives 97, rotated 1552,
        // plus 98 is 1650, rotated 26400.
        h += uint64_t(int64_t(int8_t(c)));
        h = (h << 4) | (h >> 60);
    }
    return h;
}

int64_t getFreeDiskSpace(const std::string &path)
{
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0)
        return -1;
    // Both fields come from the same statvfs call; f_bavail excludes the blocks kept for the
    // superuser.
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

// ---- Folders ------------------------------------------------------------------

bool createPath(const std::string &path)
{
    // Parents are made first by recursion; the recursion stops at a path of one byte such as "/"
    // or ".".
    if (::access(path.c_str(), F_OK) != 0 && path.size() > 1) {
        createPath(folderOf(path));
        return ::mkdir(path.c_str(), 0755) == 0;
    }
    if (isDirectory(path))
        return true;
    if (!path.empty())
        std::fprintf(stderr, "createPath: Not a directory: %s\n", path.c_str());
    return false;
}

bool listDirectory(const std::string &folder, std::vector<std::string> &names)
{
    DirPtr dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    // Names are appended; the vector is never cleared, so callers can gather several folders into
    // one list.
    while (const dirent *e = ::readdir(dir.get()))
        if (!isDotName(e->d_name))
            names.emplace_back(e->d_name);
    return true;
}

bool listDirectory(const std::string &folder, const char *pattern, std::vector<std::string> &paths)
{
    std::vector<std::string> names;
    const bool ok = listDirectory(folder, names);
    for (const std::string &name : names)
        if (pattern_match_ignorecase(name.c_str(), pattern))
            paths.push_back(folder + "/" + name);
    // The result tells whether the folder could be read, not whether anything matched.
    return ok;
}

bool pattern_match_ignorecase(const char *name, const char *pattern)
{
    for (;;) {
        if (!*name && !*pattern)
            return true;
        const char n = ascii_toupper(*name);
        const char p = ascii_toupper(*pattern);
        // '?' consumes any single byte except the terminator; a literal byte must match ignoring
        // case.
        if ((*name && n == p) || (p == '?' && *name)) {
            ++name;
            ++pattern;
            continue;
        }
        if (p != '*')
            return false;
        if (!pattern[1])
            return true;
        // A '*' tries the rest of the pattern at every later position, the empty match first:
        // "a.GPX" against "*.gpx" fails at "a" and matches at ".GPX".
        for (;; ++name) {
            if (pattern_match_ignorecase(name, pattern + 1))
                return true;
            if (!*name)
                return false;
        }
    }
}

bool listSubDirectories(const std::string &folder, std::vector<std::string> &names)
{
    DirPtr dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    while (const dirent *e = ::readdir(dir.get())) {
        if (isDotName(e->d_name))
            continue;
        // d_type is used when the file system fills it in; DT_UNKNOWN costs a stat, which follows
        // links.
        if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && isDirectory(folder + "/" + e->d_name)))
            names.emplace_back(e->d_name);
    }
    return true;
}

bool deleteDirectorySingleLevel(const std::string &path)
{
    DirPtr dir(::opendir(path.c_str()));
    if (!dir)
        return ::unlink(path.c_str()) == 0;
    while (const dirent *e = ::readdir(dir.get())) {
        if (isSelfOrParent(e->d_name))
            continue;
        // Removing an entry needs no permission on the entry itself: no
        // mode is changed, so whatever stays behind keeps its own.
        ::unlink((path + "/" + e->d_name).c_str());
    }
    dir.reset();
    // The stream is closed before rmdir; a sub-folder cannot be unlinked, so one left inside makes
    // rmdir fail.
    return ::rmdir(path.c_str()) == 0;
}

uint64_t getDirectorySizeSingleLevel(const std::string &path)
{
    DirPtr dir(::opendir(path.c_str()));
    if (!dir)
        return getFileSize(path);
    uint64_t total = 0;
    while (const dirent *e = ::readdir(dir.get()))
        if (!isSelfOrParent(e->d_name))
            total += getFileSize(path + "/" + e->d_name);
    return total;
}

namespace {

void latestFolderTime(const std::string &folder, uint64_t &latest,
                      const std::function<bool(const std::string &)> &visit)
{
    // A visitor that returns false skips the folder: neither its time nor anything below it
    // counts.
    if (visit && !visit(folder))
        return;
    uint64_t t = 0;
    if (getLastWriteTime(folder, t) && t > latest)
        latest = t;
    std::vector<std::string> subs;
    listSubDirectories(folder, subs);
    for (const std::string &sub : subs) {
        // Named sub-folders are skipped with everything below them.
        if (sub == "redir" || filename_has_extension(sub.c_str(), sub.size(), "zt3"))
            continue;
        latestFolderTime(folder + "/" + sub, latest, visit);
    }
}

} // namespace

bool getLastWriteTime_recursive_noZT3(const std::string &folder, uint64_t &latest)
{
    return getLastWriteTime_recursive_noZT3(folder, latest, {});
}

bool getLastWriteTime_recursive_noZT3(const std::string &folder, uint64_t &latest,
                                      const std::function<bool(const std::string &)> &visit)
{
    // `latest` is reset first, so it reads 0 when the folder is missing.
    latest = 0;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    latestFolderTime(folder, latest, visit);
    return true;
}

// Leaves the list as it was.
void enumerateStorageCards(std::vector<std::string> &) {}

bool MoveAcrossVolumes(const std::string &, const std::string &) { return false; }
