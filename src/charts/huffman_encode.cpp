// Encoders of the two Huffman stream forms: the exact inverse of the
// decoders. Used by the chart maker; the program itself only decodes.
#include "charts/huffman_decode.h"

#include <cstring>

namespace {

// Code bits are kept in an unsigned int, so no code may exceed 32 bits. Since put keeps fewer than
// 8 bits pending, at most 39 bits sit in the 64-bit accumulator.
constexpr int kMaxCodeLength = 32;

// Least-significant-bit-first writer into bytes.
struct BitWriter
{
    unsigned char *out;
    uint64_t acc = 0;
    int n = 0;

    void put(unsigned int bits, int count)
    {
        acc |= uint64_t(bits) << n;
        n += count;
        while (n >= 8) {
            *out++ = static_cast<unsigned char>(acc);
            acc >>= 8;
            n -= 8;
        }
    }
    // The last partial byte is written with its unused high bits at zero.
    unsigned char *finish()
    {
        if (n > 0)
            *out++ = static_cast<unsigned char>(acc);
        acc = 0;
        n = 0;
        return out;
    }
};

} // namespace

CHuffmanEncoding::~CHuffmanEncoding()
{
    free_tree();
}

void CHuffmanEncoding::free_tree()
{
    for (pnode *n : m_allNodes)
        delete n;
    m_allNodes.clear();
    m_root = nullptr;
    m_leafCount = 0;
    m_nodeCount = 0;
    for (int i = 0; i < 1024; ++i) {
        // These sentinels stay for every symbol without a leaf. The length check in encode and
        // encode_run looks only for values above kMaxCodeLength, so -1 passes it.
        m_codeBits[i] = 0xFFFFFFFFu;
        m_codeLength[i] = -1;
    }
}

unsigned short CHuffmanEncoding::get_symbol(unsigned char value, int count)
{
    // Count 1 is class 0, 2..5 class 1, 6..21 class 2 and 22..277 class 3. Each upper bound is
    // runtab plus the largest extra value: 2 + 3, 6 + 15, 22 + 255.
    int cls = count <= 1 ? 0 : count <= 5 ? 1 : count <= 21 ? 2 : 3;
    return static_cast<unsigned short>((value & 0x7F) | (cls << 8));
}

void CHuffmanEncoding::histogram(const unsigned char *data, int length, unsigned int *counts)
{
    std::memset(counts, 0, 256 * sizeof(unsigned int));
    for (int i = 0; i < length; ++i)
        ++counts[data[i]];
}

// Repeatedly joins the two lightest nodes, the first met among equals: the
// lightest becomes the 1-child, the second lightest the 0-child.
CHuffmanEncoding::pnode *CHuffmanEncoding::merge_trees(std::vector<pnode *> &nodes)
{
    // Each pass scans the whole list. E.g. weights 5, 2, 2 give branch(0-child index 2, 1-child
    // index 1) of weight 4 in slot 1, then branch(0-child 5, 1-child 4).
    while (nodes.size() > 1) {
        size_t least = 0;
        for (size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i]->weight < nodes[least]->weight)
                least = i;
        size_t second = least == 0 ? 1 : 0;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (i != least && nodes[i]->weight < nodes[second]->weight)
                second = i;
        auto *branch = new pnode;
        m_allNodes.push_back(branch);
        ++m_nodeCount;
        branch->child0 = nodes[second];
        branch->child1 = nodes[least];
        branch->weight = nodes[second]->weight + nodes[least]->weight;
        // The branch takes the lightest node's slot, so slot order, and with it the tie-breaking,
        // is fixed by the input order.
        nodes[least] = branch;
        nodes.erase(nodes.begin() + long(second));
    }
    // Null is returned when every count is zero.
    return nodes.empty() ? nullptr : nodes.front();
}

CHuffmanEncoding::pnode *CHuffmanEncoding::build_from_counts(const unsigned int *counts, int symbols)
{
    free_tree();
    std::vector<pnode *> nodes;
    for (int s = 0; s < symbols; ++s) {
        if (!counts[s])
            continue;
        auto *leaf = new pnode;
        m_allNodes.push_back(leaf);
        leaf->symbol = static_cast<unsigned short>(s);
        leaf->weight = counts[s];
        nodes.push_back(leaf);
        ++m_leafCount;
        ++m_nodeCount;
    }
    m_root = merge_trees(nodes);
    if (m_root)
        build_table(m_root, 0, 0);
    return m_root;
}

