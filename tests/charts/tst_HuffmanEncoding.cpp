/*
 * Exercises the two codecs of CHuffmanEncoding. The first is a byte-oriented tree stream written
 * by encode and read by decode. The second is a stream of 32-bit words written by encode_run and
 * read by decode_run, where get_symbol gives each run's symbol. Golden streams pin the exact
 * format, and round trips on generated chart-like pixels test encoder and decoder together.
 * Malformed, truncated or oversized input must come back as nullptr, while a successful decode
 * returns a pointer past the input it used.
 */
#include "charts/huffman_decode.h"

#include <QTest>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A chart-like tile: a few colours in patches, with some noise.
std::vector<unsigned char> patchyPixels(int count, int colours, unsigned seed)
{
    // The seed is fixed, so the same arguments always yield the same pixels and a failing row can
    // be repeated.
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(static_cast<size_t>(count));
    unsigned char current = 0;
    for (int i = 0; i < count; ++i) {
        // About one pixel in 23 switches the current colour, which forms patches.
        if (rng() % 23 == 0)
            current = static_cast<unsigned char>(rng() % unsigned(colours));
        // About one pixel in 50 is a lone noise pixel. Every value stays below colours.
        v[size_t(i)] = rng() % 50 == 0 ? static_cast<unsigned char>(rng() % unsigned(colours)) : current;
    }
    return v;
}

} // namespace

