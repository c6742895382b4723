// The terrain tile store: tile keys, the height and normal decoders over real
// image files, and the downloader against the local test server playing the
// elevation tile server (HTTPS, its certificate made for the elevation host's
// name): queueing, the limit of five, start order, failures, unreadable
// files, a ".tmp" that cannot be made, and arrival notices.
#include "elevation/gxelevationdata.h"

#include "core/DataSource.h"
#include "core/DownloadPolicy.h"
#include "core/NetworkTestHooks.h"
#include "core/ServiceHosts.h"
#include "support/Rig.h"
#include "support/TerrainTiles.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QProcess>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <tuple>

#include <csignal>
#include <cstring>

namespace {

constexpr int kLevel = 9;
// Row and column of level 9 tiles round the Solent (169, 253).
constexpr int kRow = 169, kColumn = 253;

QString tilePath(const QString &root, int level, int row, int column, const char *kind = "terrarium")
{
    return QStringLiteral("%1/%2/%3/%4/%5.png").arg(root, kind).arg(level).arg(column).arg(row);
}

bool writeImage(const QImage &image, const QString &path, const char *format = "PNG")
{
    QDir().mkpath(QFileInfo(path).path());
    return image.save(path, format);
}

// A 256 x 256 PNG whose header declares another size (CRC kept valid).
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QImage small(256, 1, QImage::Format_RGB32);
    small.fill(qRgb(128, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, width);
    put32(20, height);
    quint32 crc = 0xFFFFFFFF;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    put32(29, ~crc);
    return bytes;
}

struct NoticeCounter : Listener<GXElevationData>
{
    int count = 0;
    QElapsedTimer sinceFirst;
    qint64 firstAfter = -1;
    void OnUpdate(GXElevationData &) override
    {
        if (count++ == 0 && sinceFirst.isValid())
            firstAfter = sinceFirst.elapsed();
    }
};

// The height factory with its notice reachable.
struct ProbeFactory : CachedHeightTile::Factory
{
    using CachedHeightTile::Factory::Factory;
    using CachedHeightTile::Factory::dispatchTilesChanged;
};

} // namespace

