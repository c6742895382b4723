// Filling a chunk store from the chunk server's copy of it: the header, the
// remote index through a cache of 512-byte blocks, then each chunk as a
// first read (header and the start of the stream) and extensions level by
// level. Every coded word is checked before it is written into the store.
#include "charts/ZTL_Chunk.h"

#include "charts/huffman_decode.h"
#include "core/WebServer.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcChunkStore)

namespace {
// The chunk header's size in 32-bit words. Buffers hold uint32_t, so the coded stream starts this
// many words after the header.
constexpr int kHeaderWords = int(sizeof(CZentile::CChunkFile::ChunkHeader) / 4); // 19
// Upper bound for a server position taken from the remote index. Any entry at or past 2^40 is
// treated as a failed lookup.
constexpr int64_t kRemoteLimit = int64_t(1) << 40;
} // namespace

// ---------------------------------------------------------------------------
// Completions

void CZentile::CChunkFile::DownloadChunk_context::Callback(bool ok, int level)
{
    // Copying the function first keeps it alive while it runs, even if it replaces the context's
    // callback.
    const auto cb = callback;
    if (cb)
        cb(ok, level);
}

void CZentile::CChunkFile::DownloadChunk_context::CallbackLater(bool ok, int level)
{
    const auto cb = callback;
    // The connection is the timer's context object, so the deferred call is dropped if the
    // connection is destroyed first. The application object is used when there is no connection.
    QObject *context = web ? static_cast<QObject *>(web) : QCoreApplication::instance();
    // A zero-delay timer delivers the answer after the current call has returned, as network
    // answers arrive, rather than from inside the caller.
    QTimer::singleShot(0, context, [cb, ok, level] {
        if (cb)
            cb(ok, level);
    });
}

// ---------------------------------------------------------------------------
// Checking coded words

bool CZentile::CChunkFile::CheckLevels(const ChunkHeader &header, const uint32_t *words, int count, int known_present)
{
    // Walks from the coarsest level (kLevels - 1) toward level 0 and stops at the first level
    // needing more words than count. Only levels newly completed beyond known_present get their
    // checksum tested; when known_present is 0, levels needing no words are tested too. Example:
    // level_words {900, 300, 100}, count 350, known_present 120: level 2 is skipped (100 <= 120),
    // level 1 is tested and becomes finest, and level 0 ends the loop.
    int finest = -1;
    for (int k = kLevels - 1; k >= 0; --k) {
        const int need = header.level_words[k];
        if (need > count)
            break;
        if (need > known_present || (known_present == 0 && need == 0)) {
            if (!CheckChecksum(header, k, words))
                return false;
            finest = k;
        }
    }
    if (finest < 0)
        return true;
    const int need = header.level_words[finest];
    // A finest level with no words cannot be decoded, so the stream is rejected.
    if (need <= 0)
        return false;
    // One scratch buffer per thread is reused. The decoded pixels are thrown away, because only
    // whether decode_run succeeds matters.
    thread_local std::vector<unsigned char> scratch(kChunkBytes);
    // Level k decodes to kChunkBytes >> k bytes, so each coarser level holds half the bytes of the
    // next finer one.
    return CHuffmanEncoding::decode_run(words, unsigned(need), scratch.data(), unsigned(kChunkBytes >> finest)) !=
           nullptr;
}

// ---------------------------------------------------------------------------
// The header

void CZentile::CChunkFile::download_header_if_needed(CWebServer_NB *web, const std::function<void(bool)> &done)
{
    // A header already stored locally is answered synchronously, with no network request.
    if (hasHeader()) {
        done(true);
        return;
    }
    DownloadHeader(web, done);
}

void CZentile::CChunkFile::DownloadHeader(CWebServer_NB *web, const std::function<void(bool)> &done)
{
    // The buffer is shared with the completion so that it outlives this call until the read lands
    // in it.
    auto buffer = std::make_shared<std::array<unsigned char, 40>>();
    web->releaseCallbackBeforeCall = true;
    web->resultCallback = [this, buffer, done](int n) {
        bool ok = false;
        // Only a complete 40-byte answer counts. A remote header with the wrong magic is never
        // written.
        if (n == 40) {
            FileHeader h;
            std::memcpy(&h, buffer->data(), sizeof h);
            if (h.magic == kMagic)
                ok = WriteHeader(h);
        }
        if (!ok)
            qCDebug(lcChunkStore) << "no usable remote header for" << remote_path.c_str();
        done(ok);
    };
    web->ReadPartialFileSlice_NB(remote_path, 0, 40, buffer->data());
}

