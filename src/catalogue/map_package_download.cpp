#include "catalogue/map_package_download.h"

#include "core/MessageBox.h"
#include "core/AppShell.h"
#include "ui/Dialog.h"
#include "catalogue/ShopLog.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

std::string errorText(int error)
{
    return error ? std::string(std::strerror(error)) : std::string();
}

// Opens a part file for reading and writing; `create` makes a missing one.
// A symbolic link is never followed: the part file is the run's own.
bool openPart(CFile64 &part, const std::string &path, bool create)
{
    part.Close();
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    part.fd = ::open(path.c_str(), flags, 0666);
    if (part.fd < 0) {
        part.error = errno;
        return false;
    }
    part.mode = CFile64::modeReadWrite;
    part.error = 0;
    return true;
}

bool writeAllAt(int fd, const uint8_t *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// The package folders that a run is working in: a second run on the same
// files would mix its part files with the first one's.
std::set<std::string> &busyPackages()
{
    static std::set<std::string> busy;
    return busy;
}

} // namespace

CMapPackageDownload::CMapPackageDownload(OV_HWND hwnd, const std::string &indexPath, std::function<void(bool)> done)
    : m_done(std::move(done)), m_index(indexPath)
{
    anchor = hwnd;
    m_index.mode = CTypeSerializer::Reading;
    for (Job &job : m_jobs)
        job.web = std::make_unique<CWebServer_NB>("", false, false, 0);

    CPackageCatalog::Header header;
    if (!CPackageCatalog::readHeader(m_index, header)) {
        qCDebug(lcShop) << "package index" << indexPath.c_str() << "cannot be read";
        m_ok = false;
        m_failures.insert("Error opening OV Package");
        finish();
        return;
    }
    m_localFolder = dirname(indexPath) + "/";
    char *real = ::realpath(dirname(indexPath).c_str(), nullptr);
    const std::string key = real ? std::string(real) : m_localFolder;
    ::free(real);
    if (!busyPackages().insert(key).second) {
        m_ok = false;
        m_failures.insert("This package is being downloaded already");
        finish();
        return;
    }
    m_busyKey = key;
    if (appShell()) {
        appShell()->closeAllMapsPendingDownload();
        m_mapsClosed = true;
    }
    m_server = header.server;
    m_serverFolder = header.serverFolder;
    if (m_serverFolder.empty() || m_serverFolder.front() != '/')
        m_serverFolder.insert(0, "/");
    if (m_serverFolder.back() != '/')
        m_serverFolder += '/';
    m_packageName = header.packageName;
    m_totalSize = header.totalSize;
    m_entryCount = header.entryCount;
    bytesTotal = m_totalSize;

    for (int n = 0; n < kJobs; ++n) {
        Job &job = m_jobs[size_t(n)];
        job.web->SetServer(m_server.c_str(), false, 0);
        job.buffer.resize(size_t(CPackageCatalog::kChunkSize));
        job.web->resultCallback = [this, n](int bytes) { onFetched(n, bytes); };
    }
    for (Job &job : m_jobs) {
        if (finished)
            break;
        startJob(job);
    }
}

CMapPackageDownload::~CMapPackageDownload()
{
    for (Job &job : m_jobs) {
        if (job.web) {
            job.web->resultCallback = nullptr;
            job.web.reset();
        }
    }
    // Deleted before it ended (its dialog went away): the caller still hears.
    if (!finished) {
        deleteWhenFinished = false;
        m_ok = false;
        finish();
    }
}

std::string CMapPackageDownload::localPathOf(const std::string &name) const { return m_localFolder + name; }

void CMapPackageDownload::fail(const std::string &text)
{
    m_ok = false;
    if (!text.empty())
        m_failures.insert(text);
}