void CHuffmanEncoding::build_table(const pnode *node, unsigned int bits, int depth)
{
    // Only leaves lack a 0-child, since merge_trees sets both children on every branch.
    if (!node->child0) {
        m_codeBits[node->symbol] = bits;
        m_codeLength[node->symbol] = depth;
        return;
    }
    // The entries set to kMaxCodeLength + 1 are what encode and encode_run test for before writing
    // anything.
    if (depth >= kMaxCodeLength) {
        // Too deep for a 32-bit code: mark the table unusable.
        m_codeLength[node->child0->symbol] = kMaxCodeLength + 1;
        m_codeLength[node->child1->symbol] = kMaxCodeLength + 1;
        return;
    }
    build_table(node->child0, bits, depth + 1);
    // Bit depth records the decision at that level, so the root's choice is the first bit out of
    // the least-significant-first writers, as both decoders read it.
    build_table(node->child1, bits | (1u << depth), depth + 1);
}

void CHuffmanEncoding::encode_build_tree(const unsigned char *data, int length)
{
    unsigned int counts[256];
    histogram(data, length, counts);
    // Only symbols 0..127 get leaves, matching the seven-bit leaves of the byte tree.
    build_from_counts(counts, 128);
}

int CHuffmanEncoding::subtree_bytes(const pnode *node)
{
    if (!node->child0)
        return 1;
    const int zero = subtree_bytes(node->child0);
    // A branch byte fits in one byte while its 0-subtree is under 128 bytes, else it takes the
    // 3-byte 0x80 form. This mirrors the decoder's 1-child offsets: pos + 1 + zero and pos + 3 +
    // zero.
    return (zero < 128 ? 1 : 3) + zero + subtree_bytes(node->child1);
}

unsigned char *CHuffmanEncoding::encode_output_tree(const pnode *node, unsigned char *out)
{
    if (!node->child0) {
        *out++ = static_cast<unsigned char>(node->symbol & 0x7F);
        return out;
    }
    const int zero = subtree_bytes(node->child0);
    // zero is at least 1, so -zero as a byte is 256 - zero, which lies in 0x81..0xFF.
    if (zero < 128) {
        *out++ = static_cast<unsigned char>(-zero);
    } else {
        const uint16_t v = static_cast<uint16_t>(int16_t(-zero));
        *out++ = 0x80;
        *out++ = static_cast<unsigned char>(v & 0xFF);
        *out++ = static_cast<unsigned char>(v >> 8);
    }
    out = encode_output_tree(node->child0, out);
    return encode_output_tree(node->child1, out);
}

unsigned char *CHuffmanEncoding::encode(const unsigned char *data, int length, unsigned char *out)
{
    if (length <= 0)
        return out;
    encode_build_tree(data, length);
    // If any code is too long, out is returned unchanged: nothing is written.
    for (int s = 0; s < 128; ++s)
        if (m_codeLength[s] > kMaxCodeLength)
            return out;
    unsigned char *p = encode_output_tree(m_root, out);
    // A single leaf is the whole stream, as decode fills every pixel from stream[0].
    if (!m_root->child0)
        return p;
    BitWriter w{p};
    for (int i = 0; i < length; ++i)
        w.put(m_codeBits[data[i] & 0x7F], m_codeLength[data[i] & 0x7F]);
    return w.finish();
}

void CHuffmanEncoding::run_length_encode(const unsigned char *data, int length)
{
    m_runLengths.clear();
    m_runSymbols.clear();
    int i = 0;
    while (i < length) {
        int j = i + 1;
        // Runs are capped at 277, the longest length class 3 can carry.
        while (j < length && data[j] == data[i] && j - i < 277)
            ++j;
        m_runLengths.push_back(static_cast<int16_t>(j - i));
        m_runSymbols.push_back(get_symbol(data[i], j - i));
        i = j;
    }
    m_runCount = int(m_runSymbols.size());
}

