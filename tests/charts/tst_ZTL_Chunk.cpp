// The ZT3 chunk store: byte layout, opening, chunk reads at every level with
// partial data, blank and absent chunks, checksums, undecodable chunks and
// the "fully downloaded" tests. Stores are written by the chart maker from a
// real coastline and read back through the program's own reader.
#include "charts/ZTL_Chunk.h"
#include "ChunkFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using CF = CZentile::CChunkFile;

namespace {

// Writes value's bytes at offset at with memcpy, so the offset need not be aligned for T; the
// caller keeps at + sizeof(T) within bytes.
template <typename T>
void poke(std::vector<unsigned char> &bytes, size_t at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Reads a T from any byte offset the same way, so fields are compared in the machine's byte order.
template <typename T>
T peek(const std::vector<unsigned char> &bytes, size_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

} // namespace

class tst_ZTL_Chunk : public QObject
{
    Q_OBJECT

    QString m_data;
    chunkfixture::Image m_image;
    std::vector<unsigned char> m_store; // the server copy of the coastal store
    // Filled by writeZt3 in initTestCase. positions holds each chunk's byte offset in m_store by
    // index row × 3 + column, with 0 for the absent chunk, and stored and absent count the chunks.
    chartmaker::Zt3Stats m_stats;

    // Returns an empty path when the bytes could not be written.
    QString writeStore(const QTemporaryDir &dir, const std::vector<unsigned char> &bytes)
    {
        const QString path = dir.filePath("chart.zt3");
        return chunkfixture::writeBytes(path, bytes) ? path : QString();
    }

    // Copies the header found at the chunk's recorded position. number must be a stored chunk,
    // because the absent chunk 5 has position 0 and would yield the file header's bytes.
    CF::ChunkHeader chunkHeader(const std::vector<unsigned char> &bytes, int number)
    {
        CF::ChunkHeader h;
        std::memcpy(&h, bytes.data() + m_stats.positions[size_t(number)], sizeof h);
        return h;
    }

private slots:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        m_data = QFINDTESTDATA("../data/charts");
        m_image = chunkfixture::coastal(m_data, 3); // 2304 x 1536: 3 x 2 chunks
        QCOMPARE(m_image.width, 2304);
        chartmaker::Zt3Options options;
        // Chunk 5 is row 1, column 2 of the 3 × 2 grid; marking it absent leaves 5 stored chunks.
        options.absent = {5};
        QVERIFY(chartmaker::writeZt3(m_image.pixels, m_image.width, m_image.height, options, m_store, &m_stats));
        QCOMPARE(m_stats.stored, 5);
        QCOMPARE(m_stats.absent, 1);
    }

    void layout()
    {
        // File header: magic at 0, -1 at 8, 3 columns at 12 and 2 rows at 16; the index of six
        // 64-bit chunk positions begins at byte 40.
        QCOMPARE(peek<uint32_t>(m_store, 0), CF::kMagic);
        QCOMPARE(peek<int32_t>(m_store, 8), -1);
        QCOMPARE(peek<int32_t>(m_store, 12), 3);
        QCOMPARE(peek<int32_t>(m_store, 16), 2);
        for (int n = 0; n < 6; ++n)
            QCOMPARE(peek<int64_t>(m_store, 40 + 8 * size_t(n)), m_stats.positions[size_t(n)]);
        QCOMPARE(m_stats.positions[5], int64_t(0));
        // Tight level_words: every level needs fewer words than the one finer,
        // and each checksum is the folded sum of exactly its words.
        const CF::ChunkHeader h = chunkHeader(m_store, 0);
        QVERIFY(h.is_good());
        QCOMPARE(h.words_present, h.level_words[0]);
        QVERIFY(h.level_words[9] < h.level_words[0]);
        // Chunk data words start 76 bytes past the chunk's position, right after its header in
        // this layout.
        const auto *words = reinterpret_cast<const uint32_t *>(m_store.data() + m_stats.positions[0] + 76);
        for (int k = 0; k < 10; ++k)
            QVERIFY(CF::CheckChecksum(h, k, words));
        // chunk_bitrev reverses 10 bits: 1 becomes bit 9 (512) and 2 becomes bit 8 (256).
        // Reversing twice gives back every index 0..1023.
        QCOMPARE(CF::chunk_bitrev[1], uint16_t(512));
        QCOMPARE(CF::chunk_bitrev[2], uint16_t(256));
        for (int i = 0; i < 1024; ++i)
            QCOMPARE(int(CF::chunk_bitrev[CF::chunk_bitrev[i]]), i);
    }

    void checksumRules_data()
    {
        QTest::addColumn<QVector<uint>>("words");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("check");
        QTest::addColumn<bool>("passes");
        QTest::newRow("no words, check 0") << QVector<uint>{} << 0 << 0 << true;
        QTest::newRow("no words, check 1") << QVector<uint>{} << 0 << 1 << false;
        // s = 0x01020304: 0x04 + 0x03 + 0x02 + 0x01 folded = 0x0A + carries
        QTest::newRow("one word") << QVector<uint>{0x01020304u} << 1 << int(uint8_t(0x01020304u + 0x010203u + 0x0102u + 0x01u)) << true;
        // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, and its folded bytes give 1. Only the low byte of
        // the folded sum is compared, so the row above expects 0x0A.
        QTest::newRow("wrap-around sum") << QVector<uint>{0xFFFFFFFFu, 2u} << 2 << int(uint8_t(1u)) << true;
        // 5 folds to 5, so a check of 6 fails.
        QTest::newRow("off by one") << QVector<uint>{5u} << 1 << 6 << false;
    }
    void checksumRules()
    {
        QFETCH(QVector<uint>, words);
        QFETCH(int, count);
        QFETCH(int, check);
        QFETCH(bool, passes);
        CF::ChunkHeader h;
        // Only level 2's count and check are set, and CheckChecksum is asked about level 2 alone.
        h.level_words[2] = count;
        h.level_checksum[2] = uint8_t(check);
        QCOMPARE(CF::CheckChecksum(h, 2, reinterpret_cast<const uint32_t *>(words.constData())), passes);
    }

    // Opening a store that does not exist creates it empty; looking only
    // creates nothing.
    void newStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("new.zt3");
        {
            // The third argument opens for looking only. The block closes that object before the
            // check that no file or folder appeared.
            CF looking(path.toStdString(), 0, true);
            QVERIFY(!looking.hasHeader());
            QVERIFY(!looking.appearsFullyDownloaded());
        }
        QVERIFY(!QFileInfo::exists(path));
        CF store(path.toStdString(), 0);
        QVERIFY(store.isOpen());
        QVERIFY(store.isWritable());
        // Opening for writing makes a folder at path with a slice file named 0.
        QVERIFY(QFileInfo(path + "/0").isFile());
        QVERIFY(!store.hasHeader());
        QVERIFY(!store.appearsFullyDownloaded());
        // At level 2 the buffer is kChunkBytes >> 2, which is 256 rows of 1024 bytes. Filling it
        // with 7 shows which bytes ReadChunk writes.
        std::vector<unsigned char> out(CF::kChunkBytes >> 2, 7);
        int level = -1;
        QVERIFY(store.ReadChunk(0, 0, 2, out.data(), 0, level, nullptr));
        // ReadChunk reports level 10 for a chunk with no data; the call still succeeds and writes
        // the absent pattern.
        QCOMPARE(level, 10);
        // Absent pattern: index 1 with index 0 along stored row 0 and column 0.
        QCOMPARE(int(out[1]), 0);
        // out[1023] ends row 0, out[1024] starts row 1 at column 0, out[1025] is its next byte,
        // and out[255 * 1024] starts the last row.
        QCOMPARE(int(out[1023]), 0);
        QCOMPARE(int(out[1024]), 0);
        QCOMPARE(int(out[1025]), 1);
        QCOMPARE(int(out[255 * 1024]), 0);
        QCOMPARE(int(out.back()), 1);
    }

