// Chunked charts: tiles read through the shared cache of decoded chunks,
// level refinement, recycling and invalidation, missing detail reported to
// the reader's callback, the chunk grid and the walk over downloaded chunks,
// and four decode threads reading while chunks are invalidated.
#include "charts/Zentile3.h"
#include "ChunkFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>

using CF_ZENTILE3 = CZentile::CChunkFile;

namespace {

bool writeHeaderOnlyStore(const QString &path, int columns, int rows, const std::vector<std::pair<int, int64_t>> &entries = {})
{
    std::vector<unsigned char> bytes(40 + size_t(columns) * size_t(rows) * 8, 0);
    CF_ZENTILE3::FileHeader h;
    h.magic = CF_ZENTILE3::kMagic;
    h.columns = columns;
    h.rows = rows;
    std::memcpy(bytes.data(), &h, sizeof h);
    for (auto [n, v] : entries)
        std::memcpy(bytes.data() + 40 + 8 * size_t(n), &v, 8);
    return chunkfixture::writeBytes(path, bytes);
}

// A store of `columns` x `rows` chunks as one sparse file: the header and
// only the given index entries (row, column, value) take room on the disk.
bool writeSparseStore(const QString &path, int columns, int rows, const std::vector<std::array<int64_t, 3>> &entries)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    CF_ZENTILE3::FileHeader h;
    h.magic = CF_ZENTILE3::kMagic;
    h.columns = columns;
    h.rows = rows;
    if (f.write(reinterpret_cast<const char *>(&h), sizeof h) != qint64(sizeof h))
        return false;
    for (const auto &[row, column, value] : entries)
        if (!f.seek(40 + 8 * (row * columns + column)) || f.write(reinterpret_cast<const char *>(&value), 8) != 8)
            return false;
    return f.resize(40 + 8 * int64_t(columns) * rows);
}

chunkfixture::Image blankImage(int widthTiles, int heightTiles)
{
    chunkfixture::Image im;
    im.width = widthTiles * 64;
    im.height = heightTiles * 64;
    for (int i = 0; i < 128; ++i)
        im.palette[size_t(i)] = uint32_t(i * 0x020202);
    return im;
}

// A chunked chart of `widthTiles` x `heightTiles` tiles: one written small,
// its size words then set, so that a chart of any size takes little room
// (a chunked chart's pixels are in its store).
bool writeChunkedHeader(const QString &dataDir, const QString &path, int widthTiles, int heightTiles)
{
    if (!chunkfixture::writeChart(dataDir, blankImage(1, 1), path))
        return false;
    QFile f(path);
    const int32_t size[2] = {widthTiles, heightTiles};
    return f.open(QIODevice::ReadWrite) && f.seek(ZentileHeader::WidthTiles) &&
           f.write(reinterpret_cast<const char *>(size), 8) == 8;
}

struct TileRecorder
{
    std::atomic<int> calls{0};
    int row = -1, column = -1, present = -1, wanted = -1;
};

} // namespace

class tst_Zentile3 : public QObject
{
    Q_OBJECT

    QString m_data;
    chunkfixture::Image m_image;
    std::vector<unsigned char> m_store;
    chartmaker::Zt3Stats m_stats;

    // The coastal chart (3 x 2 chunks) with the given store bytes beside it.
    CZentile3 *coastalChart(const QTemporaryDir &dir, const std::vector<unsigned char> *store)
    {
        const QString ztl = dir.filePath("coastal.ztl");
        if (!chunkfixture::writeChart(m_data, m_image, ztl))
            return nullptr;
        if (store && !chunkfixture::writeBytes(dir.filePath("coastal.zt3"), *store))
            return nullptr;
        return chunkfixture::openChunked(ztl);
    }