// ---------------------------------------------------------------------------
// The remote index

void CZentile::CChunkFile::CCacheServerChunkOffset::fetch(int64_t p, CWebServer_NB_sliced *web,
                                                         const std::string &path,
                                                         const std::function<void(int64_t)> &got)
{
    // Blocks are only dropped while no read is in flight, because each read writes straight into
    // its block's storage.
    if (blocks.size() > kMaxBlocks && waiting.empty())
        blocks.clear();
    // b is the 512-byte block number and e is the 8-byte entry within it (64 per block). Example:
    // p = 4664 gives b = 9 (starting at 4608) and e = 7 (bytes 4664..4671).
    const int64_t b = p >> 9;
    const int e = int((p >> 3) & 63);
    const bool underWay = waiting.count(b) != 0;
    waiting.emplace(b, std::make_pair(e, got));
    // A request for a block already being read joins its waiters; no second read is started.
    if (underWay)
        return;
    // Taking the block by reference creates its entry, and the slice read targets that memory
    // directly.
    Block &block = blocks[b];
    web->slicePath = path;
    web->sliceOffset = b << 9;
    web->sliceRemaining = int32_t(sizeof(Block));
    web->sliceDone = 0;
    web->sliceTarget = reinterpret_cast<uint8_t *>(block.data());
    web->sliceCallback = [this, b](int n) {
        // A short block (the end of a small remote file) still answers the
        // entries it holds, but is not kept.
        Block copy{};
        // whole counts the complete 8-byte entries that arrived. A failed read gives 0, so every
        // waiter receives 0.
        const int whole = n > 0 ? std::min(n, int(sizeof(Block))) / 8 : 0;
        auto it = blocks.find(b);
        if (it != blocks.end()) {
            // The copy is taken before a short block is erased, so the answers below still see
            // what arrived.
            copy = it->second;
            if (n != int(sizeof(Block)))
                blocks.erase(it);
        }
        // Waiters are gathered and removed before any is called. A callback that fetches the same
        // block again then starts a fresh read instead of joining this finished one.
        std::vector<std::pair<int, std::function<void(int64_t)>>> answered;
        auto range = waiting.equal_range(b);
        for (auto i = range.first; i != range.second; ++i)
            answered.push_back(i->second);
        waiting.erase(b);
        for (auto &[entry, fn] : answered)
            fn(entry < whole ? copy[size_t(entry)] : 0);
        // Purges queued while reads were outstanding run only once the last read has answered.
        if (waiting.empty() && !purges.empty()) {
            blocks.clear();
            auto queued = std::move(purges);
            purges.clear();
            for (auto &then : queued)
                then();
        }
    };
    web->ReadSlices();
}

void CZentile::CChunkFile::CCacheServerChunkOffset::purge(const std::function<void()> &then)
{
    // With nothing in flight, the cache is cleared and then runs at once. Otherwise both wait for
    // the outstanding reads.
    if (waiting.empty()) {
        blocks.clear();
        then();
        return;
    }
    purges.push_back(then);
}

void CZentile::CChunkFile::PurgeServerTEOCache(const std::function<void()> &then)
{
    index_cache.purge(then);
}

// ---------------------------------------------------------------------------
// Chunks

bool CZentile::CChunkFile::chunkInGrid(int row, int column) const
{
    const FileHeader h = headerCopy();
    // A zero magic means no header has been stored yet, so no chunk lies in the grid.
    return h.magic != 0 && row >= 0 && column >= 0 && row < h.rows && column < h.columns;
}

bool CZentile::CChunkFile::CanDownloadChunk(DownloadChunk_context *c)
{
    if (!hasHeader() || !chunkInGrid(c->row, c->column))
        return false;
    c->entry_position = entryPosition(c->row, c->column);
    // A chunk whose index block is being read is refused for now. The caller may ask again once
    // that read answers.
    return !index_cache.isWaiting(c->entry_position >> 9);
}

