/*
 * Serves tiles of a chunked chart from decoded chunks kept in an LRU cache. A read finds its
 * chunk, asks for the level it needs, copies its tile's rows out of the chunk and unlocks it. A
 * chunk loads through the CChunkFile opened beside the chart by OnOpen, so every read needs OnOpen
 * to have succeeded. The chunk walks and the download test ask the same store which chunks are
 * complete and turn chunk numbers into chart outlines.
 */
#include "charts/Zentile3.h"

#include "core/formatMessage.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

Q_DECLARE_LOGGING_CATEGORY(lcChunkStore)

namespace {
// R4: the reversal of 4 bits; a tile's i-th stored row is chunk stored row
// R4(tile row in the chunk) + 16 i.
constexpr int kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
} // namespace

// ---------------------------------------------------------------------------
// Cached chunks

CZentile3::CachedChunk::CachedChunk() : data(CChunkFile::kChunkBytes) {}

// Lower levels are finer, so wanted only ever moves down until markNotLoaded resets it.
void CZentile3::CachedChunk::request(ChunkRequest &r)
{
    if (r.level < wanted.load())
        wanted.store(r.level);
}

void CZentile3::CachedChunk::markNotLoaded()
{
    // 999 is above every level, so the next request lowers wanted below loaded and needsLoad turns
    // true.
    wanted.store(999);
    loaded = 999;
    present = 999;
}

void CZentile3::CachedChunk::load(CZentile3 *chart, ChunkRequest &r)
{
    const int cx = keyColumn(key()), cy = keyRow(key());
    // present starts equal to loaded and is then replaced by the level ReadChunk reports it
    // delivered.
    loaded = present = wanted.load();
    CChunkFile *file = chart->m_chunkFile.get();
    int out = CChunkFile::kNoLevel;
    const bool ok = file && file->ReadChunk(cy, cx, loaded, data.data(), file->get_chunk_index(cx, cy), out, r.data);
    present = out;
    if (!ok)
        std::memset(data.data(), 0, data.size());
    ++chart->m_loads;
}

// ---------------------------------------------------------------------------
// Opening

CZentile3::CZentile3() = default;

CZentile3::~CZentile3()
{
    m_chunkFile.reset();
}

bool CZentile3::OnOpen()
{
    if (!m_open)
        return false;
    // The upper-case extension is tried first; the lower-case name is used when stat cannot find
    // it.
    std::string companion = change_file_extension(m_path, "ZT3");
    struct stat st;
    if (::stat(companion.c_str(), &st) != 0)
        companion = change_file_extension(m_path, "zt3");
    m_chunkFile = std::make_unique<CChunkFile>(companion, m_chunkOrigin);
    // A store whose file stayed closed is dropped, so ReadBlock returns 1 and the walks find
    // nothing.
    if (m_chunkFile->file.mode() == CFile64::modeClosed) {
        qCDebug(lcChunkStore) << "chunk store is not usable:" << companion.c_str();
        m_chunkFile.reset();
        return false;
    }
    return true;
}

bool CZentile3::is_writable() const
{
    return m_chunkFile && m_chunkFile->isWritable();
}

// ---------------------------------------------------------------------------
// Reading tiles

int CZentile3::ReadBlock(int col, int row, int level, unsigned char *out, ThreadDataForRead *data)
{
    if (!m_chunkFile)
        return 1;
    // Level 2 gives 64 >> 2 = 16 rows of 64 bytes, so 1024 bytes are written.
    const int rows = 64 >> std::clamp(level, 0, 6);
    if (col < 0 || row < 0 || col >= widthInTiles() || row >= heightInTiles()) {
        std::memset(out, 1, size_t(rows) * 64);
        return 0;
    }
    const int cx = col / kTilesPerChunk, cy = row / kTilesPerChunk;
    // The chunk level may reach 9, while the rows copied stop at level 6.
    ChunkRequest request{std::clamp(level, 0, 9), data};
    CachedChunk *chunk = m_cache.Get(positionKey(cx, cy), request);
    // present above loaded means the store delivered a coarser level than asked; the gap is kept
    // as the thread's worst shortfall.
    if (chunk->present > chunk->loaded && data) {
        data->shortfall = std::max(data->shortfall, chunk->present - chunk->loaded);
        if (data->missing_data)
            data->missing_data(data->user, m_chunkFile.get(), cy, cx, chunk->present, chunk->loaded);
    }
    const unsigned char *src = chunk->data.data() + 64 * (col % kTilesPerChunk);
    // Tile row 18 lies at row 2 of its chunk; kRev4[2] = 4, so its stored rows are 4, 20, 36 and
    // so on.
    const int first = kRev4[row % kTilesPerChunk];
    for (int i = 0; i < rows; ++i)
        std::memcpy(out + 64 * i, src + size_t(first + 16 * i) * CChunkFile::kChunkSide, 64);
    // The copy is done, so the chunk's lock is released.
    chunk->unlock();
    return 0;
}

