/*
 * Lays out a ZTL chart in one byte vector. First comes a fixed header region written at fixed
 * offsets (magic, version, size, flags, georeference, palette, blend table), then a tile index of
 * 32-bit offsets. Tiles, texts, the extended block and the outline are appended after it, and each
 * offset is written back into its header field. Tiles are deduplicated by their encoded bytes, so
 * one stored tile can back many index entries. nearestMixTable and utf8ToLatin1 are the helpers
 * the command line uses to prepare a chart.
 */
#include "chartmaker/ZtlWriter.h"

#include "charts/ZentileHeader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace chartmaker {

namespace {

// Host byte order; `at + 4` must already lie within `f`.
void put32(std::vector<unsigned char> &f, size_t at, uint32_t v)
{
    std::memcpy(f.data() + at, &v, 4);
}

// Returns the offset at which `data` begins.
uint32_t append(std::vector<unsigned char> &f, const void *data, size_t length)
{
    const uint32_t at = uint32_t(f.size());
    const auto *p = static_cast<const unsigned char *>(data);
    f.insert(f.end(), p, p + length);
    return at;
}

// An empty text is recorded as offset 0, which can never point to a text because the header sits
// there. Any other text is NUL-terminated.
uint32_t appendString(std::vector<unsigned char> &f, const std::string &s)
{
    if (s.empty())
        return 0;
    const uint32_t at = append(f, s.data(), s.size());
    f.push_back(0);
    return at;
}

} // namespace

// Entry 128 * i + j is the entry, among the first `used`, nearest in squared RGB distance to the
// channel-wise average of entries i and j, with the average rounded down. 0xFF0000 and 0x0000FF
// mix to (127, 0, 127). Ties keep the lower index, and `used` below 1 is raised to 1 so that entry
// 0 is always a choice.
std::vector<unsigned char> nearestMixTable(const std::array<uint32_t, 128> &palette, int used)
{
    std::vector<unsigned char> table(128 * 128);
    if (used < 1)
        used = 1;
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) {
            const uint32_t a = palette[size_t(i)], b = palette[size_t(j)];
            const int r = (int((a >> 16) & 255) + int((b >> 16) & 255)) / 2;
            const int g = (int((a >> 8) & 255) + int((b >> 8) & 255)) / 2;
            const int bl = (int(a & 255) + int(b & 255)) / 2;
            int best = 0;
            long bestDistance = std::numeric_limits<long>::max();
            for (int c = 0; c < used; ++c) {
                const uint32_t p = palette[size_t(c)];
                const long dr = long((p >> 16) & 255) - r, dg = long((p >> 8) & 255) - g, db = long(p & 255) - bl;
                const long d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            table[size_t(128 * i + j)] = static_cast<unsigned char>(best);
        }
    return table;
}

