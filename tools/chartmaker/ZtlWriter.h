#pragma once
// Writes a single-file ZTL chart (layout in charts/ZentileHeader.h) from an
// image of palette indexes. Identical stored tiles are written once and
// shared through the tile index. Texts are given as Latin-1 bytes.
#include "chartmaker/TileEncoder.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace chartmaker {

struct ZtlChart
{
    int widthTiles = 0;
    int heightTiles = 0;
    std::vector<unsigned char> pixels; // 64 W x 64 H palette indexes, row by row
    std::array<uint32_t, 128> palette{}; // 0xRRGGBB
    std::vector<unsigned char> blend;    // 128 x 128; empty: nearest colour of each even mix
    double georef[40] = {};

    uint32_t magic = 0x1423D5FE;
    uint32_t version = 0x00000005; // revision | kind << 24
    uint32_t flags = 0;

    std::string titleFirst, titleSecond, identifier, edition, revision, copyright, scaleText, depthUnits,
        heightUnits, name, mapType, assocName, downloadAddress;
    bool hasShift = false;
    double latShift = 0, lonShift = 0;
    std::vector<std::pair<double, double>> outline; // latitude, longitude

    TileEncoding encoding = TileEncoding::Smallest;
};

struct ZtlStats
{
    std::map<TileEncoding, int> tiles;  // tiles of the image by stored form
    std::map<TileEncoding, int> stored; // distinct stored tiles by form
};

// The blend table that maps every pair of palette entries to the entry
// nearest their even mix.
std::vector<unsigned char> nearestMixTable(const std::array<uint32_t, 128> &palette, int used);

bool writeZtl(const ZtlChart &chart, std::vector<unsigned char> &out, ZtlStats *stats = nullptr);

// UTF-8 to Latin-1; false when a character has no Latin-1 form.
bool utf8ToLatin1(const std::string &utf8, std::string &latin1);

} // namespace chartmaker
