#pragma once
// Brings the files of a map package up to date with its index file, which
// lies in the folder the files belong to. Every file is compared 1 MiB chunk
// by chunk with the index's checksums; only differing chunks are fetched by
// byte-range reads (six jobs at once) and written in place at their offsets,
// so a first download, a resumed one and an update are the same operation.
//
// Files are only ever written below the index's folder. When the download
// fails, files that this run created are deleted; files that were there
// before are kept (their chunks that already match are kept by the next run).
// GUI thread only: the jobs interleave through the web client's replies and
// their retry timers.
#include "core/CProgressDialogData.h"
#include "catalogue/CPackageCatalog.h"
#include "core/CFile64.h"
#include "core/TypeFileIn.h"
#include "core/WebServer.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CMapPackageDownload : public QObject, public CProgressDialogData
{
public:
    static constexpr int kJobs = 6;
    static constexpr int kMaxRetries = 3; // a chunk is tried at most four times

    struct Job
    {
        std::unique_ptr<CWebServer_NB> web;
        CFile64 file;
        int32_t fileIndex = -1;
        int64_t chunkOffset = 0;
        int32_t chunkSize = 0;
        std::vector<uint8_t> buffer;
        int32_t expectedChecksum = 0;
        bool wroteIntoFile = false;
        // Whether this run created the open file (it did not exist before).
        bool createdFile = false;
        std::string remotePath;
        std::string localPath;
        bool ok = true;
        int32_t retries = 0;
    };

    CMapPackageDownload(OV_HWND hwnd, const std::string &indexPath, std::function<void(bool)> done);
    ~CMapPackageDownload() override;

    bool NextFile();
    bool getNextJob(Job &job);
    bool ProcessJob(Job &job);
    void startJob(Job &job);

    bool succeeded() const { return finished && m_ok; }
    const std::string &packageName() const { return m_packageName; }
    // Set when no dialog shows the download: it deletes itself once finished.
    bool deleteWhenFinished = false;

private:
    void onFetched(int jobNumber, int bytes);
    void fail(const std::string &text);
    void finish();
    std::string localPathOf(const std::string &name) const;

    std::function<void(bool)> m_done;
    CTypeFileIn m_index;
    std::string m_localFolder;
    std::string m_server;
    std::string m_serverFolder;
    std::string m_packageName;
    int64_t m_totalSize = 0;
    int32_t m_entryCount = 0;
    int32_t m_entriesRead = 0;
    std::string m_currentName;
    int64_t m_currentSize = 0;
    int64_t m_remaining = 0;
    int64_t m_nextOffset = 0;
    bool m_ok = true;
    bool m_mapsClosed = false;
    std::set<std::string> m_failures;
    std::array<Job, kJobs> m_jobs;
};

// Checks the disk space (asking "Not enough space" when short), then runs the
// download under the progress dialog; `done(ok)` when it ends. `done` is not
// called when the user declines or the index cannot be read.
void DownloadMapPackage(OV_HWND hwnd, const std::string &indexPath, const std::function<void(bool)> &done);
void DownloadMapPackage_after_size_check(OV_HWND hwnd, const std::string &indexPath,
                                         const std::function<void(bool)> &done);
