/*
 * Builds the chunk store of a chunked chart. encodeChunk reorders a chunk's rows by chunk_bitrev
 * and Huffman-run-encodes them. It then decodes prefixes of the stream to find how many words each
 * level needs, and checksums those words. writeZt3 lays out the file header, an 8-byte index entry
 * per chunk, and then each stored chunk as a 4-byte-aligned header followed by its words, applying
 * the absent, blank and bad-checksum options on the way. writeChunkedZtl makes the header-only ZTL
 * that goes with the store.
 */
#include "chartmaker/Zt3Writer.h"

#include "charts/huffman_decode.h"

#include <algorithm>
#include <cstring>

namespace chartmaker {

namespace {
using CF = CZentile::CChunkFile;

// Writes at any offset, zero-filling the vector out to at + n first, so gaps left by alignment
// read as zero.
void put(std::vector<unsigned char> &out, size_t at, const void *data, size_t n)
{
    if (out.size() < at + n)
        out.resize(at + n, 0);
    std::memcpy(out.data() + at, data, n);
}
} // namespace

bool encodeChunk(const unsigned char *image, std::vector<uint32_t> &words, Zt3ChunkHeader &header)
{
    std::vector<unsigned char> stored(CF::kChunkBytes);
    for (int i = 0; i < CF::kChunkSide; ++i)
        std::memcpy(stored.data() + size_t(i) * CF::kChunkSide,
                    image + size_t(CF::chunk_bitrev[i]) * CF::kChunkSide, CF::kChunkSide);

    // Scratch space of 0x100000 words. A count of zero or less, or one that fills the whole space,
    // is refused.
    std::vector<uint32_t> space(0x100000);
    CHuffmanEncoding encoder;
    const int n = encoder.encode_run(stored.data(), CF::kChunkBytes, space.data(), int(space.size()));
    if (n <= 0 || n >= 0x100000)
        return false;
    words.assign(space.begin(), space.begin() + n);

    header = Zt3ChunkHeader{};
    std::vector<unsigned char> check(CF::kChunkBytes);
    // Level k is the first kChunkBytes >> k stored bytes; with rows bit-reversed, that prefix is a
    // spread-out subset of the image's rows. decode_run returns the word after the last one it
    // used. That gives the fewest words for the level, and the comparison confirms the round trip:
    // level 2, for example, must decode a quarter of the chunk exactly.
    for (int k = 0; k < CF::kLevels; ++k) {
        const unsigned pixels = unsigned(CF::kChunkBytes >> k);
        const unsigned *end = CHuffmanEncoding::decode_run(words.data(), unsigned(n), check.data(), pixels);
        if (!end || std::memcmp(check.data(), stored.data(), pixels) != 0)
            return false;
        header.level_words[k] = int32_t(end - words.data());
        header.level_checksum[k] = CF::checksumOf(words.data(), header.level_words[k]);
    }
    // The level-0 stream is the whole stream.
    header.level_words[0] = n;
    header.level_checksum[0] = CF::checksumOf(words.data(), n);
    header.words_present = n;
    return header.is_good();
}

bool writeZt3(const std::vector<unsigned char> &pixels, int width, int height, const Zt3Options &options,
              std::vector<unsigned char> &out, Zt3Stats *stats)
{
    // The pixel count must match width x height exactly.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        return false;
    Zt3FileHeader fh;
    fh.magic = CF::kMagic;
    fh.opaque_levels_to = options.opaqueLevelsTo;
    // Round up, so a partial chunk at the right or bottom still gets a column or row.
    fh.columns = (width + CF::kChunkSide - 1) / CF::kChunkSide;
    fh.rows = (height + CF::kChunkSide - 1) / CF::kChunkSide;
    if (!fh.is_usable())
        return false;

    const int chunks = fh.columns * fh.rows;
    // The index is zeroed up front, so absent chunks keep entry 0 without any further write.
    out.assign(size_t(CF::kIndexStart) + size_t(chunks) * 8, 0);
    put(out, 0, &fh, sizeof fh);
    Zt3Stats local;
    // Counts go to a local when the caller passes no stats.
    Zt3Stats &st = stats ? *stats : local;
    st = Zt3Stats{};
    st.positions.assign(size_t(chunks), 0);

    std::vector<unsigned char> image(CF::kChunkBytes);
    for (int cy = 0; cy < fh.rows; ++cy) {
        for (int cx = 0; cx < fh.columns; ++cx) {
            const int number = cy * fh.columns + cx;
            int64_t entry = 0;
            if (options.absent.count(number)) {
                ++st.absent;
            } else {
                // Filled with index 1 first, so the part of an edge chunk beyond the image reads
                // as 1.
                std::memset(image.data(), 1, image.size());
                for (int y = 0; y < CF::kChunkSide && cy * CF::kChunkSide + y < height; ++y) {
                    const int x0 = cx * CF::kChunkSide;
                    const int w = std::min(CF::kChunkSide, width - x0);
                    std::memcpy(image.data() + size_t(y) * CF::kChunkSide,
                                pixels.data() + size_t(cy * CF::kChunkSide + y) * size_t(width) + size_t(x0),
                                size_t(w));
                }
                // A chunk holding only index 1, padding included, is stored as blank unless
                // uniformOneIsBlank is off.
                const bool uniformOne = options.uniformOneIsBlank &&
                                        std::all_of(image.begin(), image.end(), [](unsigned char v) { return v == 1; });
                if (options.blank.count(number) || uniformOne) {
                    entry = -1;
                    ++st.blank;
                } else {
                    std::vector<uint32_t> words;
                    Zt3ChunkHeader ch;
                    if (!encodeChunk(image.data(), words, ch))
                        return false;
                    if (number == options.wrongChecksum) {
                        // Every level checksum is shifted by one, wrapping within a byte.
                        for (auto &c : ch.level_checksum)
                            c = uint8_t(c + 1);
                    }
                    // The record starts at the next multiple of 4: a vector of 1030 bytes puts it
                    // at 1032.
                    entry = int64_t((out.size() + 3) & ~size_t(3));
                    put(out, size_t(entry), &ch, sizeof ch);
                    put(out, size_t(entry) + sizeof ch, words.data(), words.size() * 4);
                    ++st.stored;
                }
            }
            st.positions[size_t(number)] = entry;
            // Each 8-byte index entry, in host byte order, is 0 (absent), -1 (blank) or the
            // record's byte offset.
            put(out, size_t(CF::kIndexStart) + size_t(number) * 8, &entry, 8);
        }
    }
    return true;
}

} // namespace chartmaker

namespace chartmaker {

// `chart` is taken by value, so the caller's chart is untouched. The version keeps its low 24 bits
// and gets the Chunked kind in its top byte. Every pixel becomes index 1, so each tile encodes to
// the same fill bytes, which writeZtl stores once and shares across the whole tile index.
bool writeChunkedZtl(ZtlChart chart, std::vector<unsigned char> &out)
{
    chart.version = (chart.version & 0xFFFFFFu) | (uint32_t(ZentileHeader::Chunked) << 24);
    chart.pixels.assign(size_t(chart.widthTiles) * size_t(chart.heightTiles) * ZentileHeader::kTilePixels, 1);
    chart.encoding = TileEncoding::Smallest;
    return writeZtl(chart, out);
}

} // namespace chartmaker