bool CMapPackageDownload::NextFile()
{
    m_currentName.clear();
    m_currentSize = 0;
    if (m_entriesRead >= m_entryCount)
        return false;
    ++m_entriesRead;
    m_index.declare(m_currentName);
    m_index.declare(&m_currentSize, 8);
    if (!m_index.good()) {
        fail("The package index ends early");
        return false;
    }
    if (m_currentSize <= 0 || m_currentSize > m_totalSize) {
        // An entry that breaks the size rule would end the package there:
        // what follows would never be checked, so this is no success.
        fail("Bad entry in the package index: " + m_currentName);
        return false;
    }
    m_remaining = m_currentSize;
    m_nextOffset = 0;
    FileState state;
    state.name = m_currentName;
    state.localPath = localPathOf(m_currentName);
    state.size = m_currentSize;
    m_files.push_back(std::move(state));
    if (CPackageCatalog::isSafeEntryName(m_currentName))
        createPath(dirname(localPathOf(m_currentName)));
    return true;
}

// Opens the package file as it is (for writing too, so that a file that
// cannot be changed fails before anything is fetched) and its part file when
// one is there.
bool CMapPackageDownload::openFiles(Job &job, FileState &state)
{
    if (!CPackageCatalog::isSafeEntryName(state.name)) {
        qCDebug(lcShop) << "package entry" << state.name.c_str() << "leaves the package folder";
        fail("Failed to open local file: " + errorText(EACCES));
        return false;
    }
    job.file.fd = ::open(state.localPath.c_str(), O_RDWR | O_CLOEXEC);
    if (job.file.fd >= 0) {
        job.file.mode = CFile64::modeReadWrite;
        struct stat st;
        if (::fstat(job.file.fd, &st) == 0) {
            state.existingSize = st.st_size;
            state.existingMode = st.st_mode & 07777;
        }
    } else {
        int error = errno;
        // An empty folder standing where the file belongs goes; a folder
        // with anything in it is not the package's to delete.
        if (isDirectory(state.localPath) && ::rmdir(state.localPath.c_str()) == 0)
            error = ENOENT;
        if (error != ENOENT) {
            fail("Failed to open local file: " + errorText(error));
            return false;
        }
    }
    if (openPart(job.part, partPathOf(state.localPath), false))
        state.partExists = true;
    return true;
}

bool CMapPackageDownload::getNextJob(Job &job)
{
    m_ok = m_ok && job.ok && !cancelled;
    if (!m_ok)
        return false;
    if (m_remaining == 0 && !NextFile())
        return false;
    bytesDone += job.chunkSize;
    job.chunkSize = 0;
    if (job.fileIndex != m_entriesRead) {
        job.file.Close();
        job.part.Close();
        job.fileIndex = -1;
        FileState &state = m_files.back();
        job.localPath = state.localPath;
        if (!openFiles(job, state)) {
            job.ok = false;
            return false;
        }
        job.fileIndex = m_entriesRead;
        job.remotePath = m_serverFolder + m_currentName;
    }
    m_index.declare(&job.expectedChecksum, 4);
    if (!m_index.good()) {
        fail("The package index ends early");
        job.ok = false;
        return false;
    }
    job.chunkSize = int32_t(std::min<int64_t>(m_remaining, CPackageCatalog::kChunkSize));
    job.chunkOffset = m_nextOffset;
    m_remaining -= job.chunkSize;
    m_nextOffset += job.chunkSize;
    return true;
}

bool CMapPackageDownload::ProcessJob(Job &job)
{
    // The chunk in the file is right: nothing to do. The chunk in the part
    // file is right (fetched by an earlier run): it waits there with the others.
    if (job.file.isOpen() &&
        read_pkg_chunk_checksum(job.file, job.chunkOffset, job.chunkSize, job.buffer.data()) == job.expectedChecksum)
        return false;
    if (job.part.isOpen() &&
        read_pkg_chunk_checksum(job.part, job.chunkOffset, job.chunkSize, job.buffer.data()) == job.expectedChecksum) {
        m_files[size_t(job.fileIndex - 1)].staged.emplace_back(job.chunkOffset >> 20, job.expectedChecksum);
        return false;
    }
    job.ok = false;
    job.web->ReadPartialFileSlice_NB(job.remotePath, long(job.chunkOffset), job.chunkSize, job.buffer.data());
    return true;
}

void CMapPackageDownload::startJob(Job &job)
{
    while (getNextJob(job)) {
        if (ProcessJob(job))
            return;
    }
    job.file.Close();
    job.part.Close();
    job.fileIndex = -1;
    if (finished)
        return;
    if (m_ok) {
        // The last job to become idle ends the download.
        for (const Job &j : m_jobs)
            if (j.fileIndex >= 0)
                return;
        commit();
    }
    finish();
}