    void unusableHeaderClosesTheStore_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::newRow("wrong magic") << 0 << 0x12345678;
        // Offsets 12 and 16 are the column and row counts; 70000 columns need more than 16 bits.
        QTest::newRow("no columns") << 12 << 0;
        QTest::newRow("negative rows") << 16 << -2;
        QTest::newRow("grid beyond 16-bit positions") << 12 << 70000;
    }
    void unusableHeaderClosesTheStore()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        QTemporaryDir dir;
        std::vector<unsigned char> bytes = m_store;
        poke<int32_t>(bytes, size_t(offset), value);
        // A store whose header fails any of these checks is left closed, not merely without a
        // header.
        CF store(writeStore(dir, bytes).toStdString(), 0);
        QVERIFY(!store.isOpen());
        QVERIFY(!store.hasHeader());
    }

    void writeHeaderMakesAnEmptyIndex()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("s.zt3");
        CF::FileHeader h;
        std::memcpy(&h, m_store.data(), sizeof h);
        {
            CF store(path.toStdString(), 0);
            QVERIFY(store.WriteHeader(h));
            QVERIFY(store.hasHeader());
            // get_chunk_index takes column then row: (2, 1) is 1 × 3 + 2 = 5.
            // ChunkIsFullyDownloaded and IsBlank below take the row first.
            QCOMPARE(store.get_chunk_index(2, 1), int64_t(5));
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c) {
                    // A freshly written index has no chunk downloaded and reports every chunk
                    // blank.
                    QVERIFY(!store.ChunkIsFullyDownloaded(r, c));
                    QVERIFY(store.IsBlank(r, c));
                }
        }
        QFile slice(path + "/0");
        QVERIFY(slice.open(QIODevice::ReadOnly));
        // 40 header bytes plus six 8-byte entries make 88 in all; the inner block has already
        // closed the writer.
        QCOMPARE(slice.size(), qint64(40 + 6 * 8));
        CF readOnly(path.toStdString(), 0, true);
        QVERIFY(readOnly.hasHeader());
        // A store opened for looking refuses to write a header, even when one is already there.
        QVERIFY(!readOnly.WriteHeader(h));
    }

    // Every level of every stored chunk decodes to the image's stored rows.
    void readsEveryLevel()
    {
        QTemporaryDir dir;
        CF store(writeStore(dir, m_store).toStdString(), 0);
        QVERIFY(store.hasHeader());
        CZentile::ThreadDataForRead data;
        std::vector<unsigned char> out(CF::kChunkBytes);
        for (int cy = 0; cy < 2; ++cy)
            for (int cx = 0; cx < 3; ++cx) {
                // Chunk 5 is absent and is checked separately below.
                if (cy * 3 + cx == 5)
                    continue;
                const std::vector<unsigned char> expected = chunkfixture::storedRows(m_image, cx, cy);
                for (int level = 0; level < 10; ++level) {
                    int got = -1;
                    QVERIFY(store.ReadChunk(cy, cx, level, out.data(), 0, got, &data));
                    QCOMPARE(got, level);
                    // Level L yields kChunkBytes >> L bytes, the stored rows that level holds,
                    // compared from the start of out.
                    QVERIFY(std::memcmp(out.data(), expected.data(), CF::kChunkBytes >> level) == 0);
                }
                QVERIFY(store.ChunkIsFullyDownloaded(cy, cx));
            }
        // The scratch buffer left in the thread data has a size that is a multiple of 1024 bytes.
        QVERIFY(data.scratch.size() % 1024 == 0);
        int got = -1;
        // Row 2 is past the two rows and column -1 is before the first, so both calls fail, while
        // the absent chunk succeeds with level 10.
        QVERIFY(!store.ReadChunk(2, 0, 0, out.data(), 0, got, &data));
        QVERIFY(!store.ReadChunk(0, -1, 0, out.data(), 0, got, &data));
        QVERIFY(store.ReadChunk(1, 2, 0, out.data(), 0, got, &data)); // absent
        QCOMPARE(got, 10);
        QVERIFY(!store.ChunkIsFullyDownloaded(1, 2));
    }

    void blankChunk()
    {
        QTemporaryDir dir;
        std::vector<unsigned char> bytes = m_store;
        // Entry 4 (row 1, column 1) set to -1 marks that chunk blank.
        poke<int64_t>(bytes, 40 + 8 * 4, -1);
        CF store(writeStore(dir, bytes).toStdString(), 0);
        std::vector<unsigned char> out(CF::kChunkBytes, 9);
        int got = -1;
        // A blank chunk at level 3 fills exactly kChunkBytes >> 3 = 0x20000 bytes with palette
        // index 1 and leaves the next byte at 9. A blank chunk counts as fully downloaded.
        QVERIFY(store.ReadChunk(1, 1, 3, out.data(), 0, got, nullptr));
        QCOMPARE(got, 3);
        QVERIFY(std::all_of(out.begin(), out.begin() + 0x20000, [](unsigned char v) { return v == 1; }));
        QCOMPARE(int(out[0x20000]), 9);
        QVERIFY(store.ChunkIsFullyDownloaded(1, 1));
        QVERIFY(store.IsBlank(1, 1));
    }

    // A chunk holding fewer words than level 3 needs, asked at level 1, is
    // decoded at level 4 and its rows repeated up to level 1.
    void partialChunkIsEnlarged()
    {
        QTemporaryDir dir;
        std::vector<unsigned char> bytes = m_store;
        CF::ChunkHeader h = chunkHeader(bytes, 0);
        // Halfway between the level-4 and level-3 word counts: enough words for level 4 but not
        // for level 3.
        h.words_present = (h.level_words[4] + h.level_words[3]) / 2;
        QVERIFY(h.words_present > h.level_words[4]);
        poke(bytes, size_t(m_stats.positions[0]), h);
        CF store(writeStore(dir, bytes).toStdString(), 0);
        std::vector<unsigned char> out(CF::kChunkBytes >> 1, 9);
        int got = -1;
        QVERIFY(store.ReadChunk(0, 0, 1, out.data(), 0, got, nullptr));
        QCOMPARE(got, 4);
        const std::vector<unsigned char> expected = chunkfixture::storedRows(m_image, 0, 0);
        const size_t l4 = CF::kChunkBytes >> 4;
        QVERIFY(std::memcmp(out.data(), expected.data(), l4) == 0);
        // The copies double each time: l4 bytes at l4, then 2 × l4 at 2 × l4, then 4 × l4 at 4 ×
        // l4. Together they fill the level-1 buffer of 8 × l4 bytes with the level-4 block
        // repeated 8 times.
        for (size_t copy : {l4, 2 * l4, 4 * l4})
            QVERIFY(std::memcmp(out.data() + copy, out.data(), copy) == 0);
        QVERIFY(!store.ChunkIsFullyDownloaded(0, 0));

        // Fewer words than the coarsest level: level 10, buffer untouched.
        h.words_present = h.level_words[9] - 1;
        poke(bytes, size_t(m_stats.positions[0]), h);
        QTemporaryDir dir2;
        CF store2(writeStore(dir2, bytes).toStdString(), 0);
        std::fill(out.begin(), out.end(), 9);
        // Even at level 5 the request cannot be met. ReadChunk still returns true, and level 10
        // tells the caller nothing was written.
        QVERIFY(store2.ReadChunk(0, 0, 5, out.data(), 0, got, nullptr));
        QCOMPARE(got, 10);
        QVERIFY(std::all_of(out.begin(), out.end(), [](unsigned char v) { return v == 9; }));
    }

    // Coded data that does not decode drops the chunk: its entry becomes 0.
    void undecodableChunkBecomesAbsent()
    {
        QTemporaryDir dir;
        std::vector<unsigned char> bytes = m_store;
        poke<uint32_t>(bytes, size_t(m_stats.positions[1]) + 76, 0xFFFFFFu); // tree index past the stream
        CF store(writeStore(dir, bytes).toStdString(), 0);
        std::vector<unsigned char> out(CF::kChunkBytes);
        int got = -1;
        QVERIFY(!store.ReadChunk(0, 1, 0, out.data(), 0, got, nullptr));
        // -5 shows that readIndexEntry overwrote the value.
        int64_t entry = -5;
        QVERIFY(store.readIndexEntry(0, 1, entry));
        // The failed decode rewrote the chunk's entry to 0, the same mark as an absent chunk.
        QCOMPARE(entry, int64_t(0));
        // A header that is not sound is never used to read.
        CF::ChunkHeader h = chunkHeader(bytes, 2);
        // Level 5 needing more words than level 4 breaks the rule that coarser levels need fewer.
        // The header is therefore not sound, and ReadChunk fails even though the chunk's data is
        // intact.
        h.level_words[5] = h.level_words[4] + 1;
        poke(bytes, size_t(m_stats.positions[2]), h);
        QTemporaryDir dir2;
        CF store2(writeStore(dir2, bytes).toStdString(), 0);
        QVERIFY(!store2.ReadChunk(0, 2, 0, out.data(), 0, got, nullptr));
        QVERIFY(!store2.ChunkIsFullyDownloaded(0, 2));
    }

    // 3 columns, 40 rows: margin 1; rows 1, 4, ..., 37 are sampled, column 1 only.
    void sampledFullCheck_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("full");
        // Row -1 changes nothing, so every entry stays -1.
        QTest::newRow("all sampled present") << -1 << -1 << true;
        QTest::newRow("unsampled row 2 missing") << 2 << 1 << true;
        QTest::newRow("margin column 0 missing") << 4 << 0 << true;
        QTest::newRow("row 0 in the margin missing") << 0 << 1 << true;
        QTest::newRow("sampled row 37 missing") << 37 << 1 << false;
        QTest::newRow("sampled row 1 missing") << 1 << 1 << false;
    }
    void sampledFullCheck()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, full);
        // 40 header bytes and 120 index entries of 8 bytes for the 3 × 40 grid, all zero to start.
        std::vector<unsigned char> bytes(40 + 3 * 40 * 8, 0);
        CF::FileHeader h;
        h.magic = CF::kMagic;
        h.columns = 3;
        h.rows = 40;
        poke(bytes, 0, h);
        for (int i = 0; i < 120; ++i)
            poke<int64_t>(bytes, 40 + 8 * size_t(i), -1);
        if (row >= 0)
            poke<int64_t>(bytes, 40 + 8 * size_t(row * 3 + column), 0);
        QTemporaryDir dir;
        CF store(writeStore(dir, bytes).toStdString(), 0);
        QCOMPARE(store.appearsFullyDownloaded(), full);
    }
};

QTEST_GUILESS_MAIN(tst_ZTL_Chunk)
#include "tst_ZTL_Chunk.moc"
