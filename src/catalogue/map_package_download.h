#pragma once
// Brings the files of a map package up to date with its index file, which
// lies in the folder the files belong to. Every file is compared 1 MiB chunk
// by chunk with the index's checksums; only differing chunks are fetched by
// byte-range reads (six jobs at once), so a first download, a resumed one and
// an update are the same operation. A fetched chunk is checked against the
// index before it is kept; a mismatch counts as a failed read (retried).
//
// Nothing in the package's files changes until every chunk of the package
// has arrived: fetched chunks wait in a part file beside their file
// ("<file>.part", each chunk at its own offset). Then the files are changed:
// a file that is new, or whose every chunk changed, is replaced by its part
// file (flushed to disk first); otherwise the waiting chunks are copied in,
// the file is flushed to disk and the part file goes. A download that fails or is
// cancelled leaves the files as they were; its part files stay (unless they
// could not be written: then they go, to free the disk), so the next run
// fetches only what is in neither the file nor its part file. A program
// killed while the files change leaves the part files whole, and the next run
// completes the change from them without fetching.
//
// Files are only ever written below the index's folder, and one package is
// downloaded by one run at a time.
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
#include <utility>
#include <vector>

#include <sys/types.h>

class CMapPackageDownload : public QObject, public CProgressDialogData
{
public:
    static constexpr int kJobs = 6;
    static constexpr int kMaxRetries = 3; // a chunk is tried at most four times

    // Where the chunks of "<file>" wait until the package is complete.
    static std::string partPathOf(const std::string &localPath) { return localPath + ".part"; }

    struct Job
    {
        std::unique_ptr<CWebServer_NB> web;
        CFile64 file; // the package file as it is; closed when there is none
        CFile64 part; // its part file; closed until there is one
        int32_t fileIndex = -1;
        int64_t chunkOffset = 0;
        int32_t chunkSize = 0;
        std::vector<uint8_t> buffer;
        int32_t expectedChecksum = 0;
        std::string remotePath;
        std::string localPath;
        bool ok = true;
        int32_t retries = 0;
    };

    // What the run has learnt of one package file (one per entry taken).
    struct FileState
    {
        std::string name;
        std::string localPath;
        int64_t size = 0;
        int64_t existingSize = -1; // the file's length before the run; -1 when missing
        mode_t existingMode = 0;
        bool partExists = false;
        // Chunks in the part file that match the index: (chunk number, checksum).
        std::vector<std::pair<int64_t, int32_t>> staged;
    };

    CMapPackageDownload(OV_HWND hwnd, const std::string &indexPath, std::function<void(bool)> done);
    ~CMapPackageDownload() override;

    bool NextFile();
    bool getNextJob(Job &job);
    bool ProcessJob(Job &job);
    void startJob(Job &job);

    bool succeeded() const { return finished && m_ok; }
    // Copies the waiting chunks into their files once all have arrived;
    // false, with the reason among the failures, when a file cannot be changed.
    bool commit();
    const std::string &packageName() const { return m_packageName; }
    // Set when no dialog shows the download: it deletes itself once finished.
    bool deleteWhenFinished = false;

private:
    void onFetched(int jobNumber, int bytes);
    bool openFiles(Job &job, FileState &state);
    bool storeChunk(Job &job);
    bool commitFile(FileState &state);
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
    bool m_partWriteFailed = false; // a fetched chunk could not be kept aside
    std::string m_busyKey; // the package folder this run holds; empty when none
    std::set<std::string> m_failures;
    std::vector<FileState> m_files;
    std::array<Job, kJobs> m_jobs;
};

// Checks the disk space (asking "Not enough space" when short), then runs the
// download under the progress dialog. `done(ok)` runs exactly once: true when
// the package is complete; false when the index cannot be read, the user
// declines, or the download fails or is abandoned.
void DownloadMapPackage(OV_HWND hwnd, const std::string &indexPath, const std::function<void(bool)> &done);
void DownloadMapPackage_after_size_check(OV_HWND hwnd, const std::string &indexPath,
                                         const std::function<void(bool)> &done);