bool writeZtl(const ZtlChart &chart, std::vector<unsigned char> &f, ZtlStats *stats)
{
    using H = ZentileHeader;
    const int w = chart.widthTiles, h = chart.heightTiles;
    // `pixels` must be exactly w x h whole tiles.
    if (w <= 0 || h <= 0 || chart.pixels.size() != size_t(w) * size_t(h) * H::kTilePixels)
        return false;
    // Header and tile index, zero-filled; everything later is appended after them.
    f.assign(H::TileIndex + size_t(4) * size_t(w) * size_t(h), 0);
    put32(f, H::Magic, chart.magic);
    put32(f, H::Version, chart.version);
    put32(f, H::WidthTiles, uint32_t(w));
    put32(f, H::HeightTiles, uint32_t(h));
    put32(f, H::Flags, chart.flags);
    std::memcpy(f.data() + H::GeoReference, chart.georef, sizeof chart.georef);
    for (int i = 0; i < 128; ++i)
        put32(f, H::Palette + 4 * i, chart.palette[size_t(i)]);
    // The caller's blend table is used only when it has exactly 128 x 128 entries; otherwise one
    // is computed over all 128 palette entries.
    const std::vector<unsigned char> blend =
        chart.blend.size() == 128 * 128 ? chart.blend : nearestMixTable(chart.palette, 128);
    std::memcpy(f.data() + H::BlendTable, blend.data(), blend.size());

    // Tiles, each distinct stored form once.
    std::unordered_map<std::string, uint32_t> written;
    const int imageWidth = w * H::kTileSize;
    std::vector<unsigned char> tile(H::kTilePixels);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // The tile is copied in image row order; encodeTile reorders the rows itself.
            for (int y = 0; y < H::kTileSize; ++y)
                std::memcpy(tile.data() + y * H::kTileSize,
                            chart.pixels.data() + size_t(r * H::kTileSize + y) * size_t(imageWidth) +
                                size_t(c * H::kTileSize),
                            H::kTileSize);
            const std::vector<unsigned char> stored = encodeTile(tile.data(), chart.encoding);
            // The key is the whole stored form, so only byte-identical tiles share one offset.
            const std::string key(stored.begin(), stored.end());
            auto it = written.find(key);
            if (it == written.end()) {
                // Offsets are 32-bit, so a tile that would end beyond 2^32 - 1 bytes is refused.
                if (f.size() + stored.size() > std::numeric_limits<uint32_t>::max())
                    return false;
                it = written.emplace(key, append(f, stored.data(), stored.size())).first;
                // `stored` counts only the first copy of each distinct tile, while `tiles` counts
                // every tile of the image.
                if (stats)
                    ++stats->stored[encodingOf(stored)];
            }
            if (stats)
                ++stats->tiles[encodingOf(stored)];
            put32(f, H::TileIndex + 4 * (size_t(r) * size_t(w) + size_t(c)), it->second);
        }

    put32(f, H::TitleFirst, appendString(f, chart.titleFirst));
    put32(f, H::TitleSecond, appendString(f, chart.titleSecond));
    put32(f, H::Identifier, appendString(f, chart.identifier));
    put32(f, H::Edition, appendString(f, chart.edition));
    put32(f, H::RevisionText, appendString(f, chart.revision));
    put32(f, H::Copyright, appendString(f, chart.copyright));
    put32(f, H::ScaleText, appendString(f, chart.scaleText));
    put32(f, H::DepthUnits, appendString(f, chart.depthUnits));
    put32(f, H::HeightUnits, appendString(f, chart.heightUnits));
    put32(f, H::NameString, appendString(f, chart.name));

    // Eight offset slots, indexed by the header's extended-block positions; the block is appended
    // only when at least one slot is filled.
    uint32_t ext[8] = {};
    ext[H::MapType] = appendString(f, chart.mapType);
    ext[H::AssociatedName] = appendString(f, chart.assocName);
    if (chart.hasShift) {
        const double shift[2] = {chart.latShift, chart.lonShift};
        ext[H::DatumShift] = append(f, shift, sizeof shift);
    }
    if (!chart.downloadAddress.empty()) {
        const uint32_t text = appendString(f, chart.downloadAddress);
        // A two-word record holding 8 and then the text's offset.
        const uint32_t record[2] = {8, text};
        ext[H::DownloadAddress] = append(f, record, sizeof record);
    }
    if (std::any_of(std::begin(ext), std::end(ext), [](uint32_t v) { return v != 0; }))
        put32(f, H::ExtendedBlock, append(f, ext, sizeof ext));

    if (!chart.outline.empty()) {
        // The outline's doubles start at an offset that is a multiple of 8.
        while (f.size() % 8)
            f.push_back(0);
        const uint32_t at = uint32_t(f.size());
        for (const auto &[lat, lon] : chart.outline) {
            const double point[2] = {lat, lon};
            append(f, point, sizeof point);
        }
        put32(f, H::OutlineCount, uint32_t(chart.outline.size()));
        put32(f, H::OutlineOffset, at);
    }
    return true;
}

// Accepts ASCII, plus two-byte sequences led by 0xC2 or 0xC3, which cover U+0080..U+00FF. "é" (C3
// A9) becomes ((0xC3 & 3) << 6) | 0x29 = 0xE9. Any other lead byte, a lead byte at the very end,
// or a second byte outside 0x80..0xBF gives false.
bool utf8ToLatin1(const std::string &utf8, std::string &latin1)
{
    latin1.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1.push_back(char(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            const unsigned char d = static_cast<unsigned char>(utf8[++i]);
            if ((d & 0xC0) != 0x80)
                return false;
            latin1.push_back(char(((c & 0x03) << 6) | (d & 0x3F)));
        } else {
            return false;
        }
    }
    return true;
}

} // namespace chartmaker
