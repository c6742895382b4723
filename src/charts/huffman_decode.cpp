/*
 * Decodes the two Huffman stream forms described in huffman_decode.h. ByteBits and WordBits read
 * bits least significant first from a bounded range, and report -1 once that range is used up.
 * decode first walks the byte tree along 1-children to find where the bits start, then walks from
 * the root once per pixel. decode_run walks an int16 tree and turns each symbol into a run, whose
 * length may carry extra bits.
 */
#include "charts/huffman_decode.h"

#include <cstring>

namespace {

// Least-significant-bit-first reader over a bounded byte range. Past the end
// it reports exhaustion instead of reading.
struct ByteBits
{
    const unsigned char *p;
    const unsigned char *end;
    uint64_t acc = 0;
    int n = 0;

    inline void refill()
    {
        // Stopping at 56 bits keeps a further byte within the 64-bit accumulator.
        while (n <= 56 && p < end) {
            acc |= uint64_t(*p++) << n;
            n += 8;
        }
    }
    // -1 when the stream has no more bits.
    inline int bit()
    {
        if (n == 0) {
            refill();
            if (n == 0)
                return -1;
        }
        int b = int(acc & 1u);
        acc >>= 1;
        --n;
        return b;
    }
};

// The same over 32-bit words.
struct WordBits
{
    const unsigned int *p;
    const unsigned int *end;
    uint64_t acc = 0;
    int n = 0;

    inline int bit()
    {
        if (n == 0) {
            if (p >= end)
                return -1;
            acc = *p++;
            n = 32;
        }
        int b = int(acc & 1u);
        acc >>= 1;
        --n;
        return b;
    }
};

} // namespace

const unsigned char *CHuffmanEncoding::decode(const unsigned char *stream, size_t length, unsigned char *out,
                                              int pixels)
{
    if (pixels <= 0)
        return stream;
    if (!stream || length == 0)
        return nullptr;

    // The bit stream begins after the tree's last node: the leaf reached by
    // always taking the 1-child. Every child lies after its parent, so a walk
    // always ends, and every position is checked against the length.
    size_t pos = 0;
    for (;;) {
        unsigned char b = stream[pos];
        if (b < 0x80)
            break;
        size_t child1;
        if (b == 0x80) {
            // A 0x80 branch needs its two offset bytes and its 0-child at pos + 3 inside the
            // stream.
            if (pos + 3 >= length)
                return nullptr;
            // The little-endian int16 holds -s. E.g. 80 00 FF gives -256, so s = 256 and the
            // 1-child is at pos + 259.
            int s = -int(int16_t(uint16_t(stream[pos + 1] | (stream[pos + 2] << 8))));
            if (s < 1)
                return nullptr;
            child1 = pos + 3 + size_t(s);
        } else {
            // A one-byte branch b encodes s = 256 - b, so the 1-child lies s + 1 bytes on. E.g. FF
            // gives pos + 2.
            child1 = pos + 257 - b;
        }
        if (child1 >= length)
            return nullptr;
        pos = child1;
    }
    const size_t bitStart = pos + 1;

    // A root leaf means every pixel has that value and the stream has no bits.
    if (stream[0] < 0x80) {
        std::memset(out, stream[0], size_t(pixels));
        return stream + 1;
    }

    ByteBits bits{stream + bitStart, stream + length};
    for (int i = 0; i < pixels; ++i) {
        size_t p = 0;
        unsigned char b = stream[0];
        while (b >= 0x80) {
            int bit = bits.bit();
            if (bit < 0)
                return nullptr;
            if (b == 0x80) {
                if (p + 3 >= length)
                    return nullptr;
                if (bit) {
                    int s = -int(int16_t(uint16_t(stream[p + 1] | (stream[p + 2] << 8))));
                    if (s < 1)
                        return nullptr;
                    p += 3 + size_t(s);
                } else {
                    p += 3;
                }
            } else {
                // With the header's example FF 03 07 | 0D, the bits 1,0,1,1,0,0,0,0 give 7 3 7 7 3
                // 3 3 3.
                p += bit ? size_t(257 - b) : 1;
            }
            if (p >= length)
                return nullptr;
            b = stream[p];
        }
        out[i] = b;
    }
    // Whole bytes still in the reader were not consumed.
    return bits.p - bits.n / 8;
}

const unsigned int *CHuffmanEncoding::decode_run(const unsigned int *words, unsigned int word_count,
                                                 unsigned char *out, unsigned int pixels)
{
    if (!words || word_count == 0 || word_count > kMaxRunStream || pixels == 0 || pixels > kMaxRunStream)
        return nullptr;
    const unsigned int first = words[0];
    // first < 2 would leave no tree word, and first >= word_count no bit word.
    if (first >= word_count || first < 2)
        return nullptr;

    const size_t entries = size_t(first - 1) * 2;
    auto entry = [words](size_t e) -> int {
        unsigned int w = words[1 + e / 2];
        return int(int16_t(uint16_t((e & 1) ? (w >> 16) : (w & 0xFFFF))));
    };

    WordBits bits{words + first, words + word_count};
    unsigned int done = 0;
    while (done < pixels) {
        size_t e = 0;
        int v = entry(0);
        while (v < 0) {
            int bit = bits.bit();
            if (bit < 0)
                return nullptr;
            // A 1 skips the 0-subtree's -v entries plus the branch itself; a 0 steps to the next
            // entry.
            e += bit ? size_t(-v) + 1 : 1;
            if (e >= entries)
                return nullptr;
            v = entry(e);
        }
        const unsigned char value = static_cast<unsigned char>(v & 0x7F);
        const int cls = (v >> 8) & 3;
        unsigned int count = 1;
        if (cls != 0) {
            static constexpr int extraBits[4] = {0, 2, 4, 8};
            unsigned int extra = 0;
            for (int k = 0; k < extraBits[cls]; ++k) {
                int bit = bits.bit();
                if (bit < 0)
                    return nullptr;
                extra = (extra << 1) | unsigned(bit);
            }
            // E.g. class 2 with extra bits 0101 gives 6 + 5 = 11 pixels.
            count = unsigned(runtab[cls]) + extra;
        }
        if (count > pixels - done)
            count = pixels - done;
        std::memset(out + done, value, count);
        done += count;
    }
    return bits.p;
}
