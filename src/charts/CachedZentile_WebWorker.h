#pragma once
// CCachedZentile::CWebWorker: the chunk download side of the decode worker
// of a chunked chart. Decode threads report chunks whose data is coarser
// than the squares want (PutNeeded); each draw drops the needed chunks that
// left the view or are detailed enough (FilterNeeded) and sends the squares
// of chunks that arrived back for a fresh read (ProcessOutput). Eight jobs,
// each a connection to the chunk server, fetch the needed chunk that lacks
// the most levels, one level finer per request, until four network failures
// in a row stop them.
//
// Threads: the wanted level, the needed map, the chunk file and the chart are
// guarded by `m_lock` (decode threads write them); the done set, the jobs and
// the ready flag belong to the GUI thread; the arrival count is written by the
// GUI thread and read by decode threads.
#include "charts/CachedZentile.h"
#include "charts/ZTL_Chunk.h"
#include "core/WebServer.h"

#include <QMutex>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CCachedZentile::CWebWorker
{
public:
    // first: the chunk's key (CZentile::positionKey: row << 32 | column);
    // second: column << 32 | row, the sort key.
    struct ChunkID
    {
        uint64_t first = ~uint64_t(0);
        uint64_t second = ~uint64_t(0);
        bool operator<(const ChunkID &o) const { return second < o.second; }
        static ChunkID of(int row, int column)
        {
            return {CZentile::positionKey(column, row), CZentile::positionKey(row, column)};
        }
        int row() const { return CZentile::keyRow(first); }
        int column() const { return CZentile::keyColumn(first); }
    };

    static constexpr int kJobs = 8;
    static constexpr int kMaxFailures = 3;

    // One chunk download at a time over its own connection.
    class Job : public CWebServer_NB_sliced
    {
    public:
        explicit Job(CWebWorker *owner);
        // Takes the needed chunk that lacks the most levels and that nobody
        // fetches; false when there is none.
        bool GetNextJob();
        void ProcessJob();
        void DownloadChunkCallback(bool ok, int level);
        void becomeIdle();

        ChunkID id;
        int level = -1; // the chunk's present level while fetching; -1 idle
        CWebWorker *owner;
        CZentile::CChunkFile::DownloadChunk_context context;
        bool returned = true;
    };

    CWebWorker() = default;
    ~CWebWorker();
    CWebWorker(const CWebWorker &) = delete;
    CWebWorker &operator=(const CWebWorker &) = delete;

    // Decode threads: the chunk file and chart of the first missing data.
    void init(CZentile::CChunkFile *chunks, CZentile *chart);
    void PutNeeded(int row, int column, int present, int wanted);

    // GUI thread.
    bool hasChunkFile();
    void FilterNeeded(int level, const RECT &chunk_box, Dib_List &cache);
    void ProcessOutput(int level, CCachedZentile *renderer);
    bool OutputReady();
    bool isBusy() const;
    void StartWorkersIfNeeded();
    bool isReady() const { return m_ready; }
    // How many times ProcessOutput has handed arrived chunks to the squares.
    // The count goes up after the read cache of those chunks was dropped: a
    // read that began at the count that is still current when its square is
    // taken from the output list cannot have missed an arrival.
    uint32_t arrivals() const { return m_arrivals.load(); }
    int failures() const { return m_failures; }
    // A chunk now holds `level`: it stays needed while still coarser than
    // wanted, and its squares are read again at the next draw.
    void ChunkArrived(int row, int column, int level);

    // Test hooks.
    std::map<ChunkID, int> neededCopy();
    int wantedLevel();

private:
    QMutex m_lock;
    int m_wanted_level = 0;            // guarded by m_lock
    std::map<ChunkID, int> m_needed;   // guarded by m_lock
    CZentile::CChunkFile *m_chunks = nullptr; // guarded by m_lock
    CZentile *m_chart = nullptr;              // guarded by m_lock
    std::set<ChunkID> m_done;
    std::atomic<uint32_t> m_arrivals{0};
    bool m_ready = false;
    std::vector<std::unique_ptr<Job>> m_jobs;
    int m_failures = 0;
    bool m_dying = false;

    void startIdleJobs();
};
