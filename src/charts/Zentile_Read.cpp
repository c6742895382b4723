// Tile decoding and rectangle reads of CZentile.
//
// The 64 rows of a tile are stored in 6-bit-reversed order (0, 32, 16, 48, 8,
// ...), so the first 64 >> L stored rows are every 2^L-th image row: a read
// at level L decodes 4096 >> L pixels and stops.
//
// A tile begins with one byte b:
//   0x00          Huffman-coded pixels (huffman_decode.h)
//   0x01..0x7F    run-length: k = b colours in bytes 1..k, then run bytes
//                 v: colour (v & mask), length v >> n   (n = bits for k colours)
//   0x80          uniform in the colour of byte 3
//   0x81..0xFF    packed bits: k = -b colours, then u32 words of n-bit codes,
//                 lowest first (k = 1: uniform in the colour of byte 1)
// e.g. 02 05 09 | 0A 0B 1C ...  two colours 5 and 9, n = 1: runs 5x5, 5x9, 14x5
#include "charts/ChartsLog.h"
#include "charts/Zentile.h"
#include "charts/huffman_decode.h"

#include <algorithm>
#include <cstring>

const int CZentile::bitrev[64] = {0, 32, 16, 48, 8,  40, 24, 56, 4, 36, 20, 52, 12, 44, 28, 60,
                                  2, 34, 18, 50, 10, 42, 26, 58, 6, 38, 22, 54, 14, 46, 30, 62,
                                  1, 33, 17, 49, 9,  41, 25, 57, 5, 37, 21, 53, 13, 45, 29, 61,
                                  3, 35, 19, 51, 11, 43, 27, 59, 7, 39, 23, 55, 15, 47, 31, 63};

namespace {

// Bits needed for k colours: 0 for one colour, otherwise the least n >= 1
// with 2^n >= k.
int codeBits(int k)
{
    int n = k > 1 ? 1 : 0;
    while ((1 << n) < k)
        ++n;
    return n;
}

// The colour list of a run-length or packed tile, padded so that every code
// the mask admits can be looked up; bytes past the tile's end read as 0.
void colourList(const unsigned char *tile, size_t length, int codes, unsigned char *colours)
{
    for (int i = 0; i < codes; ++i)
        colours[i] = size_t(1 + i) < length ? tile[1 + i] : 0;
}

} // namespace

void CZentile::ReadBlock_bitmap(const unsigned char *tile, size_t length, int rows, unsigned char *out)
{
    const int pixels = ZentileHeader::kTileSize * rows;
    const int k = 256 - tile[0];
    if (k == 1) {
        std::memset(out, length > 1 ? tile[1] : 0, size_t(pixels));
        return;
    }
    const int n = codeBits(k);
    const int perWord = 32 / n;
    const unsigned int mask = (1u << n) - 1;
    unsigned char colours[128];
    colourList(tile, length, 1 << n, colours);

    const size_t first = size_t(1 + k);
    const size_t words = first < length ? (length - first) / 4 : 0;
    int done = 0;
    const unsigned char *p = tile + first;
    for (size_t w = 0; w < words && done < pixels; ++w, p += 4) {
        unsigned int word;
        std::memcpy(&word, p, 4);
        const int count = pixels - done < perWord ? pixels - done : perWord;
        for (int i = 0; i < count; ++i) {
            out[done + i] = colours[word & mask];
            word >>= n;
        }
        done += count;
    }
    if (done < pixels) {
        qCDebug(lcCharts) << "packed tile ends after" << done << "of" << pixels << "pixels";
        std::memset(out + done, 0, size_t(pixels - done));
    }
}

void CZentile::UnpackBlock(const unsigned char *tile, size_t length, unsigned char *out, int rows)
{
    const int pixels = ZentileHeader::kTileSize * rows;
    if (pixels <= 0 || length == 0)
        return;
    const unsigned char b = tile[0];
    if (b == 0) {
        if (!CHuffmanEncoding::decode(tile + 1, length - 1, out, pixels)) {
            qCDebug(lcCharts) << "Huffman tile leaves its data";
            std::memset(out, 0, size_t(pixels));
        }
        return;
    }
    if (b == 0x80) {
        std::memset(out, length > 3 ? tile[3] : 0, size_t(pixels));
        return;
    }
    if (b > 0x80) {
        ReadBlock_bitmap(tile, length, rows, out);
        return;
    }

    const int k = b;
    const int n = codeBits(k);
    const unsigned int mask = (1u << n) - 1;
    unsigned char colours[128];
    colourList(tile, length, 1 << n, colours);
    int done = 0;
    for (size_t i = size_t(1 + k); i < length && done < pixels; ++i) {
        const unsigned int v = tile[i];
        int run = int(v >> n);
        if (run > pixels - done)
            run = pixels - done;
        std::memset(out + done, colours[v & mask], size_t(run));
        done += run;
    }
    if (done < pixels) {
        qCDebug(lcCharts) << "run-length tile ends after" << done << "of" << pixels << "pixels";
        std::memset(out + done, 0, size_t(pixels - done));
    }
}

