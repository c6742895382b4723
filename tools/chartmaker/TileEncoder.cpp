/*
 * Encodes one 64 x 64 tile. The rows are first copied into stored order through CZentile::bitrev.
 * The colours are then listed in order of first appearance, with each pixel's index among them,
 * and the chosen form is built from that list. The forms differ by their first byte: 0 is Huffman,
 * 0x80 is fill, 1..127 is run-length (the colour count), and 129..254 is packed (256 minus the
 * count). encodingOf reads that byte back, so encodeTile has to keep each form's first byte inside
 * its own range.
 */
#include "chartmaker/TileEncoder.h"

#include "charts/Zentile.h"
#include "charts/huffman_decode.h"

#include <algorithm>
#include <cstring>

namespace chartmaker {

namespace {

// Tile side in pixels; T * T = 4096 pixels per tile.
constexpr int T = 64;

// Fewest bits that can hold every index below k, and at least 1 once k > 1: k = 1 gives 0, k = 2
// gives 1, k = 5 gives 3, k = 127 gives 7.
int codeBits(int k)
{
    int n = k > 1 ? 1 : 0;
    while ((1 << n) < k)
        ++n;
    return n;
}

// Colours in order of first appearance, and each pixel's index among them.
int colourList(const unsigned char *stored, unsigned char *colours, unsigned char *codes)
{
    // Maps a pixel byte to its colour index, or -1 while unseen. Since any byte value 0..255 can
    // occur, k can reach 256, which is why `colours` holds 256 entries.
    int map[256];
    std::fill(std::begin(map), std::end(map), -1);
    int k = 0;
    for (int i = 0; i < T * T; ++i) {
        const unsigned char v = stored[i];
        if (map[v] < 0) {
            map[v] = k;
            colours[k++] = v;
        }
        codes[i] = static_cast<unsigned char>(map[v]);
    }
    return k;
}

std::vector<unsigned char> fill(unsigned char colour)
{
    // Four bytes: the 0x80 marker, two zero bytes, then the single colour.
    return {0x80, 0, 0, colour};
}

std::vector<unsigned char> huffman(const unsigned char *stored)
{
    // Room for the encoder's output after the zero marker byte; the vector is then cut back to the
    // end pointer that encode returns.
    std::vector<unsigned char> out(size_t(T * T) * 4 + 1024);
    out[0] = 0;
    CHuffmanEncoding enc;
    unsigned char *end = enc.encode(stored, T * T, out.data() + 1);
    out.resize(size_t(end - out.data()));
    return out;
}

std::vector<unsigned char> runLength(const unsigned char *codes, const unsigned char *colours, int k)
{
    // Each output byte holds a run length in its high bits and a colour code in its low n bits.
    // longest = 255 >> n keeps the pair within a byte. For k = 5: n = 3 and longest = 31, so a run
    // of 40 pixels of code 2 becomes 250 ((31 << 3) | 2) followed by 74 ((9 << 3) | 2).
    const int n = codeBits(k);
    const int longest = 255 >> n;
    std::vector<unsigned char> out(size_t(1 + k));
    out[0] = static_cast<unsigned char>(k);
    std::memcpy(out.data() + 1, colours, size_t(k));
    int i = 0;
    // Runs cross row ends, since the codes are one contiguous stored-order array. A run is never
    // shorter than 1.
    while (i < T * T) {
        int j = i + 1;
        while (j < T * T && codes[j] == codes[i] && j - i < longest)
            ++j;
        out.push_back(static_cast<unsigned char>(((j - i) << n) | codes[i]));
        i = j;
    }
    return out;
}

std::vector<unsigned char> packed(const unsigned char *codes, const unsigned char *colours, int k)
{
    // k must be at least 2 so that n > 0 and 32 / n does not divide by zero.
    const int n = codeBits(k);
    const int perWord = 32 / n;
    // Codes are packed low bits first, perWord to a 32-bit word. For k = 5: n = 3, perWord = 10,
    // words = 410, and the size is 1 + 5 + 1640 = 1646 bytes.
    const int words = (T * T + perWord - 1) / perWord;
    std::vector<unsigned char> out(size_t(1 + k + 4 * words));
    out[0] = static_cast<unsigned char>(256 - k);
    std::memcpy(out.data() + 1, colours, size_t(k));
    for (int w = 0; w < words; ++w) {
        uint32_t word = 0;
        for (int c = 0; c < perWord && w * perWord + c < T * T; ++c)
            word |= uint32_t(codes[w * perWord + c]) << (n * c);
        // Each word is copied in host byte order.
        std::memcpy(out.data() + 1 + k + 4 * w, &word, 4);
    }
    return out;
}

} // namespace

TileEncoding encodingOf(const std::vector<unsigned char> &tile)
{
    // An empty vector has no marker byte, so it reports Smallest.
    if (tile.empty())
        return TileEncoding::Smallest;
    const unsigned char b = tile[0];
    if (b == 0)
        return TileEncoding::Huffman;
    if (b == 0x80)
        return TileEncoding::Fill;
    return b < 0x80 ? TileEncoding::RunLength : TileEncoding::Packed;
}

std::vector<unsigned char> encodeTile(const unsigned char *pixels, TileEncoding mode)
{
    unsigned char stored[T * T];
    // Stored row t is image row bitrev[t].
    for (int t = 0; t < T; ++t)
        std::memcpy(stored + t * T, pixels + CZentile::bitrev[t] * T, T);
    unsigned char colours[256], codes[T * T];
    const int k = colourList(stored, colours, codes);

    switch (mode) {
    case TileEncoding::Fill:
        if (k == 1)
            return fill(colours[0]);
        break;
    case TileEncoding::Huffman:
        return huffman(stored);
    case TileEncoding::RunLength:
        if (k <= 127)
            return runLength(codes, colours, k);
        break;
    case TileEncoding::Packed:
        if (k >= 2 && k <= 127)
            return packed(codes, colours, k);
        break;
    case TileEncoding::Smallest:
        break;
    }
    // Fallback when Smallest is asked for or the forced form cannot hold the tile. A uniform tile
    // always becomes fill. Otherwise Huffman, which takes any colour count, is the baseline.
    // Run-length and packed are tried only for k <= 127, because their first bytes must stay below
    // or above 0x80. The strict < keeps the earlier form on a tie, so Huffman beats run-length and
    // run-length beats packed.
    if (k == 1)
        return fill(colours[0]);
    std::vector<unsigned char> best = huffman(stored);
    if (k <= 127) {
        auto rle = runLength(codes, colours, k);
        if (rle.size() < best.size())
            best = std::move(rle);
        auto bits = packed(codes, colours, k);
        if (bits.size() < best.size())
            best = std::move(bits);
    }
    return best;
}

const char *encodingName(TileEncoding form)
{
    switch (form) {
    case TileEncoding::Fill:
        return "fill";
    case TileEncoding::Huffman:
        return "huffman";
    case TileEncoding::RunLength:
        return "run-length";
    case TileEncoding::Packed:
        return "packed";
    case TileEncoding::Smallest:
        break;
    }
    // Smallest, and any value outside the enum, print as "smallest".
    return "smallest";
}

} // namespace chartmaker