class tst_ElevationTiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_served;
    std::unique_ptr<ovtest::Rig> m_rig;
    std::unique_ptr<QTemporaryDir> m_cache;

    GXElevationData *service() { return GXElevationData::g_elevation; }
    // Asks for a tile as a lookup does, downloads allowed; true when loaded.
    bool ask(int row, int column, bool download = true)
    {
        bool loaded = false;
        service()->accessLoadedTile(kLevel, row, column, download, [&](const float *data) { loaded = data; });
        return loaded;
    }
    QStringList requestedPaths()
    {
        QStringList paths;
        for (const auto &r : m_rig->requests())
            paths.append(r.path);
        return paths;
    }
    std::string relative(int row, int column) { return service()->heightFactory().getDownloadPath(kLevel, row, column); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // Heights of 1 m per 100 m of northing from 50 N, 20 rows by 20
        // columns of tiles.
        QVERIFY(ovtest::writeHeightTiles(m_served.path(), kLevel, 49, -4, 52.5, 1,
                                         [](double lat, double) { return (lat - 50) * 1111.95; }) > 100);
        m_rig = std::make_unique<ovtest::Rig>(m_served.path(), QStringList{QString::fromStdString(CServiceHosts::elevation_host)});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(CServiceHosts::elevation_host));
    }
    void init()
    {
        m_cache = std::make_unique<QTemporaryDir>();
        GXElevationData::create(m_cache->path().toStdString());
        m_rig->clear();
    }
    void cleanup()
    {
        GXElevationData::release();
        m_rig->clear();
        CDownloadPolicy::automatic_download = nullptr;
    }

    // level << 28 | row << 14 | column, given back by components; sorted
    // keys run by level, row, column, also from level 8 on where the word's
    // top bit is set.
    void keyPackingAndOrder()
    {
        const TileKey key(13, 2900, 4301);
        QCOMPARE(key.word, (13u << 28) | (2900u << 14) | 4301u);
        int level, row, column;
        key.components(level, row, column);
        QCOMPARE(std::make_tuple(level, row, column), std::make_tuple(13, 2900, 4301));
        std::mt19937 random(7);
        std::vector<std::tuple<int, int, int>> addresses;
        for (int i = 0; i < 500; ++i) {
            const int l = int(random() % 15);
            addresses.emplace_back(l, int(random() % (1u << l)), int(random() % (1u << l)));
        }
        std::set<TileKey> keys;
        for (const auto &[l, r, c] : addresses)
            keys.insert(TileKey(l, r, c));
        std::sort(addresses.begin(), addresses.end());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
        QCOMPARE(keys.size(), addresses.size());
        auto it = keys.begin();
        for (const auto &address : addresses) {
            it->components(level, row, column);
            QCOMPARE(std::make_tuple(level, row, column), address);
            ++it;
        }
    }

    // One pixel of a real PNG file in each decoder.
    void decodes_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<float>("height");
        QTest::addColumn<QList<float>>("normal");
        QTest::newRow("10.5 m") << 128 << 10 << 128 << 10.5f << QList<float>{0, -118 / 128.f, 0};
        QTest::newRow("-1792 m") << 121 << 0 << 0 << -1792.f << QList<float>{-7 / 128.f, -1, -1};
        QTest::newRow("R 120 reads 0") << 120 << 255 << 255 << 0.f << QList<float>{-8 / 128.f, 127 / 128.f, 127 / 128.f};
        QTest::newRow("no-data") << 0 << 0 << 0 << 0.f << QList<float>{-1, -1, -1};
        QTest::newRow("highest") << 255 << 255 << 255 << 32767 + 255 / 256.f
                                 << QList<float>{127 / 128.f, 127 / 128.f, 127 / 128.f};
        QTest::newRow("sea floor") << 112 + 9 << 200 << 64 << float(121 * 256 + 200 - 32768) + 0.25f
                                   << QList<float>{-7 / 128.f, 72 / 128.f, -0.5f};
    }
    void decodes()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(float, height);
        QFETCH(QList<float>, normal);
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(qRgb(0, 0, 0));
        image.setPixel(3, 5, qRgb(r, g, b));
        const QString file = m_cache->filePath("pixel.png");
        QVERIFY(writeImage(image, file));
        auto tile = std::make_unique<CachedHeightTile>();
        QVERIFY(tile->readTile(file.toStdString()));
        QCOMPARE(tile->state, 0);
        QCOMPARE(tile->heights[5 * 256 + 3], height);
        QCOMPARE(tile->heights[5 * 256 + 4], 0.f);
        const QImage read = elevation_tiles::readTileImage(file.toStdString());
        std::vector<float> normals(3 * 65536);
        elevation_tiles::decodeNormals(read, normals.data());
        for (int k = 0; k < 3; ++k)
            QCOMPARE(normals[3 * (5 * 256 + 3) + k], normal[k]);
    }

    // A 512-wide image fails (state 3); a 256 x 200 one is read with its
    // missing rows at 0; a JPEG under a ".png" name is read by its content;
    // a header declaring a huge image, and bytes that are no image, fail
    // before anything is decoded.
    void imageShapes()
    {
        const auto readFile = [&](const QByteArray &bytes, float *row0 = nullptr, float *row255 = nullptr) {
            const QString file = m_cache->filePath("shape.png");
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return -1;
            f.close();
            auto tile = std::make_unique<CachedHeightTile>();
            std::fill(std::begin(tile->heights), std::end(tile->heights), 99.f);
            const bool ok = tile->readTile(file.toStdString());
            if (row0)
                *row0 = tile->heights[10];
            if (row255)
                *row255 = tile->heights[255 * 256 + 10];
            return ok ? tile->state : 100 + tile->state;
        };
        const auto encoded = [](const QImage &image, const char *format) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format, 100);
            return bytes;
        };
        QImage wide(512, 256, QImage::Format_RGB32);
        wide.fill(qRgb(128, 0, 0));
        QCOMPARE(readFile(encoded(wide, "PNG")), 103);
        QImage shortImage(256, 200, QImage::Format_RGB32);
        shortImage.fill(qRgb(128, 1, 0));
        float top = 0, bottom = 0;
        QCOMPARE(readFile(encoded(shortImage, "PNG"), &top, &bottom), 0);
        QCOMPARE(top, 1.f);
        QCOMPARE(bottom, 0.f);
        QImage flat(256, 256, QImage::Format_RGB32);
        flat.fill(qRgb(130, 0, 0));
        QCOMPARE(readFile(encoded(flat, "JPEG"), &top), 0);
        QVERIFY2(std::fabs(top - 512) < 4, qPrintable(QString::number(top)));
        QCOMPARE(readFile(pngDeclaring(256, 2000000000)), 103);
        QCOMPARE(readFile(pngDeclaring(2000000000, 256)), 103);
        QCOMPARE(readFile(QByteArray("not an image at all")), 103);
        QCOMPARE(readFile(encoded(flat, "PNG").left(300)), 103);
    }

    // A missing tile is fetched over HTTPS from the elevation host at its
    // relative path into the cache folder, and read at the next lookup.
    void downloadsMissingTile()
    {
        QVERIFY(!ask(kRow, kColumn));
        QVERIFY(ovtest::waitUntil([&] { return service()->tileIsDownloaded(kLevel, kRow, kColumn); }));
        QVERIFY(ovtest::waitUntil([&] { return !service()->heightFactory().isWanted(TileKey(kLevel, kRow, kColumn)); }));
        QVERIFY(ask(kRow, kColumn, false));
        const auto requests = m_rig->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QStringLiteral("/terrarium/9/253/169.png"));
        QVERIFY(requests[0].tls);
        QVERIFY(!QFile::exists(tilePath(m_cache->path(), kLevel, kRow, kColumn) + ".tmp"));
        // Not allowed by the caller, or by the setting: nothing is asked.
        QVERIFY(!ask(kRow + 1, kColumn, false));
        CDownloadPolicy::automatic_download = [] { return false; };
        QVERIFY(!ask(kRow + 2, kColumn));
        QVERIFY(!service()->heightFactory().isWanted(TileKey(kLevel, kRow + 2, kColumn)));
        QCoreApplication::processEvents();
        QCOMPARE(m_rig->requests().size(), 1);
    }

    // With five downloads running, further tiles wait; each completion
    // starts the smallest waiting key. Every answer is held at the server
    // until released, so the client's own state shows the order.
    void sixthWaitsInKeyOrder()
    {
        const std::array<std::pair<int, int>, 3> waiting{{{kRow + 3, kColumn}, {kRow + 1, kColumn + 2}, {kRow + 1, kColumn + 1}}};
        QList<TileKey> running, waitingKeys;
        for (int i = 0; i < 5; ++i)
            running.append(TileKey(kLevel, kRow, kColumn + i));
        for (const auto &[row, column] : waiting)
            waitingKeys.append(TileKey(kLevel, row, column));
        int hold = 0;
        for (const TileKey key : running + waitingKeys) {
            int level, row, column;
            key.components(level, row, column);
            QVERIFY(m_rig->fault({{"path", QString::fromStdString(relative(row, column))}, {"hold", QString("h%1").arg(hold++)}}));
        }
        for (int i = 0; i < 5; ++i)
            ask(kRow, kColumn + i);
        // Asked in descending key order.
        for (const auto &[row, column] : waiting)
            ask(row, column);
        QCoreApplication::processEvents();
        auto &downloads = service()->heightFactory();
        QCOMPARE(downloads.inFlightCount(), size_t(5));
        for (const TileKey key : waitingKeys)
            QVERIFY(downloads.isWanted(key) && !downloads.isInFlight(key));
        // Ascending: (row + 1, column + 1), (row + 1, column + 2), (row + 3, column).
        const QList<TileKey> order{waitingKeys[2], waitingKeys[1], waitingKeys[0]};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(m_rig->release(QString("h%1").arg(i)));
            QVERIFY(ovtest::waitUntil([&] { return !downloads.isInFlight(running[i]); }));
            QCOMPARE(downloads.inFlightCount(), size_t(5));
            for (int k = 0; k < 3; ++k)
                QCOMPARE(downloads.isInFlight(order[k]), k <= i);
        }
        m_rig->clear();
        for (const auto &[row, column] : waiting)
            QVERIFY(ovtest::waitUntil([&, row = row, column = column] { return service()->tileIsDownloaded(kLevel, row, column); }));
    }

    // A failed tile stays wanted and is not asked for again; clearing the
    // failure list fetches it at once, with no other download to start it.
    void failedTileRetriedOnClear()
    {
        const TileKey key(kLevel, kRow, kColumn);
        QVERIFY(m_rig->fault({{"path", QString::fromStdString(relative(kRow, kColumn))}, {"status", 404}, {"count", 1}}));
        ask(kRow, kColumn);
        QVERIFY(ovtest::waitUntil([&] { return service()->heightFactory().hasFailed(key); }));
        QVERIFY(service()->heightFactory().isWanted(key));
        QVERIFY(!ask(kRow, kColumn));
        QCoreApplication::processEvents();
        QCOMPARE(m_rig->requests().size(), 1);
        QVERIFY(!service()->tileIsDownloaded(kLevel, kRow, kColumn));
        service()->clearDownloadFailureList();
        QVERIFY(ovtest::waitUntil([&] { return service()->tileIsDownloaded(kLevel, kRow, kColumn); }));
        QVERIFY(ovtest::waitUntil([&] { return !service()->heightFactory().isWanted(key); }));
        QCOMPARE(m_rig->requests().size(), 2);
        QVERIFY(ask(kRow, kColumn));
    }

    // An unreadable file is set aside as ".bad" and fetched once more; when
    // the new file is unreadable too, the key fails and the file stays.
    void unreadableFileFetchedOnce()
    {
        const QString cached = tilePath(m_cache->path(), kLevel, kRow, kColumn);
        QDir().mkpath(QFileInfo(cached).path());
        QFile f(cached);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("damaged");
        f.close();
        QVERIFY(m_rig->fault({{"path", QString::fromStdString(relative(kRow, kColumn))}, {"tamper", 1}}));
        QVERIFY(!ask(kRow, kColumn));
        QVERIFY(QFile::exists(cached + ".bad"));
        QVERIFY(ovtest::waitUntil([&] { return QFile::exists(cached); }));
        QVERIFY(ovtest::waitUntil([&] { return !service()->heightFactory().isWanted(TileKey(kLevel, kRow, kColumn)); }));
        QVERIFY(!ask(kRow, kColumn));
        QVERIFY(service()->heightFactory().hasFailed(TileKey(kLevel, kRow, kColumn)));
        QVERIFY(QFile::exists(cached));
        QVERIFY(!ask(kRow, kColumn));
        QCoreApplication::processEvents();
        QCOMPARE(m_rig->requests().size(), 1);
    }

    // The ".tmp" file cannot be made (a folder stands at its name): the
    // download fails at once, nothing hangs, the next tile still loads.
    void tmpCannotBeMade()
    {
        const QString cached = tilePath(m_cache->path(), kLevel, kRow, kColumn);
        QVERIFY(QDir().mkpath(cached + ".tmp"));
        const TileKey key(kLevel, kRow, kColumn);
        ask(kRow, kColumn);
        QVERIFY(ovtest::waitUntil([&] { return service()->heightFactory().hasFailed(key); }));
        QCOMPARE(service()->heightFactory().inFlightCount(), size_t(0));
        QCOMPARE(m_rig->requests().size(), 0);
        ask(kRow, kColumn + 1);
        QVERIFY(ovtest::waitUntil([&] { return service()->tileIsDownloaded(kLevel, kRow, kColumn + 1); }));
    }

    // Arrivals within 250 ms of the first give one notice, 250 ms after the
    // first; a later arrival gives another.
    void oneNoticePerBurst()
    {
        NoticeCounter counter;
        QObject context;
        ProbeFactory factory(m_cache->path().toStdString(), &context,
                             [] { Listener<GXElevationData>::Publish(*GXElevationData::g_elevation); });
        counter.sinceFirst.start();
        for (int i = 0; i < 3; ++i)
            factory.dispatchTilesChanged(TileKey(kLevel, kRow, kColumn + i));
        QVERIFY(ovtest::waitUntil([&] { return counter.count > 0; }));
        QVERIFY2(counter.firstAfter >= 250, qPrintable(QString::number(counter.firstAfter)));
        QCOMPARE(counter.count, 1);
        factory.dispatchTilesChanged(TileKey(kLevel, kRow, kColumn));
        QVERIFY(ovtest::waitUntil([&] { return counter.count == 2; }));
    }

    // A tile's arrival is announced on the bus with the service.
    void arrivalAnnounced()
    {
        NoticeCounter counter;
        ask(kRow, kColumn);
        QVERIFY(ovtest::waitUntil([&] { return counter.count == 1; }));
        QVERIFY(ask(kRow, kColumn, false));
    }

    // Normal tiles: their own path and decoder, and no callback before the
    // normal source exists.
    void normals()
    {
        bool called = false;
        service()->accessLoadedNormals(kLevel, kRow, kColumn, true, [&](const float *) { called = true; });
        QVERIFY(!called);
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(qRgb(128, 192, 255));
        QVERIFY(writeImage(image, tilePath(m_cache->path(), kLevel, kRow, kColumn, "normal")));
        GXNormalData *normals = service()->getNormalData();
        QCOMPARE(service()->getNormalData(), normals);
        QCOMPARE(normals->factory.getDownloadPath(12, 1500, 2100), std::string("/normal/12/2100/1500.png"));
        std::array<float, 3> n{};
        service()->accessLoadedNormals(kLevel, kRow, kColumn, false, [&](const float *data) {
            called = true;
            if (data)
                std::copy(data + 3 * 1000, data + 3 * 1000 + 3, n.begin());
        });
        QVERIFY(called);
        QCOMPARE(n, (std::array<float, 3>{0.f, 0.5f, 127 / 128.f}));
        called = false;
        service()->accessLoadedNormals(kLevel, 600, 0, false, [&](const float *data) { called = !data; });
        QVERIFY(called);
    }

    // A process killed by SIGKILL while tiles trickle in (some whole, some
    // under way) leaves no cut tile under a tile's name: each tile file there
    // is the server's whole file, and a new service on that folder fetches
    // the rest and reads every tile.
    void killedDuringTrickledDownloads()
    {
        cleanup();
        const int n = 4;
        QVERIFY(m_rig->fault({{"path", "/terrarium/*"}, {"trickle", QJsonArray{700, 0.01}}}));
        QProcess fetcher;
        ovtest::inOwnProcessGroup(fetcher);
        fetcher.setProcessChannelMode(QProcess::ForwardedChannels);
        fetcher.start(QCoreApplication::applicationFilePath(),
                      {"--fetch", m_cache->path(), QString::number(m_rig->httpsPort()), m_rig->caFile(),
                       QString::number(kRow), QString::number(kColumn), QString::number(n)});
        QVERIFY(fetcher.waitForStarted());
        const auto finished = [&] {
            int count = 0;
            for (int r = kRow; r < kRow + n; ++r)
                for (int c = kColumn; c < kColumn + n; ++c)
                    count += QFile::exists(tilePath(m_cache->path(), kLevel, r, c));
            return count;
        };
        // Some tiles whole, later ones asked for and still trickling.
        QVERIFY(ovtest::waitUntil([&] { return finished() >= 2 && m_rig->requests().size() > finished() + 2; },
                                  ovtest::kHangMs));
        QCOMPARE(fetcher.state(), QProcess::Running);
        ::kill(pid_t(fetcher.processId()), SIGKILL);
        QVERIFY(fetcher.waitForFinished(ovtest::kHangMs));
        ovtest::endProcessGroup(fetcher);
        const int whole = finished();
        QVERIFY(whole < n * n);

        int compared = 0;
        for (int r = kRow; r < kRow + n; ++r)
            for (int c = kColumn; c < kColumn + n; ++c) {
                QFile kept(tilePath(m_cache->path(), kLevel, r, c));
                if (!kept.open(QIODevice::ReadOnly))
                    continue;
                QFile served(tilePath(m_served.path(), kLevel, r, c));
                QVERIFY(served.open(QIODevice::ReadOnly));
                QCOMPARE(kept.readAll(), served.readAll());
                ++compared;
            }
        QCOMPARE(compared, whole);

        // The next start: the rest arrives, and every tile reads.
        m_rig->clear();
        GXElevationData::create(m_cache->path().toStdString());
        QVERIFY(ovtest::waitUntil(
            [&] {
                bool all = true;
                for (int r = kRow; r < kRow + n; ++r)
                    for (int c = kColumn; c < kColumn + n; ++c)
                        all = ask(r, c) && all;
                return all;
            },
            ovtest::kHangMs));
        QCOMPARE(finished(), n * n);
    }
};