void CZentile3::invalidate_read_cache(uint64_t position_key)
{
    m_cache.invalidate(position_key);
}

void CZentile3::invalidate_read_cache()
{
    m_cache.invalidateAll();
}

// ---------------------------------------------------------------------------
// Downloaded parts

void CZentile3::GetChunkOutline(int cx, int cy, int inset, Vertex *corners)
{
    const int side = CChunkFile::kChunkSide;
    // The outline is inset pixels inside the chunk square, corners ordered top-left, top-right,
    // bottom-right, bottom-left.
    const int left = cx * side + inset, right = (cx + 1) * side - inset;
    const int top = cy * side + inset, bottom = (cy + 1) * side - inset;
    const int xs[4] = {left, right, right, left};
    const int ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        double lat = 0, lon = 0;
        xy_to_latlong(xs[i], ys[i], lat, lon);
        corners[i] = Vertex(lon, lat);
    }
}

bool CZentile3::GetNextChunkInfoOneChunk(int64_t &index, Vertex *corners, bool &downloaded)
{
    downloaded = false;
    // The index is advanced before the search, so passing back the last index returned resumes
    // after it.
    index += 1;
    if (!m_chunkFile || index < m_chunkOrigin) {
        index = -1;
        return false;
    }
    const int columns = chunkColumns(), rows = chunkRows();
    int cx, cy;
    get_chunk_xy(index, cx, cy);
    // cx restarts at 0 on each new row while index keeps counting, so index stays the chunk number
    // of (cx, cy).
    for (; cy < rows; ++cy, cx = 0) {
        for (; cx < columns; ++cx, ++index) {
            if (m_chunkFile->ChunkIsFullyDownloaded(cy, cx)) {
                downloaded = true;
                GetChunkOutline(cx, cy, 50, corners);
                return true;
            }
        }
    }
    index = -1;
    return false;
}

bool CZentile3::GetNextChunkInfo(int64_t &index, Vertex *corners, bool &downloaded)
{
    if (!GetNextChunkInfoOneChunk(index, corners, downloaded))
        return false;
    // Later chunks next in number and on the same row are merged in by taking their right-hand
    // corners.
    for (;;) {
        int64_t next = index;
        Vertex more[4];
        bool nextDownloaded = false;
        if (!GetNextChunkInfoOneChunk(next, more, nextDownloaded) || next != index + 1 ||
            nextDownloaded != downloaded)
            break;
        int cx, cy, ncx, ncy;
        get_chunk_xy(index, cx, cy);
        get_chunk_xy(next, ncx, ncy);
        if (ncy != cy)
            break;
        index = next;
        corners[1] = more[1];
        corners[2] = more[2];
    }
    return true;
}

bool CZentile3::appearsFullyDownloadedWithin(const CBounds &box)
{
    if (!m_chunkFile || !m_chunkFile->hasHeader())
        return false;
    const CChunkFile::FileHeader h = m_chunkFile->headerCopy();
    const double lats[2] = {box.min_y, box.max_y};
    const double lons[2] = {box.min_x, box.max_x};
    // The four box corners are projected and their pixel extremes taken.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (double lat : lats)
        for (double lon : lons) {
            double x = 0, y = 0;
            latlong_to_xy(lat, lon, x, y);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    auto chunkOf = [](double v) {
        // Non-finite values fall to -1 or 1 << 20, which the clamps below then bring into the
        // chart's chunk range.
        if (!std::isfinite(v))
            return v < 0 ? -1 : 1 << 20;
        // The clamp keeps the int conversion in range; x = -5 gives floor(-5 / side) = -1, raised
        // to 0 below.
        const double c = std::floor(std::trunc(std::clamp(v, -1e9, 1e9)) / CChunkFile::kChunkSide);
        return int(c);
    };
    const int c0 = std::max(chunkOf(minX), 0), c1 = std::min(chunkOf(maxX), h.columns - 1);
    const int r0 = std::max(chunkOf(minY), 0), r1 = std::min(chunkOf(maxY), h.rows - 1);
    // Only the four corner chunks and the middle one are checked, so a gap between them goes
    // unseen.
    const int probes[5][2] = {{r0, c0}, {r0, c1}, {r1, c0}, {r1, c1}, {(r0 + r1) / 2, (c0 + c1) / 2}};
    for (const auto &p : probes) {
        if (!m_chunkFile->ChunkIsFullyDownloaded(p[0], p[1]))
            return false;
    }
    return true;
}
