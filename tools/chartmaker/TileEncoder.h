#pragma once
// Encoders of one 64 x 64 chart tile into the stored tile forms (fill,
// Huffman, run-length, packed bits). Pixels come in image order (row by row,
// palette indexes 0..127) and are stored in 6-bit-reversed row order.
#include <cstdint>
#include <vector>

namespace chartmaker {

enum class TileEncoding { Smallest, Fill, Huffman, RunLength, Packed };

// The form's name as the tools print it ("fill", "huffman", "run-length",
// "packed", "smallest").
const char *encodingName(TileEncoding form);

// Which form a stored tile uses, from its first byte.
TileEncoding encodingOf(const std::vector<unsigned char> &tile);

// Encodes one tile. `Smallest` writes a uniform tile in the fill form and any
// other tile in the smallest of Huffman, run-length and packed bits. A forced
// form that cannot hold the tile (fill of several colours, run-length or
// packed bits of 128 colours) falls back to the smallest.
std::vector<unsigned char> encodeTile(const unsigned char *pixels, TileEncoding mode);

} // namespace chartmaker
