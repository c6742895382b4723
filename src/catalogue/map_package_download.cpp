#include "catalogue/map_package_download.h"

#include "core/MessageBox.h"
#include "core/AppShell.h"
#include "ui/Dialog.h"
#include "catalogue/ShopLog.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

std::string errorText(int error)
{
    return error ? std::string(std::strerror(error)) : std::string();
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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
    if (appShell()) {
        appShell()->closeAllMapsPendingDownload();
        m_mapsClosed = true;
    }
    m_localFolder = dirname(indexPath) + "/";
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
    if (CPackageCatalog::isSafeEntryName(m_currentName))
        createPath(dirname(localPathOf(m_currentName)));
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
    job.localPath = localPathOf(m_currentName);
    if (job.fileIndex != m_entriesRead) {
        job.file.Close();
        job.fileIndex = -1;
        bool opened = false;
        int error = EACCES;
        if (CPackageCatalog::isSafeEntryName(m_currentName)) {
            const bool existed = pathExists(job.localPath);
            opened = job.file.Open(job.localPath.c_str(), CFile64::modeReadWrite);
            // An empty folder standing where the file belongs goes; a folder
            // with anything in it is not the package's to delete.
            if (!opened && isDirectory(job.localPath) && ::rmdir(job.localPath.c_str()) == 0)
                opened = job.file.Open(job.localPath.c_str(), CFile64::modeReadWrite);
            error = job.file.error;
            job.createdFile = opened && !existed;
        } else {
            qCDebug(lcShop) << "package entry" << m_currentName.c_str() << "leaves the package folder";
        }
        if (!opened) {
            fail("Failed to open local file: " + errorText(error));
            job.ok = false;
            return false;
        }
        job.wroteIntoFile = false;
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
    const int sum = read_pkg_chunk_checksum(job.file, job.chunkOffset, job.chunkSize, job.buffer.data());
    if (sum == job.expectedChecksum)
        return false;
    job.ok = false;
    job.wroteIntoFile = true;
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
    job.fileIndex = -1;
    if (finished)
        return;
    if (!m_ok) {
        for (Job &j : m_jobs) {
            if (j.wroteIntoFile && j.createdFile) {
                j.file.Close();
                ::unlink(j.localPath.c_str());
                j.wroteIntoFile = false;
            }
        }
        std::string message;
        for (const std::string &text : m_failures)
            message += text + "\n";
        errorMessage = message;
        finish();
        return;
    }
    for (const Job &j : m_jobs)
        if (j.fileIndex >= 0)
            return;
    finish();
}

void CMapPackageDownload::onFetched(int jobNumber, int bytes)
{
    Job &job = m_jobs[size_t(jobNumber)];
    if (finished)
        return;
    if (bytes == job.chunkSize) {
        job.retries = 0;
        const ssize_t written = ::pwrite(job.file.fd, job.buffer.data(), size_t(job.chunkSize), off_t(job.chunkOffset));
        if (written == job.chunkSize) {
            job.ok = true;
        } else {
            job.ok = false;
            fail("Local file write error: " + errorText(written < 0 ? errno : ENOSPC));
        }
        startJob(job);
        return;
    }
    // Kept for the message; whether the download fails is decided by the
    // retries below.
    if (!job.web->errorText.empty())
        m_failures.insert(job.web->errorText);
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
        return;
    }
    if (free < 1 || needed < free - 999999) {
        DownloadMapPackage_after_size_check(hwnd, indexPath, done);
        return;
    }
    const std::string text = "The package \"" + GetPackageName(indexPath) + "\" will take up " +
                             FormatDataSize(needed) + ", but the device has only " + FormatDataSize(free) +
                             " available.\n\nWould you like to continue?";
    MessageBoxYes(hwnd, "Not enough space", text,
                  [hwnd, indexPath, done] { DownloadMapPackage_after_size_check(hwnd, indexPath, done); });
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