void CHuffmanEncoding::histogram_rundata(unsigned int *counts)
{
    std::memset(counts, 0, 1024 * sizeof(unsigned int));
    // Symbols reach at most 127 | 3 << 8 = 895, inside the 1024-entry table.
    for (uint16_t s : m_runSymbols)
        ++counts[s & 0x3FF];
}

void CHuffmanEncoding::encode_build_tree_run()
{
    unsigned int counts[1024];
    histogram_rundata(counts);
    build_from_counts(counts, 1024);
}

int CHuffmanEncoding::encode_output_tree_run(const pnode *node, std::vector<int16_t> &entries)
{
    if (!node->child0) {
        entries.push_back(static_cast<int16_t>(node->symbol));
        return 1;
    }
    const size_t at = entries.size();
    entries.push_back(0);
    const int zero = encode_output_tree_run(node->child0, entries);
    // The placeholder is patched once the 0-subtree's size is known. The decoder then skips zero +
    // 1 entries on a 1 bit.
    entries[at] = static_cast<int16_t>(-zero);
    return 1 + zero + encode_output_tree_run(node->child1, entries);
}

int CHuffmanEncoding::encode_rundata(unsigned int *out, int word_space, int first_word)
{
    static constexpr int extraBits[4] = {0, 2, 4, 8};
    uint64_t acc = 0;
    int n = 0;
    int w = first_word;
    auto put = [&](unsigned int bits, int count) -> bool {
        acc |= uint64_t(bits) << n;
        n += count;
        while (n >= 32) {
            if (w >= word_space)
                return false;
            out[w++] = static_cast<unsigned int>(acc);
            acc >>= 32;
            n -= 32;
        }
        return true;
    };
    for (int r = 0; r < m_runCount; ++r) {
        const uint16_t sym = m_runSymbols[size_t(r)];
        if (!put(m_codeBits[sym], m_codeLength[sym]))
            return 0;
        const int cls = (sym >> 8) & 3;
        if (cls) {
            // extra is the length above the class base, e.g. 11 in class 2 gives 5.
            const unsigned int extra = unsigned(m_runLengths[size_t(r)] - runtab[cls]);
            // Most significant bit first into a least-significant-first stream.
            unsigned int reversed = 0;
            // The reader shifts extra left once per bit. E.g. 5 (0101) is stored as 1010, so the
            // decoder reads 0,1,0,1 and rebuilds 5.
            for (int k = 0; k < extraBits[cls]; ++k)
                reversed |= ((extra >> (extraBits[cls] - 1 - k)) & 1u) << k;
            if (!put(reversed, extraBits[cls]))
                return 0;
        }
    }
    if (n > 0) {
        if (w >= word_space)
            return 0;
        out[w++] = static_cast<unsigned int>(acc);
    }
    return w;
}

int CHuffmanEncoding::encode_run(const unsigned char *data, int length, unsigned int *out, int word_space)
{
    if (length <= 0 || word_space < 2)
        return 0;
    run_length_encode(data, length);
    encode_build_tree_run();
    for (int s = 0; s < 1024; ++s)
        if (m_codeLength[s] > kMaxCodeLength)
            return 0;
    std::vector<int16_t> entries;
    encode_output_tree_run(m_root, entries);
    // Two entries go into each word, low half first. An odd count pads the last high half with 0.
    const int treeWords = int((entries.size() + 1) / 2);
    const int first = 1 + treeWords;
    // At least one word must be left for the bits, because the decoder requires words[0] <
    // word_count.
    if (first >= word_space)
        return 0;
    out[0] = unsigned(first);
    for (int i = 0; i < treeWords; ++i) {
        const uint16_t lo = uint16_t(entries[size_t(2 * i)]);
        const uint16_t hi = size_t(2 * i + 1) < entries.size() ? uint16_t(entries[size_t(2 * i + 1)]) : 0;
        out[1 + i] = unsigned(lo) | (unsigned(hi) << 16);
    }
    // A one-leaf tree of a class-0 symbol needs no bits, but the decoder
    // expects at least the word count to exceed the tree: keep one word.
    int words = encode_rundata(out, word_space, first);
    if (words == first) {
        if (first >= word_space)
            return 0;
        out[first] = 0;
        words = first + 1;
    }
    return words;
}