class tst_HuffmanEncoding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void byteTreeGoldenStreams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("consumed");
        // A lone leaf needs no bits, so every pixel takes its value and only the tree byte is
        // consumed.
        QTest::newRow("single leaf reads nothing more") << QByteArray::fromHex("05") << 6
                                                        << QByteArray::fromHex("050505050505") << 1;
        QTest::newRow("two leaves, bits 1 0 1 1 0 0 0 0")
            << QByteArray::fromHex("FF03070D") << 8 << QByteArray::fromHex("0703070703030303") << 4;
        // Ten pixels need more than the eight bits of one byte, so a fifth byte is consumed.
        QTest::newRow("two leaves, bits continue into a second byte")
            << QByteArray::fromHex("FF03070DFF") << 10 << QByteArray::fromHex("07030707030303030707") << 5;
    }
    void byteTreeGoldenStreams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, pixels);
        QFETCH(QByteArray, expected);
        QFETCH(int, consumed);
        // The output is prefilled with 0xEE so that any pixel the decoder skips shows up in the
        // comparison.
        std::vector<unsigned char> out(size_t(pixels), 0xEE);
        const auto *in = reinterpret_cast<const unsigned char *>(stream.constData());
        const unsigned char *end = CHuffmanEncoding::decode(in, size_t(stream.size()), out.data(), pixels);
        QVERIFY(end);
        // The returned pointer marks the end of the consumed input, so the number of bytes used is
        // checked as well.
        QCOMPARE(int(end - in), consumed);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), pixels), expected);
    }

    // A 0-subtree of 128 bytes or more is written as 0x80 and an int16.
    void threeByteBranch()
    {
        // 0-subtree: a comb of 64 branches ending in a leaf (129 bytes), each
        // branch's 0-child the leaf 1; the root's 1-child is the leaf 9.
        std::vector<unsigned char> s = {0x80, 0x7F, 0xFF};
        for (int i = 0; i < 64; ++i) {
            s.push_back(0xFF);
            s.push_back(1);
        }
        s.push_back(2);
        s.push_back(9);
        s.push_back(0x03); // bits 1, 1: leaf 9 twice
        unsigned char out[2] = {};
        // Both pixels take the root's 1 branch, so decoding depends on the long form's length to
        // find the root's 1-child.
        QVERIFY(CHuffmanEncoding::decode(s.data(), s.size(), out, 2));
        QCOMPARE(out[0], 9);
        QCOMPARE(out[1], 9);

        // The encoder chooses the long form by itself for a skewed histogram.
        std::vector<unsigned char> data;
        // Value v appears 1 + v² times, from once for 0 to 16,130 times for 127, which makes
        // 691,008 bytes in all. A histogram this skewed gives a deep tree with large subtrees.
        for (int v = 0; v < 128; ++v)
            for (int k = 0; k < 1 + v * v; ++k)
                data.push_back(static_cast<unsigned char>(v));
        // encode is given no output size, so the buffer must be large enough up front: four bytes
        // per input byte plus 1,024.
        std::vector<unsigned char> stream(data.size() * 4 + 1024);
        CHuffmanEncoding enc;
        unsigned char *end = enc.encode(data.data(), int(data.size()), stream.data());
        // A 0x80 byte in the output is taken as the sign that the long branch form was used.
        QVERIFY(std::find(stream.data(), end, 0x80) != end);
        std::vector<unsigned char> back(data.size());
        QVERIFY(CHuffmanEncoding::decode(stream.data(), size_t(end - stream.data()), back.data(), int(back.size())));
        QVERIFY(back == data);
    }

    void byteTreeRoundTrip_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("colours");
        QTest::newRow("one colour") << 4096 << 1;
        QTest::newRow("two colours") << 4096 << 2;
        QTest::newRow("chart-like tile") << 4096 << 12;
        QTest::newRow("all 128 colours") << 4096 << 128;
        QTest::newRow("quarter tile") << 1024 << 9;
    }
    void byteTreeRoundTrip()
    {
        QFETCH(int, pixels);
        QFETCH(int, colours);
        // The seed depends on the row, so each row sees different pixels.
        const auto data = patchyPixels(pixels, colours, unsigned(pixels * 131 + colours));
        std::vector<unsigned char> stream(size_t(pixels) * 4 + 1024);
        CHuffmanEncoding enc;
        unsigned char *end = enc.encode(data.data(), pixels, stream.data());
        const size_t length = size_t(end - stream.data());
        std::vector<unsigned char> back(static_cast<size_t>(pixels));
        const unsigned char *used = CHuffmanEncoding::decode(stream.data(), length, back.data(), pixels);
        QVERIFY(used);
        // The decoder must consume exactly the bytes the encoder wrote, no more and no fewer.
        QCOMPARE(size_t(used - stream.data()), length);
        QVERIFY(back == data);
        // Every truncation is refused or decodes without reading past it (ASan).
        for (size_t cut = 0; cut < length; cut += 1 + length / 40) {
            // Copying into a vector of exactly cut bytes puts the end of the allocation at the
            // cut, where ASan can see an overrun.
            std::vector<unsigned char> shortStream(stream.begin(), stream.begin() + long(cut));
            CHuffmanEncoding::decode(shortStream.data(), shortStream.size(), back.data(), pixels);
        }
    }

    // Branches that point backwards or outside the bytes are refused.
    void malformedByteTrees_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("branch past the end") << QByteArray::fromHex("81");
        QTest::newRow("long branch pointing backwards") << QByteArray::fromHex("8000800301");
        QTest::newRow("long branch of zero") << QByteArray::fromHex("8000000301");
        QTest::newRow("bits run out") << QByteArray::fromHex("FF0307");
    }
    void malformedByteTrees()
    {
        QFETCH(QByteArray, stream);
        // Each stream fails before 64 pixels could be produced, and the result must be nullptr.
        unsigned char out[64];
        QCOMPARE(CHuffmanEncoding::decode(reinterpret_cast<const unsigned char *>(stream.constData()),
                                          size_t(stream.size()), out, 64),
                 nullptr);
    }

    void runStreamRefusals_data()
    {
        // words[0] is the index where the bit words start. In longestRunAndCut, for example, it is
        // 3 and the bits sit in words[3].
        QTest::addColumn<QList<uint>>("words");
        QTest::addColumn<uint>("wordCount");
        QTest::addColumn<uint>("pixels");
        QTest::newRow("no words") << QList<uint>{2, 5, 0} << 0u << 16u;
        QTest::newRow("first bit word beyond the words") << QList<uint>{3, 5, 0} << 3u << 16u;
        // The limits are ten million pixels and ten million words, and one more than either is
        // refused.
        QTest::newRow("too many pixels") << QList<uint>{2, 5, 0} << 3u << 10000001u;
        QTest::newRow("no pixels") << QList<uint>{2, 5, 0} << 3u << 0u;
        QTest::newRow("too many words") << QList<uint>{2, 5, 0} << 10000001u << 16u;
        QTest::newRow("branch leaving the tree") << QList<uint>{2, 0x0005FFF0u, 0xFFFFFFFFu} << 3u << 16u;
        QTest::newRow("bits end before the output") << QList<uint>{2, 0x0001FFFFu, 0} << 3u << 64u;
    }
    void runStreamRefusals()
    {
        QFETCH(QList<uint>, words);
        QFETCH(uint, wordCount);
        QFETCH(uint, pixels);
        std::vector<unsigned char> out(64, 0xEE);
        std::vector<unsigned char> big;
        unsigned char *dst = out.data();
        // Rows with more than 64 pixels get a buffer of that size, so even a decoder that did
        // write would stay in bounds.
        if (pixels > 64) {
            big.assign(pixels, 0xEE);
            dst = big.data();
        }
        // These are the refusals that can be decided from the two counts and words[0] alone: a
        // word count or pixel count that is zero or over ten million, or a first bit word at or
        // past the count.
        const bool early = wordCount == 0 || wordCount > 10000000u || pixels == 0 || pixels > 10000000u ||
                           words[0] >= wordCount;
        // Early refusals must not look at the words at all.
        QCOMPARE(CHuffmanEncoding::decode_run(reinterpret_cast<const unsigned int *>(words.constData()),
                                              early ? wordCount : std::min<uint>(wordCount, uint(words.size())), dst,
                                              pixels),
                 nullptr);
        // An early refusal must also leave the output untouched.
        if (early)
            QVERIFY(std::all_of(out.begin(), out.end(), [](unsigned char c) { return c == 0xEE; }));
    }

    // Tree: branch (-1), leaf 0x305 (value 5, class 3), leaf 0x002.
    // Bits: 0 then 8 extra bits 11111111 -> a run of 22 + 255 = 277 pixels of 5.
    void longestRunAndCut()
    {
        const unsigned int words[] = {3, 0x0305FFFFu, 0x00000002u, 0x1FEu};
        std::vector<unsigned char> out(300, 0xEE);
        // Asking for exactly 277 pixels fits the whole run, and the next byte keeps its 0xEE.
        QVERIFY(CHuffmanEncoding::decode_run(words, 4, out.data(), 277));
        QVERIFY(std::all_of(out.begin(), out.begin() + 277, [](unsigned char c) { return c == 5; }));
        QCOMPARE(out[277], 0xEE);
        std::fill(out.begin(), out.end(), 0xEE);
        // Asking for only 100 pixels cuts the run short. The decoder stops at the output size
        // instead of writing the rest of the run.
        QVERIFY(CHuffmanEncoding::decode_run(words, 4, out.data(), 100));
        QVERIFY(std::all_of(out.begin(), out.begin() + 100, [](unsigned char c) { return c == 5; }));
        QCOMPARE(out[100], 0xEE);
    }

    void runStreamRoundTrip_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("colours");
        QTest::newRow("uniform chunk") << 1024 * 1024 << 1;
        QTest::newRow("chart-like chunk") << 1024 * 1024 << 20;
        QTest::newRow("noisy") << 50000 << 128;
        QTest::newRow("one pixel") << 1 << 1;
    }
    void runStreamRoundTrip()
    {
        QFETCH(int, pixels);
        QFETCH(int, colours);
        const auto data = patchyPixels(pixels, colours, unsigned(pixels + colours));
        // The room given is one word per pixel plus 4,096. encode_run is told that size and
        // returns the number of words written.
        std::vector<unsigned int> words(size_t(pixels) + 4096);
        CHuffmanEncoding enc;
        const int count = enc.encode_run(data.data(), pixels, words.data(), int(words.size()));
        QVERIFY(count > 1);
        std::vector<unsigned char> back(static_cast<size_t>(pixels));
        const unsigned int *end = CHuffmanEncoding::decode_run(words.data(), unsigned(count), back.data(), unsigned(pixels));
        QVERIFY(end);
        // The decoder may stop before the last word but never beyond the count.
        QVERIFY(end <= words.data() + count);
        QVERIFY(back == data);
        // Halving the words must be refused. Streams of fewer than 4 words are exempt from this
        // check.
        QVERIFY(!CHuffmanEncoding::decode_run(words.data(), unsigned(count) / 2 + 1, back.data(), unsigned(pixels)) ||
                count < 4);
    }

    void runSymbols()
    {
        // A symbol keeps the pixel value in the low byte and a length class in the next byte. A
        // run of 1 is class 0, 2 to 5 is class 1, 6 to 21 is class 2, and 22 or more is class 3,
        // so 277 pixels of 127 give 0x37F.
        QCOMPARE(CHuffmanEncoding::get_symbol(5, 1), 5);
        QCOMPARE(CHuffmanEncoding::get_symbol(5, 2), 0x105);
        QCOMPARE(CHuffmanEncoding::get_symbol(5, 5), 0x105);
        QCOMPARE(CHuffmanEncoding::get_symbol(5, 6), 0x205);
        QCOMPARE(CHuffmanEncoding::get_symbol(5, 21), 0x205);
        QCOMPARE(CHuffmanEncoding::get_symbol(5, 22), 0x305);
        QCOMPARE(CHuffmanEncoding::get_symbol(127, 277), 0x37F);
    }
};

QTEST_GUILESS_MAIN(tst_HuffmanEncoding)
#include "tst_HuffmanEncoding.moc"