    // The tile (col, row) of the coastal image at `level` in stored row order.
    std::vector<unsigned char> expectedTile(int col, int row, int level)
    {
        std::vector<unsigned char> t(size_t(4096) >> level);
        for (int i = 0; i < (64 >> level); ++i)
            for (int x = 0; x < 64; ++x)
                t[size_t(i) * 64 + size_t(x)] =
                    m_image.pixels[size_t(row * 64 + CZentile::bitrev[i]) * size_t(m_image.width) + size_t(col * 64 + x)];
        return t;
    }

private slots:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        m_data = QFINDTESTDATA("../data/charts");
        m_image = chunkfixture::coastal(m_data, 3);
        QVERIFY(chartmaker::writeZt3(m_image.pixels, m_image.width, m_image.height, {}, m_store, &m_stats));
    }

    void chunkGrid()
    {
        QTemporaryDir dir;
        const QString ztl = dir.filePath("g.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, blankImage(33, 17), ztl));
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(ztl));
        QVERIFY(chart);
        QCOMPARE(chart->chunkColumns(), 3);
        QCOMPARE(chart->chunkRows(), 2);
        int cx = -1, cy = -1;
        chart->get_chunk_xy(4, cx, cy);
        QCOMPARE(cx, 1);
        QCOMPARE(cy, 1);
        QCOMPARE(chart->get_chunk_index(1, 1), int64_t(4));
        QCOMPARE(CZentile3::positionKey(2, 1), (uint64_t(1) << 32) + 2);
        // Opening made an empty store beside the chart, without a header.
        QVERIFY(QFileInfo(dir.filePath("g.zt3")).isDir());
        QVERIFY(chart->is_writable());
        QVERIFY(!chart->chunkFile()->hasHeader());
    }

    void openedThroughCreateByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("0x01") << 0x01;
        QTest::newRow("0x20") << 0x20;
    }
    void openedThroughCreateByKind()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString ztl = dir.filePath("k.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, blankImage(16, 16), ztl));
        QFile f(ztl);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(7);
        f.putChar(char(kind));
        f.close();
        CZentile *chart = nullptr;
        bool ok = false;
        CZentile::Create(OV_HWND(), ztl.toStdString(), [&](CZentile *c, bool r) {
            chart = c;
            ok = r;
        });
        QVERIFY(ok);
        QVERIFY(dynamic_cast<CZentile3 *>(chart));
        chart->Destroy();
    }

    // Looking at a chart's store creates nothing; the on-disk size counts
    // the slices of a store folder but not a single-file store.
    void storeFactsOnDisk()
    {
        QTemporaryDir dir;
        const QString ztl = dir.filePath("s.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, m_image, ztl));
        const std::string path = ztl.toStdString();
        const qint64 ztlSize = QFileInfo(ztl).size();
        QVERIFY(!CZentile::appearsFullyDownloaded(path));
        QVERIFY(!QFileInfo::exists(dir.filePath("s.zt3")));
        QVERIFY(!QFileInfo::exists(dir.filePath("s.ZT3")));
        QCOMPARE(CZentile::getZtlFileSize(path), ztlSize);

        QVERIFY(chunkfixture::writeBytes(dir.filePath("s.zt3"), m_store));
        QVERIFY(CZentile::appearsFullyDownloaded(path));
        QCOMPARE(CZentile::getZtlFileSize(path), ztlSize);
        QVERIFY(QFile::remove(dir.filePath("s.zt3")));

        QVERIFY(QDir().mkpath(dir.filePath("s.ZT3")));
        std::vector<unsigned char> partial = m_store;
        QVERIFY(chunkfixture::writeBytes(dir.filePath("s.ZT3/0"), partial));
        QVERIFY(chunkfixture::writeBytes(dir.filePath("s.ZT3/1"), std::vector<unsigned char>(100, 0)));
        QCOMPARE(CZentile::getZtlFileSize(path), ztlSize + qint64(m_store.size()) + 100);
        QVERIFY(CZentile::appearsFullyDownloaded(path));
        std::memset(partial.data() + 40 + 8 * 4, 0, 8); // chunk (1, 1): a small grid samples every chunk
        QVERIFY(chunkfixture::writeBytes(dir.filePath("s.ZT3/0"), partial));
        QVERIFY(!CZentile::appearsFullyDownloaded(path));
    }

    void storeThatIsNotAStoreFailsTheOpen()
    {
        QTemporaryDir dir;
        const QString ztl = dir.filePath("bad.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, blankImage(16, 16), ztl));
        QVERIFY(chunkfixture::writeBytes(dir.filePath("bad.ZT3"), std::vector<unsigned char>(64, 0x41)));
        QVERIFY(!chunkfixture::openChunked(ztl));
        QCOMPARE(QFileInfo(dir.filePath("bad.ZT3")).size(), qint64(64)); // left alone
    }

    void tilesFromAFullStore()
    {
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> chart(coastalChart(dir, &m_store));
        QVERIFY(chart);
        CZentile::ThreadDataForRead data;
        std::vector<unsigned char> out(4096);
        for (int level : {0, 2, 6})
            for (auto [col, row] : {std::pair{0, 0}, {17, 3}, {35, 23}, {20, 16}}) {
                QCOMPARE(chart->ReadBlock(col, row, level, out.data(), &data), 0);
                const auto expected = expectedTile(col, row, level);
                QVERIFY2(std::memcmp(out.data(), expected.data(), expected.size()) == 0,
                         qPrintable(QString("tile %1,%2 level %3").arg(col).arg(row).arg(level)));
            }
        QCOMPARE(data.shortfall, 0);
        // Through the rectangle reader: colours of the source image.
        std::vector<unsigned int> rgb(128 * 128);
        QCOMPARE(chart->ReadRectRGB(1024 - 64, 1024 - 64, 128, 128, 128, 0, rgb.data(), &data), 0);
        for (int y = 0; y < 128; y += 7)
            for (int x = 0; x < 128; x += 5) {
                const unsigned char idx = m_image.pixels[size_t(960 + y) * size_t(m_image.width) + size_t(960 + x)];
                QCOMPARE(rgb[size_t(y) * 128 + size_t(x)] & 0xFFFFFFu, chart->palette()[idx] & 0xFFFFFFu);
            }
    }

    void outsideTheChartReadsIndexOne()
    {
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> chart(coastalChart(dir, &m_store));
        std::vector<unsigned char> out(4096, 9);
        for (auto [col, row] : {std::pair{-1, 0}, {36, 0}, {0, 24}}) {
            QCOMPARE(chart->ReadBlock(col, row, 0, out.data(), nullptr), 0);
            QVERIFY(std::all_of(out.begin(), out.end(), [](unsigned char v) { return v == 1; }));
        }
        QCOMPARE(chart->chunkLoads(), 0);
    }

    void levelRefinement_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("loads");
        QTest::newRow("coarse then fine loads twice") << 3 << 1 << 2;
        QTest::newRow("fine then coarse loads once") << 1 << 3 << 1;
        QTest::newRow("same level loads once") << 2 << 2 << 1;
    }
    void levelRefinement()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, loads);
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> chart(coastalChart(dir, &m_store));
        CZentile::ThreadDataForRead data;
        std::vector<unsigned char> out(4096);
        QCOMPARE(chart->ReadBlock(5, 5, first, out.data(), &data), 0);
        QCOMPARE(chart->ReadBlock(6, 7, second, out.data(), &data), 0);
        QCOMPARE(chart->chunkLoads(), loads);
        const auto expected = expectedTile(6, 7, second);
        QVERIFY(std::memcmp(out.data(), expected.data(), expected.size()) == 0);
    }

    // A chunk stored only down to level 4 read at level 1 is coarse and
    // reported: present 4, wanted 1, shortfall 3.
    void missingDetailIsReported()
    {
        QTemporaryDir dir;
        std::vector<unsigned char> bytes = m_store;
        chunkfixture::keepLevelsTo(bytes, size_t(m_stats.positions[4]), 4);
        std::unique_ptr<CZentile3> chart(coastalChart(dir, &bytes));
        TileRecorder rec;
        CZentile::ThreadDataForRead data;
        data.user = &rec;
        data.missing_data = [](void *user, CF_ZENTILE3 *, int row, int column, int present, int wanted) {
            auto *r = static_cast<TileRecorder *>(user);
            ++r->calls;
            r->row = row;
            r->column = column;
            r->present = present;
            r->wanted = wanted;
            return 0;
        };
        std::vector<unsigned char> out(4096);
        QCOMPARE(chart->ReadBlock(16 + 3, 16 + 2, 1, out.data(), &data), 0);
        QCOMPARE(rec.calls.load(), 1);
        QCOMPARE(rec.row, 1);
        QCOMPARE(rec.column, 1);
        QCOMPARE(rec.present, 4);
        QCOMPARE(rec.wanted, 1);
        QCOMPARE(data.shortfall, 3);
        // Level 4 rows stand in for level 1: stored row 16 i + R4(2) repeats
        // every 64 rows of the chunk, so the tile's rows repeat every 4.
        const auto coarse = expectedTile(16 + 3, 16 + 2, 4);
        for (int i = 0; i < 32; ++i)
            QVERIFY(std::memcmp(out.data() + 64 * i, coarse.data() + 64 * (i % 4), 64) == 0);
        // A fully stored chunk reports nothing.
        QCOMPARE(chart->ReadBlock(0, 0, 0, out.data(), &data), 0);
        QCOMPARE(rec.calls.load(), 1);
    }

    // The largest grid a store holds, 65535 x 65535 chunks (more chunk
    // indexes than an int holds), as a sparse store: the last chunk is found
    // and read. And a chart wider than 65536 chunks: its chunk (65536, 0) is
    // not chunk (0, 1) in the cache of decoded chunks.
    void extremeChunkGrids()
    {
        QTemporaryDir dir;
        const int side = CF_ZENTILE3::kMaxGridSide;
        const QString ztl = dir.filePath("huge.ztl");
        QVERIFY(writeChunkedHeader(m_data, ztl, side * 16, side * 16));
        QVERIFY(writeSparseStore(dir.filePath("huge.zt3"), side, side, {{side - 1, side - 1, -1}}));
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(ztl));
        QVERIFY(chart);
        const int64_t last = int64_t(side) * side - 1;
        QCOMPARE(chart->get_chunk_index(side - 1, side - 1), last);
        QCOMPARE(chart->chunkFile()->get_chunk_index(side - 1, side - 1), last);
        int cx = -1, cy = -1;
        chart->get_chunk_xy(last, cx, cy);
        QCOMPARE(cx, side - 1);
        QCOMPARE(cy, side - 1);
        const auto all = [](const std::vector<unsigned char> &v, unsigned char b) {
            return std::all_of(v.begin(), v.end(), [b](unsigned char x) { return x == b; });
        };
        std::vector<unsigned char> out(4096, 7);
        QCOMPARE(chart->ReadBlock(side * 16 - 1, side * 16 - 1, 0, out.data(), nullptr), 0);
        QVERIFY(all(out, 1)); // a blank chunk
        QVERIFY(chart->chunkFile()->ChunkIsFullyDownloaded(side - 1, side - 1));
        QVERIFY(!chart->chunkFile()->ChunkIsFullyDownloaded(side - 1, side - 2));

        const QString wide = dir.filePath("wide.ztl");
        QVERIFY(writeChunkedHeader(m_data, wide, (side + 2) * 16, 2 * 16));
        QVERIFY(writeSparseStore(dir.filePath("wide.zt3"), side, 2, {{1, 0, -1}}));
        std::unique_ptr<CZentile3> w(chunkfixture::openChunked(wide));
        QVERIFY(w);
        QCOMPARE(w->ReadBlock(0, 16, 0, out.data(), nullptr), 0); // chunk (0, 1): blank
        QVERIFY(all(out, 1));
        const int loads = w->chunkLoads();
        QCOMPARE(w->ReadBlock(65536 * 16, 0, 0, out.data(), nullptr), 0); // beyond the store: nothing to show
        QCOMPARE(w->chunkLoads(), loads + 1);
        QVERIFY(all(out, 0));
    }

    // 9 x 8 chunks, all absent: the 65th distinct chunk recycles the least
    // recently used; an invalidated chunk is recycled before any other.
    void recyclingAndInvalidation()
    {
        QTemporaryDir dir;
        const QString ztl = dir.filePath("big.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, blankImage(9 * 16, 8 * 16), ztl));
        QVERIFY(writeHeaderOnlyStore(dir.filePath("big.zt3"), 9, 8));
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(ztl));
        QVERIFY(chart);
        std::vector<unsigned char> out(4096);
        auto read = [&](int n) { chart->ReadBlock((n % 9) * 16, (n / 9) * 16, 0, out.data(), nullptr); };
        for (int n = 0; n < 64; ++n)
            read(n);
        QCOMPARE(chart->chunkLoads(), 64);
        read(64); // recycles chunk 0
        QCOMPARE(chart->chunkLoads(), 65);
        read(1);
        QCOMPARE(chart->chunkLoads(), 65);
        read(0);
        QCOMPARE(chart->chunkLoads(), 66); // 0 was recycled; now 2 is gone
        chart->invalidate_read_cache(CZentile3::positionKey(30 % 9, 30 / 9));
        read(65); // takes the invalidated chunk 30, not chunk 3
        QCOMPARE(chart->chunkLoads(), 67);
        read(3);
        QCOMPARE(chart->chunkLoads(), 67);
        read(30);
        QCOMPARE(chart->chunkLoads(), 68);
        chart->invalidate_read_cache();
        read(3);
        QCOMPARE(chart->chunkLoads(), 69);
    }

    // Downloaded chunks 5, 6 and 8 of a grid of 4 columns: the run 5..6,
    // then 8 alone, then the end.
    void walkOverDownloadedChunks()
    {
        QTemporaryDir dir;
        const QString ztl = dir.filePath("walk.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, blankImage(4 * 16, 3 * 16), ztl));
        QVERIFY(writeHeaderOnlyStore(dir.filePath("walk.zt3"), 4, 3, {{5, -1}, {6, -1}, {8, -1}}));
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(ztl));
        QVERIFY(chart);
        int64_t index = -1;
        Vertex corners[4];
        bool downloaded = false;
        QVERIFY(chart->GetNextChunkInfo(index, corners, downloaded));
        QCOMPARE(index, int64_t(6));
        QVERIFY(downloaded);
        Vertex first[4], last[4];
        chart->GetChunkOutline(1, 1, 50, first);
        chart->GetChunkOutline(2, 1, 50, last);
        QCOMPARE(corners[0].x, first[0].x);
        QCOMPARE(corners[3].y, first[3].y);
        QCOMPARE(corners[1].x, last[1].x);
        QCOMPARE(corners[2].y, last[2].y);
        QVERIFY(chart->GetNextChunkInfo(index, corners, downloaded));
        QCOMPARE(index, int64_t(8));
        QVERIFY(!chart->GetNextChunkInfo(index, corners, downloaded));
        QCOMPARE(index, int64_t(-1));
        // The outline is the chunk square moved 50 pixels inwards.
        double lat, lon;
        chart->xy_to_latlong(1024 + 50, 1024 + 50, lat, lon);
        QCOMPARE(first[0].x, lon);
        QCOMPARE(first[0].y, lat);
    }

    void fullyDownloadedWithinABox()
    {
        QTemporaryDir dir;
        const QString ztl = dir.filePath("box.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, blankImage(4 * 16, 3 * 16), ztl));
        // Chunks of rows 0..1, columns 0..1 are there; the rest is not.
        QVERIFY(writeHeaderOnlyStore(dir.filePath("box.zt3"), 4, 3, {{0, -1}, {1, -1}, {4, -1}, {5, -1}}));
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(ztl));
        QVERIFY(chart);
        auto box = [&](int x0, int y0, int x1, int y1) {
            double lat0, lon0, lat1, lon1;
            chart->xy_to_latlong(x0, y0, lat0, lon0);
            chart->xy_to_latlong(x1, y1, lat1, lon1);
            return CBounds(std::min(lon0, lon1), std::max(lon0, lon1), std::min(lat0, lat1), std::max(lat0, lat1));
        };
        QVERIFY(chart->appearsFullyDownloadedWithin(box(100, 100, 1900, 1900)));
        QVERIFY(!chart->appearsFullyDownloadedWithin(box(100, 100, 2100, 1900)));
        QVERIFY(!chart->appearsFullyDownloadedWithin(box(100, 100, 1900, 2100)));
    }

    // Four decode threads read random tiles while the GUI thread keeps
    // invalidating chunks: every tile read is the image's.
    void fourReadersAndInvalidation()
    {
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> chart(coastalChart(dir, &m_store));
        QVERIFY(chart);
        std::atomic<int> wrong{0};
        std::atomic<bool> stop{false};
        std::vector<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads.push_back(QThread::create([&, t] {
                std::mt19937 rng{unsigned(t)};
                CZentile::ThreadDataForRead data;
                std::vector<unsigned char> out(4096);
                for (int i = 0; i < 300; ++i) {
                    const int col = int(rng() % 36), row = int(rng() % 24), level = int(rng() % 4);
                    chart->ReadBlock(col, row, level, out.data(), &data);
                    const auto expected = expectedTile(col, row, level);
                    if (std::memcmp(out.data(), expected.data(), expected.size()) != 0)
                        ++wrong;
                }
            }));
            threads.back()->start();
        }
        for (unsigned k = 0; !stop; ++k) {
            chart->invalidate_read_cache(CZentile3::positionKey(int(k % 3), int(k / 3 % 2)));
            if (k % 50 == 0)
                chart->invalidate_read_cache();
            stop = std::all_of(threads.begin(), threads.end(), [](QThread *t) { return t->isFinished(); });
            QThread::yieldCurrentThread();
        }
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_MAIN(tst_Zentile3)
#include "tst_Zentile3.moc"
