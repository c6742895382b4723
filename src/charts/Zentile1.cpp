/*
 * Reads one tile of a single-file chart: the tile's file offset comes from the u32 tile index
 * after the header, and the bytes mapped at that offset are unpacked at the wanted level into the
 * caller's buffer.
 */
#include "charts/Zentile1.h"

#include <cstring>

int CZentile1::ReadBlock(int col, int row, int level, unsigned char *out, ThreadDataForRead *data)
{
    if (level < 0 || level > 6)
        return 0;
    const int bytes = ZentileHeader::kTilePixels >> level;
    const int w = widthInTiles();
    if (col < 0 || row < 0 || col >= w || row >= heightInTiles() || !m_header ||
        headerWord(ZentileHeader::TileIndex) == 0) {
        std::memset(out, 1, size_t(bytes));
        return 0;
    }
    // The tile index lies inside the first view, which was checked at open.
    const uint64_t entry = ZentileHeader::TileIndex + 4 * (uint64_t(row) * uint64_t(w) + uint64_t(col));
    const uint32_t offset = ZentileHeader::u32(m_header + entry);
    size_t available = 0;
    if (const unsigned char *p = get_addr(offset, &available))
        UnpackBlock(p, available, out, ZentileHeader::kTileSize >> level);
    else
        std::memset(out, 0, size_t(bytes));
    unlock_addr();
    return 0;
}
