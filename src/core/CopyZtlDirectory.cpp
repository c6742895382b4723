/*
 * Copies chart files from one folder tree into another on a worker thread while a progress dialog
 * runs on the GUI thread. The GUI-side CopyZtlDirectory allocates the shared state, sums the bytes
 * to copy with getZtlDirectorySize so the copy has a total, then the recursive CopyZtlDirectory
 * walks the tree and hands each chosen file to copyOneFile. Problems are recorded in the state
 * through reportProblem; a write failure or Cancel stops the walk, and other problems only skip an
 * entry. The dialog's dismissal waits for the thread, calls done and frees the state.
 */
#include "core/CopyZtlDirectory.h"

#include "core/MessageBox.h"
#include "core/file_save.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/utils.h"

#include <QThread>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

bool isChunkStoreFolder(const std::string &folder)
{
    // A folder counts as a chunk store when its own name has the zt3 extension or its path ends in
    // /redir; each sub-folder is judged again on its own path.
    return filename_has_extension(folder.c_str(), folder.size(), "zt3") || string_ends_with(folder, "/redir");
}

bool isChartFile(const std::string &name)
{
    for (const char *ext : {"ztl", "ovi", "ovpkg", "zt3"})
        if (filename_has_extension(name.c_str(), name.size(), ext))
            return true;
    return false;
}

void reportProblem(CProgressDialogDataBuffer *state, const std::string &message)
{
    // Only the last message is kept, but hadErrors stays set once any problem was seen, and that
    // alone makes the final result false.
    state->errorMessage = message;
    state->hadErrors = true;
}

// Copies one file in 1 MiB blocks into a new file beside the target, which
// replaces the target only once the whole copy is on the disk: a failed or
// cancelled copy leaves an existing file of that name as it was. False when
// the whole copy must stop (a write failed).
bool copyOneFile(const std::string &from, const std::string &to, CProgressDialogDataBuffer *state)
{
    FILE *src = std::fopen(from.c_str(), "rb");
    if (!src) {
        reportProblem(state, stringprintf("Read from \"%s\" failed. errno=%d", from.c_str(), errno));
        // An unreadable source skips only this file; returning true lets the walk go on.
        return true;
    }
    std::string temp;
    const int fd = createFileBeside(to, temp);
    FILE *dst = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!dst) {
        reportProblem(state, stringprintf("Write to \"%s\" failed. errno=%d", to.c_str(), errno));
        // The descriptor is valid but no FILE owns it, so it is closed here and the temporary file
        // removed.
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        std::fclose(src);
        return true;
    }
    bool complete = false;
    bool keepGoing = true;
    auto writeFailed = [&](int error) {
        std::string message = stringprintf("Write to \"%s\" failed. errno=%d", to.c_str(), error);
        // A source above 4294967295 bytes cannot be one FAT32 file, so the hint is added to the
        // message.
        if (getFileSize(from) > 4294967295ULL)
            message += "\nThe file is too large for the FAT32 file system. We recommend using only maps "
                       "downloaded from the Tavrindel using the latest version of the app.";
        reportProblem(state, message);
        // Setting cancelled stops the recursive walk as well as this loop, and makes the final
        // result false.
        state->cancelled = true;
        complete = false;
        keepGoing = false;
    };
    while (!std::ferror(src) && !std::ferror(dst)) {
        const size_t n = std::fread(state->buffer.data(), 1, state->buffer.size(), src);
        if (n == 0) {
            // fread returning 0 is either end of file or a read error; only end of file marks the
            // copy complete.
            complete = !std::ferror(src);
            if (!complete)
                reportProblem(state, stringprintf("Read from \"%s\" failed. errno=%d", from.c_str(), errno));
            break;
        }
        // errno is cleared so the reported code belongs to this fwrite.
        errno = 0;
        if (std::fwrite(state->buffer.data(), 1, n, dst) < n) {
            writeFailed(errno);
            break;
        }
        state->bytesDone += int64_t(n);
        // Cancel is checked only after a block is written, so it takes effect within one 1 MiB
        // block; the unfinished temporary file is removed below.
        if (state->cancelled) {
            keepGoing = false;
            break;
        }
    }
    std::fclose(src);
    // The data reaches the disk before the new file takes the name: a crash
    // leaves the old file or the whole new one.
    if (complete) {
        errno = 0;
        if (std::fflush(dst) != 0 || ::fsync(::fileno(dst)) != 0)
            writeFailed(errno);
    }
    errno = 0;
    // A close error matters only for a copy that was complete; an incomplete one is discarded
    // anyway.
    if (std::fclose(dst) != 0 && complete)
        writeFailed(errno);
    // commit_temporary_file gives the temporary file the target's name; if that fails the
    // temporary file is removed below.
    if (complete && !commit_temporary_file(temp, to)) {
        reportProblem(state, stringprintf("Write to \"%s\" failed. errno=%d", to.c_str(), errno));
        complete = false;
    }
    if (!complete)
        ::unlink(temp.c_str());
    return keepGoing;
}

} // namespace