// Writes a fetched chunk, already checked, into the part file.
bool CMapPackageDownload::storeChunk(Job &job)
{
    FileState &state = m_files[size_t(job.fileIndex - 1)];
    if (!job.part.isOpen() && !openPart(job.part, partPathOf(state.localPath), true)) {
        m_partWriteFailed = true;
        fail("Local file write error: " + errorText(job.part.error));
        return false;
    }
    state.partExists = true;
    if (!writeAllAt(job.part.fd, job.buffer.data(), size_t(job.chunkSize), off_t(job.chunkOffset))) {
        m_partWriteFailed = true;
        fail("Local file write error: " + errorText(errno));
        return false;
    }
    state.staged.emplace_back(job.chunkOffset >> 20, job.expectedChecksum);
    return true;
}

void CMapPackageDownload::onFetched(int jobNumber, int bytes)
{
    Job &job = m_jobs[size_t(jobNumber)];
    if (finished)
        return;
    if (bytes == job.chunkSize) {
        if (pkg_chunk_checksum(job.buffer.data(), job.chunkSize) == job.expectedChecksum) {
            job.retries = 0;
            job.ok = storeChunk(job);
            startJob(job);
            return;
        }
        qCDebug(lcShop) << "chunk at" << job.chunkOffset << "of" << job.remotePath.c_str()
                        << "does not match the package index";
        m_failures.insert("The data received does not match the package index: " +
                          m_files[size_t(job.fileIndex - 1)].name);
    } else if (!job.web->errorText.empty()) {
        // Kept for the message; whether the download fails is decided by the
        // retries below.
        m_failures.insert(job.web->errorText);
    }
    if (job.retries >= kMaxRetries || cancelled) {
        startJob(job);
        return;
    }
    ++job.retries;
    QTimer::singleShot(1000, Qt::PreciseTimer, this, [this, jobNumber] {
        Job &j = m_jobs[size_t(jobNumber)];
        if (finished)
            return;
        if (cancelled) {
            startJob(j);
            return;
        }
        if (!ProcessJob(j)) {
            j.ok = true;
            startJob(j);
        }
    });
}

bool CMapPackageDownload::commit()
{
    // A run killed while it changes the files leaves the part files behind
    // (the system still writes them out), and the next run finishes the
    // change from them. Only a power cut in that moment can cost them; then
    // the next run fetches again what is in neither the file nor its part.
    for (FileState &state : m_files)
        if (!commitFile(state))
            return false;
    return true;
}

bool CMapPackageDownload::commitFile(FileState &state)
{
    const std::string partPath = partPathOf(state.localPath);
    const auto failed = [this](int error) {
        fail("Local file write error: " + errorText(error));
        return false;
    };
    if (state.staged.empty()) {
        // Every chunk matched: at most a longer old file is cut to its size,
        // and a part file left from an earlier run holds nothing needed.
        if (state.existingSize > state.size && ::truncate(state.localPath.c_str(), off_t(state.size)) != 0)
            return failed(errno);
        if (state.partExists)
            ::unlink(partPath.c_str());
        return true;
    }
    CFile64 part;
    if (!openPart(part, partPath, false))
        return failed(part.error);
    if (int64_t(state.staged.size()) == CPackageCatalog::chunkCount(state.size)) {
        // A new file, or one whose every chunk changed: the part file is the
        // whole new file and takes its place.
        if (::ftruncate(part.fd, off_t(state.size)) != 0 ||
            (state.existingSize >= 0 && ::fchmod(part.fd, state.existingMode) != 0) || ::fsync(part.fd) != 0)
            return failed(errno);
        part.Close();
        if (!commit_temporary_file(partPath, state.localPath))
            return failed(errno);
        return true;
    }
    CFile64 file;
    file.fd = ::open(state.localPath.c_str(), O_RDWR | O_CLOEXEC);
    if (file.fd < 0)
        return failed(errno);
    // A file that grows gets its space first, so that a full disk stops the
    // change before it begins.
    if (state.existingSize < state.size) {
        const int error = ::posix_fallocate(file.fd, off_t(state.existingSize), off_t(state.size - state.existingSize));
        if (error != 0) {
            if (::ftruncate(file.fd, off_t(state.existingSize)) != 0)
                qCDebug(lcShop) << "cannot cut" << state.localPath.c_str() << "back to its old length";
            return failed(error);
        }
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(CPackageCatalog::kChunkSize));
    for (const auto &[chunk, checksum] : state.staged) {
        // Checked once more on its way in: the part file is on the disk.
        const int64_t offset = chunk << 20;
        const int size = int(std::min<int64_t>(CPackageCatalog::kChunkSize, state.size - offset));
        if (read_pkg_chunk_checksum(part, offset, size, buffer.data()) != checksum)
            return failed(part.error ? part.error : EIO);
        if (!writeAllAt(file.fd, buffer.data(), size_t(size), off_t(offset)))
            return failed(errno);
    }
    if ((state.existingSize > state.size && ::ftruncate(file.fd, off_t(state.size)) != 0) || ::fdatasync(file.fd) != 0)
        return failed(errno);
    ::unlink(partPath.c_str());
    return true;
}