// "--fetch <cache> <https port> <CA file> <row> <column> <n>": asks for the n
// by n level-9 tiles from (row, column) with downloads allowed, as a lookup
// does, and runs until killed (the test that kills it mid-download).
int runFetcher(char **argv)
{
    CNetworkTestHooks::mapHostToLoopback(CServiceHosts::elevation_host, std::atoi(argv[3]));
    if (!CNetworkTestHooks::trustCaFile(argv[4]))
        return 2;
    GXElevationData::create(argv[2]);
    const int row = std::atoi(argv[5]), column = std::atoi(argv[6]), n = std::atoi(argv[7]);
    for (int r = row; r < row + n; ++r)
        for (int c = column; c < column + n; ++c)
            GXElevationData::g_elevation->accessLoadedTile(kLevel, r, c, true, [](const float *) {});
    // The downloads beyond the first five start as earlier ones end, when
    // the tiles are asked for again.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        for (int r = row; r < row + n; ++r)
            for (int c = column; c < column + n; ++c)
                GXElevationData::g_elevation->accessLoadedTile(kLevel, r, c, true, [](const float *) {});
    });
    again.start(50);
    return QCoreApplication::exec();
}

int main(int argc, char **argv)
{
    if (argc >= 8 && std::strcmp(argv[1], "--fetch") == 0) {
        QCoreApplication app(argc, argv);
        return runFetcher(argv);
    }
    QCoreApplication app(argc, argv);
    tst_ElevationTiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ElevationTiles.moc"