void CZentile::CChunkFile::DownloadChunk(DownloadChunk_context *c)
{
    // Level 0's word count is set to -1 first and stays so on every early failure before a header
    // is read.
    c->header.level_words[0] = -1;
    if (!file.isWritable() || file.lastError() != 0 || !chunkInGrid(c->row, c->column) || c->level < 0 ||
        c->level >= kLevels || !c->web) {
        c->Callback(false, -1);
        return;
    }
    int64_t entry = 0;
    if (!readIndexEntry(c->row, c->column, entry)) {
        c->Callback(false, -1);
        return;
    }
    c->local_position = entry;
    // -1 is the local mark for a chunk the server's index also gives as -1. It is answered as
    // success at level 0 with no network request.
    if (entry == -1) {
        c->CallbackLater(true, 0);
        return;
    }
    if (entry != 0) {
        if (file.LockedRead(entry, &c->header, int(sizeof c->header)) != int(sizeof c->header)) {
            c->Callback(false, -1);
            return;
        }
        if (!c->header.is_good()) {
            c->local_position = 0; // fetched anew; the old space is not reused
        } else if (c->header.words_present >= c->header.level_words[c->level]) {
            c->CallbackLater(true, c->header.level_present());
            return;
        }
    }
    c->entry_position = entryPosition(c->row, c->column);

    auto withEntry = [this, c](int64_t v) {
        // 0 means the entry is missing or arrived short. It, negatives other than -1 and
        // out-of-range positions all fail without changing the local index.
        if (v == 0 || v < -1 || v >= kRemoteLimit) {
            c->Callback(false, -1);
            return;
        }
        if (v == -1) {
            writeIndexEntry(c->row, c->column, -1);
            c->CallbackLater(true, 0);
            return;
        }
        c->server_position = v;
        // A chunk already stored locally is extended in place. Otherwise it is read fresh and
        // given new space.
        if (c->local_position != 0)
            DownloadChunk_Extension(c);
        else
            firstRead(c);
    };
    auto it = index_cache.blocks.find(c->entry_position >> 9);
    // A cached block is used directly unless a read is writing into it. A cached 0 goes through
    // fetch and is read again.
    if (it != index_cache.blocks.end() && !index_cache.isWaiting(it->first)) {
        const int64_t v = it->second[size_t((c->entry_position >> 3) & 63)];
        if (v != 0) {
            withEntry(v);
            return;
        }
    }
    index_cache.fetch(c->entry_position, c->web, remote_path, withEntry);
}

void CZentile::CChunkFile::firstRead(DownloadChunk_context *c)
{
    const int words = std::max(c->first_read_words, 0);
    // The buffer only grows, with 100 words to spare. The request covers the header plus
    // first_read_words words of the stream.
    if (c->buffer.size() < size_t(words) + kHeaderWords)
        c->buffer.resize(size_t(words) + kHeaderWords + 100);
    CWebServer_NB_sliced *web = c->web;
    web->slicePath = remote_path;
    web->sliceOffset = c->server_position;
    web->sliceRemaining = int32_t((words + kHeaderWords) * 4);
    web->sliceDone = 0;
    web->sliceTarget = reinterpret_cast<uint8_t *>(c->buffer.data());
    web->sliceCallback = [this, c](int n) {
        if (n < int(sizeof(ChunkHeader))) {
            c->Callback(false, -1);
            return;
        }
        std::memcpy(static_cast<void *>(&c->header), c->buffer.data(), sizeof c->header);
        if (!c->header.is_good()) {
            c->Callback(false, -1);
            return;
        }
        // present counts whole words after the header, capped at the full stream length
        // (level_words[0]).
        const int present = std::min((n - int(sizeof(ChunkHeader))) / 4, c->header.level_words[0]);
        c->header.words_present = present;
        // The corrected words_present goes back into the buffer, so the header written to disk
        // counts exactly the words that follow it.
        std::memcpy(c->buffer.data(), &c->header, sizeof c->header);
        const uint32_t *words = c->buffer.data() + kHeaderWords;
        if (!CheckLevels(c->header, words, present, 0)) {
            qCDebug(lcChunkStore) << "chunk" << c->row << c->column << "fails its check; not stored";
            c->Callback(false, -1);
            return;
        }
        // Space for the whole stream is reserved now, so later extensions are written in place
        // behind the words present.
        const long position = file.AllocAtEnd2(int(sizeof(ChunkHeader)) + 4 * c->header.level_words[0], 4);
        if (position <= 0 || !file.LockedWrite(position, c->buffer.data(), int(sizeof(ChunkHeader)) + 4 * present) ||
            !writeIndexEntry(c->row, c->column, position)) {
            c->Callback(false, -1);
            return;
        }
        c->local_position = position;

        // The next first read of this request stream asks for about 10 %
        // more than this chunk's wanted level needed.
        const int64_t wantedWords = c->header.level_words[c->level];
        const int64_t whole = int64_t(c->header.level_words[0]) * 1126 / 1024;
        // Example: the wanted level needs 4000 words and first_read_words is 1000, so it becomes
        // 4000 * 1126 / 1024 = 4398. A stream of 2000 words would instead lower a larger value to
        // 2199.
        if (c->first_read_words < wantedWords)
            c->first_read_words = int32_t(std::min<int64_t>(wantedWords * 1126 / 1024, 20480));
        else if (whole < c->first_read_words)
            c->first_read_words = int32_t(whole);
        DownloadChunk_Extension(c);
    };
    web->ReadSlices();
}