void CMapPackageDownload::finish()
{
    if (finished)
        return;
    if (!m_ok && errorMessage.empty()) {
        std::string message;
        for (const std::string &text : m_failures)
            message += text + "\n";
        errorMessage = message;
    }
    if (m_partWriteFailed) {
        // The disk is full (or will not take the chunks): what the part
        // files hold would only keep it full.
        for (const FileState &state : m_files)
            if (state.partExists)
                ::unlink(partPathOf(state.localPath).c_str());
    }
    if (!m_busyKey.empty())
        busyPackages().erase(m_busyKey);
    m_busyKey.clear();
    if (m_mapsClosed && appShell())
        appShell()->reopenAllMapsAfterDownload();
    m_mapsClosed = false;
    const bool ok = m_ok;
    finished = true;
    if (m_done)
        m_done(ok);
    if (deleteWhenFinished)
        deleteLater();
}

void DownloadMapPackage(OV_HWND hwnd, const std::string &indexPath, const std::function<void(bool)> &done)
{
    const int64_t needed = EstimateNeededSpaceForPackage(indexPath);
    const int64_t free = getFreeDiskSpace(indexPath);
    if (needed < 0) {
        MessageBoxOK(hwnd, "Error opening OV Package", indexPath);
        if (done)
            done(false);
        return;
    }
    if (free < 1 || needed < free - 999999) {
        DownloadMapPackage_after_size_check(hwnd, indexPath, done);
        return;
    }
    const std::string text = "The package \"" + GetPackageName(indexPath) + "\" will take up " +
                             FormatDataSize(needed) + ", but the device has only " + FormatDataSize(free) +
                             " available.\n\nWould you like to continue?";
    MessageBoxYesNo(hwnd, "Not enough space", text, [hwnd, indexPath, done](bool yes) {
        if (yes)
            DownloadMapPackage_after_size_check(hwnd, indexPath, done);
        else if (done)
            done(false);
    });
}

void DownloadMapPackage_after_size_check(OV_HWND hwnd, const std::string &indexPath,
                                         const std::function<void(bool)> &done)
{
    auto *download = new CMapPackageDownload(hwnd, indexPath, done);
    if (download->finished) {
        if (!download->succeeded() && !download->errorMessage.empty())
            MessageBoxOK(hwnd, "Error", download->errorMessage);
        download->deleteLater();
        return;
    }
    const std::string message = "Downloading " + download->packageName();
    auto *dialog = COVDialog::ShowDialog<CDlg_progress>(hwnd, QPointF(), [&](CDlg_progress *dlg) {
        dlg->setProgressData(download);
        dlg->setMessage(message);
        BackgroundActivityReasons.push_front(message);
        DeviceBatteryState::UpdateScreenState();
        dlg->setDismissFunction([download](CProgressDialogData *) {
            download->deleteLater();
            if (!BackgroundActivityReasons.empty())
                BackgroundActivityReasons.pop_front();
            DeviceBatteryState::UpdateScreenState();
        });
    });
    // Without a dialog nobody dismisses it: it goes once it has finished.
    if (!dialog)
        download->deleteWhenFinished = true;
}
