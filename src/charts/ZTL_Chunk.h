#pragma once
// The ZT3 chunk store of a chunked chart: the chart's pixels cut into chunks
// of 1024 x 1024 pixels (16 x 16 tiles), each kept as one progressive coded
// stream whose first level_words[k] words decode to level k (the first
// 1024 >> k of its 1024 stored rows). All integers are little-endian.
//
//   0    FileHeader (40 bytes): magic 0x484DF282, reserved, opaque_levels_to,
//        columns, rows, 20 reserved bytes
//   40   the index: one int64 per chunk, row by row; 0 absent, -1 blank,
//        otherwise the position of the chunk's ChunkHeader
//   then chunks: ChunkHeader (76 bytes) and room for level_words[0] words
//
// The store lives in a sliced file, so positions are sliced-file positions.
// Writers keep the order that readers on other threads rely on: a chunk's
// data before the header that counts it, a chunk before its index entry.
//
// Threads: ReadChunk and the store tests run on decode threads while the GUI
// thread writes headers and downloads; the sliced file serialises every
// single read and write, and the header copy has a mutex of its own. The
// download state (remote_path, index_cache) belongs to the GUI thread.
#include "charts/CMultiThreadedSlicedFile.h"
#include "charts/Zentile.h"

#include <QMutex>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

class CWebServer_NB;
class CWebServer_NB_sliced;

class CZentile::CChunkFile
{
public:
    static constexpr uint32_t kMagic = 0x484DF282;
    static constexpr int kLevels = 10;
    static constexpr int kNoLevel = 10;
    static constexpr int kChunkSide = 1024;
    static constexpr int kChunkBytes = kChunkSide * kChunkSide;
    static constexpr int kMaxGridSide = 65535;
    static constexpr int64_t kIndexStart = 40;

    // Entry i is the 10-bit reversal of i: stored row i of a chunk is its
    // image row chunk_bitrev[i].
    static const uint16_t chunk_bitrev[1024];

    struct FileHeader
    {
        uint32_t magic = 0;
        uint32_t reserved1 = 0;
        int32_t opaque_levels_to = -1;
        int32_t columns = 0;
        int32_t rows = 0;
        uint8_t reserved2[20] = {};

        // A header this reader can use: the magic and a grid of 1 to 65535
        // chunks each way.
        bool is_usable() const;
    };
    static_assert(sizeof(FileHeader) == 40);

    struct ChunkHeader
    {
        int32_t level_words[kLevels] = {};
        int32_t words_present = 0;
        uint8_t level_checksum[kLevels] = {};
        uint8_t reserved[22] = {};

        // level_words[0] below 0x100000 and never increasing with the level.
        bool is_good() const;
        // The finest level present; -1 when none is.
        int level_present() const;
    };
    static_assert(sizeof(ChunkHeader) == 76);

    // One chunk request from the chunk server, owned by the caller and reused
    // for one request after another. Exactly one Callback or CallbackLater
    // ends every DownloadChunk; the context and its `web` connection stay
    // alive and free until then.
    struct DownloadChunk_context
    {
        std::function<void(bool ok, int level)> callback;
        CWebServer_NB_sliced *web = nullptr;
        int32_t row = 0, column = 0;
        int32_t level = 0;
        int64_t local_position = 0;
        int64_t entry_position = 0; // the same in the local and the remote file
        int64_t server_position = 0;
        ChunkHeader header;
        int32_t first_read_words = 500;
        std::vector<uint32_t> buffer;

        // At once, inside the caller's call.
        void Callback(bool ok, int level);
        // On the next turn of the event loop, on web's thread; dropped when
        // web is gone by then.
        void CallbackLater(bool ok, int level);
    };

    // The server's index, 64 entries (512 bytes) per block, with the requests
    // waiting for a block that is being fetched. GUI thread only.
    class CCacheServerChunkOffset
    {
    public:
        static constexpr size_t kMaxBlocks = 5000;
        using Block = std::array<int64_t, 64>;

        // Delivers the remote entry at `entry_position` to `got` (0 when the
        // block cannot be read).
        void fetch(int64_t entry_position, CWebServer_NB_sliced *web, const std::string &path,
                   const std::function<void(int64_t)> &got);
        bool isWaiting(int64_t block) const { return waiting.count(block) != 0; }
        void purge(const std::function<void()> &then);

        std::map<int64_t, Block> blocks;
        std::multimap<int64_t, std::pair<int, std::function<void(int64_t)>>> waiting;
        std::list<std::function<void()>> purges;
    };

    // Opens the store read-write (a missing store becomes an empty folder
    // with slice 0), else read-only. With `lookOnly` it is only opened for
    // reading and nothing is created. A store whose first 40 bytes are not a
    // usable header is closed.
    CChunkFile(const std::string &path, int origin, bool lookOnly = false);
    ~CChunkFile();
    CChunkFile(const CChunkFile &) = delete;
    CChunkFile &operator=(const CChunkFile &) = delete;

    int64_t get_chunk_index(int column, int row) const;
    bool hasHeader() const;
    FileHeader headerCopy() const;

    // Stores a header and an empty index (GUI thread, before any download).
    bool WriteHeader(const FileHeader &h);

    // Decodes chunk (row, column) into `out` (0x100000 >> level bytes) at the
    // finest present level not coarser than needed, repeating rows up to
    // `level`. out_level is the level decoded, or 10 when none is there.
    bool ReadChunk(int row, int column, int level, unsigned char *out, int64_t chunk_number, int &out_level,
                   ThreadDataForRead *data);

    static bool CheckChecksum(const ChunkHeader &header, int level, const uint32_t *words);
    static uint8_t checksumOf(const uint32_t *words, int count);

    // Downloads from the chunk server (GUI thread); remote_path must be set
    // and the connection pointed at the server.
    void download_header_if_needed(CWebServer_NB *web, const std::function<void(bool)> &done);
    void DownloadHeader(CWebServer_NB *web, const std::function<void(bool)> &done);
    bool CanDownloadChunk(DownloadChunk_context *c);
    void DownloadChunk(DownloadChunk_context *c);
    void DownloadChunk_Extension(DownloadChunk_context *c);
    void PurgeServerTEOCache(const std::function<void()> &then);

    // Whether coded words that make up levels of a chunk are sound: the
    // checksum of every level they complete and a bounded decode of the
    // finest of them. Levels complete in `known_present` words are not checked.
    static bool CheckLevels(const ChunkHeader &header, const uint32_t *words, int count, int known_present);

    bool ChunkIsFullyDownloaded(int row, int column);
    bool IsBlank(int row, int column);
    // A sampled look at the index: true when no sampled entry is absent.
    bool appearsFullyDownloaded();

    bool isOpen() const { return file.mode() != CFile64::modeClosed; }
    bool isWritable() const { return file.isWritable(); }

    // Reads the index entry of a chunk; false on a short read or outside the grid.
    bool readIndexEntry(int row, int column, int64_t &entry);
    int64_t entryPosition(int row, int column) const;

    std::string remote_path;
    CMultiThreadedSlicedFile file;
    std::string local_path;
    CCacheServerChunkOffset index_cache;

private:
    void firstRead(DownloadChunk_context *c);
    bool chunkInGrid(int row, int column) const;
    static void absentPattern(unsigned char *out, int level);
    bool writeIndexEntry(int row, int column, int64_t value);

    mutable QMutex m_headerMutex; // guards header
    FileHeader header;
    int32_t origin = 0;
};