uint64_t getZtlDirectorySize(const std::string &folder)
{
    // Uses the same selection rules as the copy, so when nothing fails the total equals the bytes
    // the copy adds to bytesDone.
    const bool chunkStore = isChunkStoreFolder(folder);
    std::vector<std::string> names;
    if (!listDirectory(folder, names))
        return 0;
    uint64_t total = 0;
    for (const std::string &name : names) {
        if (name.empty())
            continue;
        const std::string path = folder + "/" + name;
        if (isDirectory(path))
            total += getZtlDirectorySize(path);
        else if (chunkStore || isChartFile(name))
            total += getFileSize(path);
    }
    return total;
}

void CopyZtlDirectory(const std::string &source, const std::string &target, CProgressDialogDataBuffer *state)
{
    const bool chunkStore = isChunkStoreFolder(source);
    std::vector<std::string> names;
    if (!listDirectory(source, names)) {
        reportProblem(state, stringprintf("Could not list the folder \"%s\". errno=%d", source.c_str(), errno));
        return;
    }
    for (const std::string &name : names) {
        if (name.empty())
            continue;
        const std::string from = source + "/" + name;
        const std::string to = target + "/" + name;
        if (isDirectory(from)) {
            errno = 0;
            // errno is cleared so the reported code belongs to createPath; a folder that cannot be
            // created is skipped with its whole subtree and the walk goes on.
            if (createPath(to)) {
                CopyZtlDirectory(from, to, state);
            } else {
                const int error = errno;
                reportProblem(state, stringprintf("Create Directory failed. errno=%d", error));
            }
        } else if (chunkStore || isChartFile(name)) {
            // False from copyOneFile means a write failed; together with the cancelled check
            // below, every recursion level returns and the whole tree stops.
            if (!copyOneFile(from, to, state))
                return;
        }
        if (state->cancelled)
            return;
    }
}

void CopyZtlDirectory(OV_HWND anchor, const std::string &source, const std::string &target,
                      const std::function<void(bool)> &done)
{
    // An empty folder from a chooser that gave none ends here in done(false).
    if (source.empty() || target.empty() || !anchor) {
        if (done)
            done(false);
        return;
    }
    auto *state = new CProgressDialogDataBuffer();
    // source and target are captured by value because the thread outlives this call.
    QThread *thread = QThread::create([state, source, target] {
        try {
            state->bytesTotal = int64_t(getZtlDirectorySize(source));
            CopyZtlDirectory(source, target, state);
        } catch (...) {
            reportProblem(state, "The copy stopped: out of memory.");
            state->cancelled = true;
        }
        // The release store publishes the message and flags written above to whoever reads
        // finished.
        state->finished.store(true, std::memory_order_release);
    });
    CProgressDialogRequest request;
    request.anchor = anchor;
    request.data = state;
    request.message = "Copying map data...";
    request.dismissed = [state, thread, done](CProgressDialogData *) {
        // Waiting here keeps the state alive until the copy thread no longer uses it, even if the
        // dialog closes first.
        thread->wait();
        thread->deleteLater();
        const bool ok = !state->cancelled && !state->hadErrors;
        if (done)
            done(ok);
        delete state;
    };
    // The thread was never started, so it and the state can be deleted directly.
    if (!ShowProgressDialog(std::move(request))) {
        delete thread;
        delete state;
        if (done)
            done(false);
        return;
    }
    thread->start(QThread::LowPriority);
}

void chooseFolder(OV_HWND anchor, const std::string &startFolder, const std::function<void(const std::string &)> &chosen)
{
    // When the dialog cannot be shown, chosen still runs with the empty text, so the copy
    // functions end in done(false).
    if (!ChooseFolder(anchor, startFolder, chosen)) {
        MessageBoxOK(anchor, "Problem", "Unable to show the GTK+ Choose-Folder dialog");
        if (chosen)
            chosen(std::string());
    }
}

void CopyZtlDirectoryIntoApp(OV_HWND anchor, const std::string &chartFolder, const std::function<void(bool)> &done)
{
    chooseFolder(anchor, std::string(), [anchor, chartFolder, done](const std::string &folder) {
        // The chosen folder is the source and the chart folder the target.
        CopyZtlDirectory(anchor, folder, chartFolder, done);
    });
}

void BackupZtls(OV_HWND anchor, const std::string &chartFolder, const std::function<void(bool)> &done)
{
    chooseFolder(anchor, std::string(), [anchor, chartFolder, done](const std::string &folder) {
        // The direction is reversed: the chart folder is copied into the chosen folder.
        CopyZtlDirectory(anchor, chartFolder, folder, done);
    });
}