void CZentile::CChunkFile::DownloadChunk_Extension(DownloadChunk_context *c)
{
    const int present = c->header.words_present;
    int need = c->header.level_words[c->level] - present;
    // need is the number of words still missing for the wanted level. None missing means done at
    // once.
    if (need < 1) {
        c->Callback(true, c->header.level_present());
        return;
    }
    // Small steps are merged: reach on towards level 0 while what is missing
    // is at most 1999 words.
    for (int k = c->level; need <= 1999 && k > 0;) {
        --k;
        need = c->header.level_words[k] - present;
    }
    c->buffer.clear();
    c->buffer.resize(size_t(std::max(c->header.level_words[c->level], need)));
    CWebServer_NB_sliced *web = c->web;
    web->slicePath = remote_path;
    // The read resumes on the server right after the words already stored locally.
    web->sliceOffset = c->server_position + int64_t(sizeof(ChunkHeader)) + 4 * int64_t(present);
    web->sliceRemaining = int32_t(need) * 4;
    web->sliceDone = 0;
    web->sliceTarget = reinterpret_cast<uint8_t *>(c->buffer.data());
    web->sliceCallback = [this, c, present](int n) {
        if (n < 1) {
            c->Callback(false, -1);
            return;
        }
        // A partial trailing word is dropped, and nothing beyond the stream's total length is
        // taken.
        const int added = std::min(n / 4, c->header.level_words[0] - present);
        // Check the stream as it will stand before any of it is stored.
        std::vector<uint32_t> all(size_t(present) + size_t(std::max(added, 0)));
        if (present > 0 && file.LockedRead(c->local_position + int64_t(sizeof(ChunkHeader)), all.data(),
                                           present * 4) != present * 4) {
            c->Callback(false, -1);
            return;
        }
        if (added > 0)
            std::memcpy(all.data() + present, c->buffer.data(), size_t(added) * 4);
        ChunkHeader updated = c->header;
        updated.words_present = present + std::max(added, 0);
        // known_present = present, so only levels first completed by the new words are tested.
        if (!CheckLevels(updated, all.data(), updated.words_present, present)) {
            qCDebug(lcChunkStore) << "chunk" << c->row << c->column << "fails its check; dropped";
            // Clearing the local entry makes the next request fetch the chunk afresh.
            writeIndexEntry(c->row, c->column, 0);
            c->Callback(false, -1);
            return;
        }
        // The words are written before the header, so words_present never counts words that are
        // not yet on disk.
        if (added > 0 &&
            (!file.LockedWrite(c->local_position + int64_t(sizeof(ChunkHeader)) + 4 * int64_t(present),
                               c->buffer.data(), added * 4) ||
             !file.LockedWrite(c->local_position, &updated, int(sizeof updated)))) {
            c->Callback(false, -1);
            return;
        }
        c->header = updated;
        // A short answer keeps what it stored but fails the request when the wanted level is still
        // incomplete.
        if (c->header.words_present < c->header.level_words[c->level]) {
            c->Callback(false, -1);
            return;
        }
        c->Callback(true, c->header.level_present());
    };
    web->ReadSlices();
}
