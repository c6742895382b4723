#pragma once
// Huffman coding of chart pixels (palette indexes 0..127), in two stream forms:
//
// Byte-tree stream (one tile whose first byte is 0): the code tree in
// pre-order as signed bytes, then the bits, least significant bit first.
//   leaf      0x00..0x7F           the pixel value
//   branch    0x81..0xFF (-s)      0-child next byte, 1-child s + 1 bytes on
//   branch    0x80, int16 -s       0-child next byte, 1-child s + 3 bytes on
// e.g. FF 03 07 | 0D  ->  7 3 7 7 3 3 3 3
//
// Run stream (one whole chunk): word 0 = index I of the first bit-stream word,
// words 1..I-1 the tree as int16 entries (leaf = symbol, branch = -s), then the
// bits in 32-bit words. A symbol is value | class << 8; classes 1..3 carry 2, 4
// or 8 extra bits (most significant first) added to runtab[class].
//
// The decoders are pure static functions, safe on any thread. An encoder object
// is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

class CHuffmanEncoding
{
public:
    static constexpr int runtab[4] = {1, 2, 6, 22};
    static constexpr unsigned kMaxRunStream = 10000000;

    CHuffmanEncoding() = default;
    ~CHuffmanEncoding();
    CHuffmanEncoding(const CHuffmanEncoding &) = delete;
    CHuffmanEncoding &operator=(const CHuffmanEncoding &) = delete;

    // Decodes `pixels` bytes of a byte-tree stream of at most `length` bytes.
    // Returns the position past the consumed input, or null when the tree or
    // the bits would leave the given bytes (nothing outside them is read; the
    // output may then be partly written). Nothing is done for pixels <= 0.
    static const unsigned char *decode(const unsigned char *stream, size_t length, unsigned char *out,
                                       int pixels);

    // Decodes a run stream of `word_count` words into exactly `pixels` bytes.
    // Returns the position past the last word used, or null on a malformed
    // stream (see the checks in the source).
    static const unsigned int *decode_run(const unsigned int *words, unsigned int word_count, unsigned char *out,
                                          unsigned int pixels);

    // Writes a byte-tree stream (tree, then bits) and returns the position
    // past it. `out` must hold the tree (at most 3 bytes per node) plus one
    // byte per pixel in the worst case; 4 * length + 1024 is always enough.
    unsigned char *encode(const unsigned char *data, int length, unsigned char *out);

    // Writes a run stream into at most `word_space` words; returns the number
    // of words written, or 0 when the stream does not fit or the input is empty.
    int encode_run(const unsigned char *data, int length, unsigned int *out, int word_space);

    // The symbol of a run of `count` equal pixels (1..277).
    static unsigned short get_symbol(unsigned char value, int count);

private:
    struct pnode
    {
        unsigned short symbol = 0;
        pnode *child0 = nullptr;
        pnode *child1 = nullptr;
        unsigned int weight = 0;
    };

    void histogram(const unsigned char *data, int length, unsigned int *counts);
    pnode *merge_trees(std::vector<pnode *> &nodes);
    void build_table(const pnode *node, unsigned int bits, int depth);
    void encode_build_tree(const unsigned char *data, int length);
    unsigned char *encode_output_tree(const pnode *node, unsigned char *out);
    void run_length_encode(const unsigned char *data, int length);
    void histogram_rundata(unsigned int *counts);
    void encode_build_tree_run();
    int encode_output_tree_run(const pnode *node, std::vector<int16_t> &entries);
    int encode_rundata(unsigned int *out, int word_space, int first_word);
    void free_tree();
    pnode *build_from_counts(const unsigned int *counts, int symbols);
    static int subtree_bytes(const pnode *node);

    pnode *m_root = nullptr;
    int m_leafCount = 0;
    int m_nodeCount = 0;
    int m_runCount = 0;
    std::vector<int16_t> m_runLengths;
    std::vector<uint16_t> m_runSymbols;
    unsigned int m_codeBits[1024] = {};
    int m_codeLength[1024] = {};
    std::vector<pnode *> m_allNodes;
};
