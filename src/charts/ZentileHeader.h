#pragma once
// The fixed layout of a ZTL chart file. All values are little-endian.
//
//   0x000   96 bytes  header words (below)
//   0x060  320 bytes  georeference: 40 doubles (Geo_ref_coeff_t)
//   0x1A0  512 bytes  palette: 128 x u32, red bits 16..23, green 8..15, blue 0..7
//   0x3A0  512 bytes  unused
//   0x5A0  16 KiB     blend table: byte 128 i + j = the index of an even mix of i and j
//   0x45A0 4 W H      tile index: u32 file offset of tile (c, r) at 0x45A0 + 4 (r W + c)
//   then tiles, strings (zero-terminated Latin-1; offset 0 = absent), the
//   extended header block, the datum-shift record, the download-address
//   record and the outline points, each found through an offset.
//
// Header words:
//   0x00 magic 0x1423D5FE (0x1423D5FF too)   0x04 version: bits 0..23 revision (<= 5),
//   bits 24..31 kind (0x00 single file, 0x01/0x20 chunked)   0x08 W tiles  0x0C H tiles
//   0x10 title (second choice)  0x14 title (first choice)  0x18 identifier  0x1C edition
//   0x20 revision  0x28 copyright  0x2C scale text  0x34 depth units  0x38 height units
//   0x40 flags  0x44 name  0x54 extended block offset  0x58 outline point count
//   0x5C outline offset
// Extended block (8 x u32): 0 map type, 1 datum-shift record (f64 lat, f64 lon),
//   5 unused record, 6 associated data name, 7 download-address record
//   (u32 size including itself, u32 string offset).
// Outline points: f64 latitude, f64 longitude each.
#include <cstdint>
#include <cstring>

struct ZentileHeader
{
    static constexpr uint32_t kMagic = 0x1423D5FE;
    static constexpr uint32_t kMaxRevision = 5;
    static constexpr int kTileSize = 64;
    static constexpr int kTilePixels = kTileSize * kTileSize;
    static constexpr int kPaletteSize = 128;

    enum Offset : uint32_t {
        Magic = 0x00,
        Version = 0x04,
        WidthTiles = 0x08,
        HeightTiles = 0x0C,
        TitleSecond = 0x10,
        TitleFirst = 0x14,
        Identifier = 0x18,
        Edition = 0x1C,
        RevisionText = 0x20,
        Copyright = 0x28,
        ScaleText = 0x2C,
        DepthUnits = 0x34,
        HeightUnits = 0x38,
        Flags = 0x40,
        NameString = 0x44,
        ExtendedBlock = 0x54,
        OutlineCount = 0x58,
        OutlineOffset = 0x5C,
        GeoReference = 0x60,
        Palette = 0x1A0,
        BlendTable = 0x5A0,
        TileIndex = 0x45A0,
    };

    enum ExtendedWord { MapType = 0, DatumShift = 1, UnusedRecord = 5, AssociatedName = 6, DownloadAddress = 7 };

    enum Kind : uint32_t { SingleFile = 0x00, Chunked = 0x01, ChunkedAlt = 0x20 };

    static bool isMagic(uint32_t word) { return (word | 1u) == (kMagic | 1u); }
    static uint32_t kindOf(uint32_t version) { return version >> 24; }
    static uint32_t revisionOf(uint32_t version) { return version & 0xFFFFFFu; }

    // The bytes a single-file chart needs mapped from its start: the header,
    // the tile index and 8 bytes more. Computed in 64 bits: W and H are
    // outside input.
    static uint64_t singleFileIndexEnd(int32_t w, int32_t h)
    {
        return 4ull * uint64_t(uint32_t(w)) * uint64_t(uint32_t(h)) + TileIndex + 8;
    }

    static uint32_t u32(const unsigned char *p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static int32_t i32(const unsigned char *p)
    {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static double f64(const unsigned char *p)
    {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
};