int CZentile::ReadRectRGB(int x, int y, int w, int h, int stride, int level, unsigned int *out,
                          ThreadDataForRead *data)
{
    if (w <= 0 || h <= 0 || !m_header)
        return 0;
    if (level > 0)
        return readRectReduced(x, y, w, h, stride, level, out, data);
    if (level < 0)
        return readRectEnlarged(x, y, w, h, stride, level, out, data);

    constexpr int T = ZentileHeader::kTileSize;
    unsigned char *buffer = data->tile;
    for (int i = 0; T * (i + 1) <= h; ++i) {
        for (int j = 0; T * (j + 1) <= w; ++j) {
            if (ReadBlock(x / T + j, y / T + i, 0, buffer, data) != 0)
                return 1;
            unsigned int *dst = out + size_t(T * i) * size_t(stride) + size_t(T * j);
            for (int r = 0; r < T; ++r, dst += stride) {
                const unsigned char *src = buffer + bitrev[r] * T;
                for (int c = 0; c < T; ++c)
                    dst[c] = m_palette[src[c]];
            }
        }
    }
    return 0;
}

// Reduced by 2^level: each tile is read with twice the rows needed, and each
// output pixel blends a 2 x 2 sample through the file's blend table.
int CZentile::readRectReduced(int x, int y, int w, int h, int stride, int level, unsigned int *out,
                              ThreadDataForRead *data)
{
    constexpr int T = ZentileHeader::kTileSize;
    if (level > 6)
        return 0;
    const int s = T >> level;
    const int d = 1 << (level - 1);
    const int64_t coveredW = int64_t(w) << level;
    const int64_t coveredH = int64_t(h) << level;
    const unsigned char *blend = m_header + ZentileHeader::BlendTable;
    auto mix = [blend](unsigned int i, unsigned int j) { return blend[(128 * i + j) & 0x3FFF]; };
    unsigned char *buffer = data->tile;
    for (int i = 0; int64_t(T) * (i + 1) <= coveredH; ++i) {
        for (int j = 0; int64_t(T) * (j + 1) <= coveredW; ++j) {
            if (ReadBlock(x / T + j, y / T + i, level - 1, buffer, data) != 0)
                return 1;
            unsigned int *dst = out + size_t((T * i) >> level) * size_t(stride) + size_t((T * j) >> level);
            for (int k = 0; k < s; ++k, dst += stride) {
                const unsigned char *a = buffer + (bitrev[2 * k] >> (level - 1)) * T;
                const unsigned char *b = buffer + (bitrev[2 * k + 1] >> (level - 1)) * T;
                for (int m = 0; m < s; ++m) {
                    const int c = m << level;
                    const unsigned int p = mix(a[c], b[c + d]);
                    const unsigned int q = mix(b[c], a[c + d]);
                    dst[m] = m_palette[mix(p, q)];
                }
            }
        }
    }
    return 0;
}

namespace {
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
} // namespace

// Enlarged by f = 2^-level: every image pixel fills an f x f square.
int CZentile::readRectEnlarged(int x, int y, int w, int h, int stride, int level, unsigned int *out,
                               ThreadDataForRead *data)
{
    constexpr int T = ZentileHeader::kTileSize;
    if (level < -16)
        return 0;
    const int shift = -level;
    const int f = 1 << shift;
    const int imageW = w >> shift;
    const int imageH = h >> shift;
    if (imageW <= 0 || imageH <= 0)
        return 0;
    unsigned char *buffer = data->tile;
    const int row0 = floorDiv(y, T), row1 = floorDiv(y + imageH - 1, T);
    const int col0 = floorDiv(x, T), col1 = floorDiv(x + imageW - 1, T);
    for (int row = row0; row <= row1; ++row) {
        for (int col = col0; col <= col1; ++col) {
            if (ReadBlock(col, row, 0, buffer, data) != 0)
                return 1;
            const int top = std::max(y, row * T), bottom = std::min(y + imageH, row * T + T);
            const int left = std::max(x, col * T), right = std::min(x + imageW, col * T + T);
            for (int iy = top; iy < bottom; ++iy) {
                const unsigned char *src = buffer + bitrev[iy - row * T] * T;
                unsigned int *line = out + size_t(iy - y) * size_t(f) * size_t(stride);
                for (int ix = left; ix < right; ++ix) {
                    const unsigned int colour = m_palette[src[ix - col * T]];
                    unsigned int *cell = line + size_t(ix - x) * size_t(f);
                    for (int k = 0; k < f; ++k)
                        cell[k] = colour;
                }
                // The other f - 1 rows of the squares repeat the first.
                unsigned int *first = line + size_t(left - x) * size_t(f);
                for (int k = 1; k < f; ++k)
                    std::memcpy(first + size_t(k) * size_t(stride), first, size_t(right - left) * size_t(f) * 4);
            }
        }
    }
    return 0;
}
