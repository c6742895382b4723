#pragma once
// Writes the ZT3 chunk store of a chunked chart (layout in charts/ZTL_Chunk.h)
// as one plain file, the form the chunk server keeps: header, index, then
// every stored chunk whole. Each chunk is one run stream over its 1024 stored
// rows (10-bit reversed order) with tight level_words: the fewest words from
// which the decoder rebuilds each level.
#include "charts/ZTL_Chunk.h"

#include <cstdint>
#include <set>
#include <vector>

namespace chartmaker {

using Zt3ChunkHeader = CZentile::CChunkFile::ChunkHeader;
using Zt3FileHeader = CZentile::CChunkFile::FileHeader;

// Encodes one chunk given as 1024 x 1024 palette indexes in image order.
// False when it does not fit the format.
bool encodeChunk(const unsigned char *image, std::vector<uint32_t> &words, Zt3ChunkHeader &header);

struct Zt3Options
{
    std::set<int> absent;       // chunk numbers left out (index entry 0)
    std::set<int> blank;        // chunk numbers stored as blank (-1)
    bool uniformOneIsBlank = true; // chunks of only palette index 1 become blank
    int wrongChecksum = -1;     // a chunk number whose level checksums are all off by one
    int32_t opaqueLevelsTo = -1;
};

struct Zt3Stats
{
    int stored = 0, blank = 0, absent = 0;
    std::vector<int64_t> positions; // per chunk number: index entry written
};

// `pixels` holds width x height palette indexes, row by row; pixels beyond
// the image read as index 1.
bool writeZt3(const std::vector<unsigned char> &pixels, int width, int height, const Zt3Options &options,
              std::vector<unsigned char> &out, Zt3Stats *stats = nullptr);

} // namespace chartmaker

#include "chartmaker/ZtlWriter.h"

namespace chartmaker {

// The ZTL file of a chunked chart: the header, texts, georeference and
// palette of `chart` with the chunked kind. Its pixels live in the store, so
// the file's own tiles are one uniform tile shared by every index entry.
bool writeChunkedZtl(ZtlChart chart, std::vector<unsigned char> &out);

} // namespace chartmaker
