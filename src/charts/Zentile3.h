#pragma once
// A chunked chart: only the header lives in the ZTL file; the pixels come
// from the ZT3 chunk store beside it, cut into chunks of 16 x 16 tiles and
// filled from the chunk server as the user looks at the chart. Decoded chunks
// are kept in a cache of 64 shared by every decode thread; a chunk is decoded
// again only when a finer level is wanted than it holds, or after a download
// invalidated it.
//
// Threads: ReadBlock runs on up to four decode threads at once; open,
// invalidation and the chunk walks run on the GUI thread. The cache mutex
// comes before a chunk's read-write lock; chunk data is read under its read
// lock and loaded under its write lock.
#include "charts/Zentile.h"
#include "charts/ZTL_Chunk.h"
#include "core/LRUcache.h"

#include <atomic>
#include <memory>
#include <vector>

class CZentile3 : public CZentile
{
public:
    // What one reader asks of a chunk: its level, and its read context for
    // the decoder's scratch words.
    struct ChunkRequest
    {
        int level = 0;
        ThreadDataForRead *data = nullptr;
    };

    // One decoded chunk: 1024 stored rows of 1024 pixels, of which the first
    // 1024 >> loaded are valid.
    class CachedChunk : public CLRUcacheEntry<uint64_t>
    {
    public:
        CachedChunk();
        void request(ChunkRequest &r);
        bool needsLoad() const { return wanted.load() < loaded; }
        void markNotLoaded();
        void load(CZentile3 *chart, ChunkRequest &r);

        std::atomic<int> wanted{999}; // finest level asked since taken into use; lowered under the cache mutex
        int loaded = 999;             // under the chunk lock; 999 = nothing loaded
        int present = 999;            // under the chunk lock: what the store delivered
        std::vector<unsigned char> data;
    };

    static constexpr int kCacheSize = 64;
    static constexpr int kTilesPerChunk = 16;

    CZentile3();
    ~CZentile3() override;

    bool OnOpen() override;
    bool is_writable() const override;
    int ReadBlock(int col, int row, int level, unsigned char *out, ThreadDataForRead *data) override;
    void invalidate_read_cache(uint64_t position_key) override;
    void invalidate_read_cache() override;
    bool GetNextChunkInfo(int64_t &index, Vertex *corners, bool &downloaded) override;
    bool appearsFullyDownloadedWithin(const CBounds &box) override;
    // Fetch every chunk of an area, of a corridor `width` metres each side
    // of a route (both in chart pixels) or of the whole chart at full
    // detail, reporting through `progress` (defined with the downloader).
    void DownloadPolygon(const CPolygon *area, CProgressDialogData *progress) override;
    void DownloadRoute(const CPolyline *route, double width, CProgressDialogData *progress) override;
    void DownloadWholeMap(CProgressDialogData *progress) override;

    bool GetNextChunkInfoOneChunk(int64_t &index, Vertex *corners, bool &downloaded);
    void GetChunkOutline(int cx, int cy, int inset, Vertex *corners);

    int chunkColumns() const { return (widthInTiles() + kTilesPerChunk - 1) / kTilesPerChunk; }
    int chunkRows() const { return (heightInTiles() + kTilesPerChunk - 1) / kTilesPerChunk; }

    CChunkFile *chunkFile() const { return m_chunkFile.get(); }
    // Decoded-chunk loads so far (for tests and benchmarks).
    int chunkLoads() const { return m_loads.load(); }

private:
    std::unique_ptr<CChunkFile> m_chunkFile;
    CLRUcache<CachedChunk, CZentile3, ChunkRequest> m_cache{kCacheSize, this};
    std::atomic<int> m_loads{0};
};
