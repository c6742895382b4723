// Chunk downloads against the local chunk server: where a chart's chunks
// come from (header address, redirect file, magic check), a chunked chart
// filling from an empty store with the exact byte ranges asked for, level
// refinement, a chunk whose check fails, and a server killed mid-download
// with the download resumed from what was stored.
#include "charts/CachedZentile_WebWorker.h"
#include "charts/Zentile3.h"
#include "ChunkFixture.h"
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using CF = CZentile::CChunkFile;
using Worker = CCachedZentile::CWebWorker;

namespace {

// The host named in the chart's default address; pointAt routes it to the rig, so the store reads
// the tests count show up in rig.requests().
const char *const kServer = "chunks.test";
const char *const kMirror = "mirror.test";
const char *const kRemote = "/mapchunks/coastal.zt3";

// One inclusive byte range taken from a request's Range header; -1 marks a field never filled.
struct Range
{
    qint64 first = -1, last = -1;
};

// The byte ranges asked for `path`, in order.
QList<Range> ranges(ovtest::Rig &rig, const QString &path)
{
    QList<Range> out;
    // Static so the pattern is built once. Only closed ranges of the form bytes=A-B match, so a
    // request with no Range header or an open-ended one is left out of the list. Example:
    // "bytes=0-3" gives {0, 3}, four bytes.
    static const QRegularExpression re("bytes=(\\d+)-(\\d+)");
    for (const auto &r : rig.requests()) {
        // Requests for any other path, such as the redirect file, are skipped, so the list holds
        // only reads of the store.
        if (r.path != path)
            continue;
        const auto m = re.match(QString::fromLatin1(r.header("Range")));
        if (m.hasMatch())
            out.append({m.captured(1).toLongLong(), m.captured(2).toLongLong()});
    }
    return out;
}

} // namespace

// initTestCase builds the state once and every test shares it: the image, the whole store bytes in
// m_store, their stats and the server root that serves the store. Tests that need a different
// served file make their own root and leave m_root alone.
class tst_ChunkDownload : public QObject
{
    Q_OBJECT

    QString m_data;
    chunkfixture::Image m_image;
    std::vector<unsigned char> m_store;
    // positions[n] is where chunk n starts in m_store; the tests compare requested ranges against
    // it to spot a chunk's first read.
    chartmaker::Zt3Stats m_stats;
    QTemporaryDir m_root; // the server's files


    // The coastal chart in a fresh folder, pointing at the chunk server.
    CZentile3 *chart(const QTemporaryDir &dir, const std::string &address = std::string("https://") + kServer + kRemote)
    {
        const QString ztl = dir.filePath("coastal.ztl");
        // Returns null if the chart can't be written; callers hold the result in a unique_ptr and
        // check it.
        return chunkfixture::writeChart(m_data, m_image, ztl, address) ? chunkfixture::openChunked(ztl) : nullptr;
    }

    // Runs a worker until every needed chunk is at `wanted` or `ms` pass.
    bool fill(Worker &worker, CZentile3 *c, int wanted, int ms = ovtest::kHangMs, const std::vector<int> &only = {})
    {
        // init binds the worker to the chart's chunk file before any chunk is put as needed.
        worker.init(c->chunkFile(), c);
        // Chunk n is addressed as (n / 3, n % 3), so n = 4 is (1, 1) and n = 2 is (0, 2). `only`
        // limits the six chunks to the listed numbers; the empty default means all six.
        for (int n = 0; n < 6; ++n)
            if (only.empty() || std::find(only.begin(), only.end(), n) != only.end())
                worker.PutNeeded(n / 3, n % 3, 10, wanted);
        // OutputReady is called on each poll before the state is read; the fill counts as done
        // only when the worker is ready, idle and has nothing left needed, and returns false if
        // `ms` pass first.
        return ovtest::waitUntil(
            [&] {
                worker.OutputReady();
                return worker.isReady() && !worker.isBusy() && worker.neededCopy().empty();
            },
            ms);
    }

    // Clears the network hooks before routing, so routes set by an earlier test are gone before
    // both hosts point at this rig.
    void pointAt(ovtest::Rig &rig)
    {
        CNetworkTestHooks::clear();
        QVERIFY(rig.routeHost(kServer));
        QVERIFY(rig.routeHost(kMirror, false));
    }

    void verifyChunk(CF *store, int n)
    {
        // Reads chunk n at level 0; `got` must come back 0 and the bytes must match the fixture's
        // rows. storedRows takes the two coordinates in the other order, (n % 3, n / 3).
        std::vector<unsigned char> out(CF::kChunkBytes);
        int got = -1;
        QVERIFY(store->ReadChunk(n / 3, n % 3, 0, out.data(), n, got, nullptr));
        QCOMPARE(got, 0);
        QVERIFY(out == chunkfixture::storedRows(m_image, n % 3, n / 3));
    }

private slots:
    // The whole store is written into m_root once. Setting the persisted chunk_server_host makes
    // defaultChunkServer return kServer, and the compare here stops the run early if it doesn't.
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        m_data = QFINDTESTDATA("../data/charts");
        m_image = chunkfixture::coastal(m_data, 3);
        QVERIFY(chartmaker::writeZt3(m_image.pixels, m_image.width, m_image.height, {}, m_store, &m_stats));
        QVERIFY(QDir().mkpath(m_root.filePath("mapchunks")));
        QVERIFY(chunkfixture::writeBytes(m_root.filePath("mapchunks/coastal.zt3"), m_store));
        QVERIFY(PersistantData::SetValue("CServiceHosts:chunk_server_host", kServer));
        QCOMPARE(CZentile::defaultChunkServer(), std::string(kServer));
    }

    // Clearing the hooks after each test keeps a route to a rig that is already destroyed from
    // reaching the next test.
    void cleanup() { CNetworkTestHooks::clear(); }

    void downloadLocation_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("redirect"); // empty: no redirect file
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("https");
        // How many requests for the .redir.txt file the resolution must make; an empty server
        // column means resolution fails, and the path is then not compared.
        QTest::addColumn<int>("redirectReads");
        const QString own = QString("https://") + kServer + kRemote;
        QTest::newRow("header names a server that holds the file") << own << "" << kServer << true << 0;
        QTest::newRow("no address: redirect with white space") << "" << "  mirror.test \n" << kMirror << false << 1;
        QTest::newRow("redirect with a colon is refused") << "" << "mirror.test:80" << "" << false << 1;
        QTest::newRow("redirect with a slash is refused") << "" << "mirror.test/x" << "" << false << 1;
        QTest::newRow("no address and no redirect") << "" << "" << "" << false << 1;
        QTest::newRow("named server without the file falls back to the redirect")
            << QString("https://") + kServer + "/elsewhere/coastal.zt3" << "mirror.test" << "" << false << 1;
        QTest::newRow("address path with a space fails at once") << own + " x" << "" << "" << false << 0;
    }
    void downloadLocation()
    {
        QFETCH(QString, address);
        QFETCH(QString, redirect);
        QFETCH(QString, server);
        QFETCH(bool, https);
        QFETCH(int, redirectReads);
        const QString redirPath = m_root.filePath("mapchunks/coastal.zt3.redir.txt");
        // m_root is shared by all rows, so a redirect file left by an earlier row is removed
        // before this row writes its own.
        QFile::remove(redirPath);
        if (!redirect.isEmpty()) {
            QFile f(redirPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(redirect.toUtf8());
        }
        ovtest::Rig rig(m_root.path(), {kServer, kMirror});
        QVERIFY(rig.isRunning());
        pointAt(rig);
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> c(chart(dir, address.toStdString()));
        QVERIFY(c);
        // gotHttps starts true and gotServer at "?", so a callback that never sets them fails the
        // compares below.
        bool done = false, gotHttps = true;
        std::string gotServer = "?", gotPath;
        c->GetRedirectedDownloadPath([&](bool h, const std::string &s, const std::string &p) {
            done = true;
            gotHttps = h;
            gotServer = s;
            gotPath = p;
        });
        QVERIFY(ovtest::waitUntil([&] { return done; }));
        QCOMPARE(QString::fromStdString(gotServer), server);
        QCOMPARE(gotHttps, https);
        if (!server.isEmpty())
            QCOMPARE(gotPath, std::string(kRemote));
        int redirs = 0;
        for (const auto &r : rig.requests())
            redirs += r.path.endsWith(".redir.txt") ? 1 : 0;
        QCOMPARE(redirs, redirectReads);
        // Asked again: answered from memory, without a request.
        rig.clear();
        done = false;
        c->GetRedirectedDownloadPath([&](bool, const std::string &s, const std::string &) {
            done = true;
            gotServer = s;
        });
        // Checked without waiting: the second answer must come before GetRedirectedDownloadPath
        // returns.
        QVERIFY(done);
        QCOMPARE(QString::fromStdString(gotServer), server);
        QCOMPARE(rig.requests().size(), 0);
        // The size of the whole remote file, or -1 without a location.
        long size = -2;
        // size starts at -2, a value neither expected result can take, so the wait ends only once
        // the callback has run.
        c->estimate_whole_map_size([&](long s) { size = s; });
        QVERIFY(ovtest::waitUntil([&] { return size != -2; }));
        QCOMPARE(size, server.isEmpty() ? -1L : long(m_store.size()));
    }

    // A caller that comes while the first resolution runs gets its answer.
    void overlappingCallersShareTheAnswer()
    {
        ovtest::Rig rig(m_root.path(), {kServer, kMirror});
        pointAt(rig);
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> c(chart(dir));
        std::vector<std::string> answers;
        for (int i = 0; i < 2; ++i)
            c->GetRedirectedDownloadPath(
                [&](bool, const std::string &s, const std::string &) { answers.push_back(s); });
        // Still empty straight after both calls, so neither answer comes back synchronously. The
        // single four-byte read of bytes 0 to 3 counted below shows the second caller did not
        // start its own resolution.
        QVERIFY(answers.empty());
        QVERIFY(ovtest::waitUntil([&] { return answers.size() == 2; }));
        QCOMPARE(answers[0], std::string(kServer));
        QCOMPARE(answers[1], std::string(kServer));
        int magicReads = 0;
        for (const Range &r : ranges(rig, kRemote))
            magicReads += r.first == 0 && r.last == 3 ? 1 : 0;
        QCOMPARE(magicReads, 1);
    }

    void notAChunkFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("3 bytes") << QByteArray("\x82\xF2\x4D", 3);
        QTest::newRow("4 bytes of another magic") << QByteArray("\x82\xF2\x4D\x49", 4);
    }
    void notAChunkFile()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("mapchunks")));
        // A fresh root holds only this file, so the shared store in m_root is not overwritten.
        QFile f(root.filePath("mapchunks/coastal.zt3"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ovtest::Rig rig(root.path(), {kServer, kMirror});
        pointAt(rig);
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> c(chart(dir));
        bool done = false;
        std::string server = "?";
        c->GetRedirectedDownloadPath([&](bool, const std::string &s, const std::string &) {
            done = true;
            server = s;
        });
        QVERIFY(ovtest::waitUntil([&] { return done; }));
        QCOMPARE(server, std::string());
    }

    // From an empty store to every chunk at level 0; the server's log shows
    // the magic, the header, one index block for all chunks and first reads
    // of (500 + 19) x 4 bytes. A second pass asks for nothing.
    void fillsFromAnEmptyStore()
    {
        ovtest::Rig rig(m_root.path(), {kServer, kMirror});
        pointAt(rig);
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> c(chart(dir));
        QVERIFY(c);
        // The store starts with no header, so everything checked below has to come from the
        // server.
        QVERIFY(!c->chunkFile()->hasHeader());
        {
            Worker worker;
            // The worker lives in its own scope and is destroyed at the brace, before the chunks
            // are read back and the log is checked.
            QVERIFY(fill(worker, c.get(), 0));
            QCOMPARE(worker.failures(), 0);
        }
        for (int n = 0; n < 6; ++n)
            verifyChunk(c->chunkFile(), n);

        const QList<Range> asked = ranges(rig, kRemote);
        QVERIFY(asked.size() >= 4);
        QCOMPARE(asked[0].first, 0);
        QCOMPARE(asked[0].last, 3);
        QCOMPARE(asked[1].first, 0);
        QCOMPARE(asked[1].last, 39);
        int indexBlocks = 0, firstReads = 0;
        for (const Range &r : asked) {
            if (r.first == 0 && r.last == 511)
                ++indexBlocks;
            // A range starting at a chunk's position is that chunk's first read and must be
            // exactly (500 + 19) x 4 = 2076 bytes; six chunks give six such reads.
            for (int64_t p : m_stats.positions)
                if (r.first == p) {
                    QCOMPARE(r.last - r.first + 1, qint64((500 + 19) * 4));
                    ++firstReads;
                }
        }
        QCOMPARE(indexBlocks, 1);
        QCOMPARE(firstReads, 6);
        // Nothing is asked twice: past the index block and the first reads,
        // which may run into the next chunk, each byte is asked for once.
        qint64 bytes = 0;
        // mid(2) skips the first two reads. The bound is the whole store once, plus 512 for the
        // index block, plus 6 x 2076 = 12456 for first reads that may overlap the next chunk.
        for (const Range &r : asked.mid(2))
            bytes += r.last - r.first + 1;
        QVERIFY2(bytes <= qint64(m_store.size()) + 512 + 6 * (500 + 19) * 4, qPrintable(QString::number(bytes)));

        // With everything stored and the log cleared, a second worker on the same chart must make
        // no request at all.
        rig.clear();
        {
            Worker again;
            QVERIFY(fill(again, c.get(), 0));
        }
        QCOMPARE(rig.requests().size(), 0);
    }

    // Wanted at level 6, then at level 2: the chunk is fetched one level finer
    // per request and the second request continues where the first ended.
    void levelRefinement()
    {
        ovtest::Rig rig(m_root.path(), {kServer, kMirror});
        pointAt(rig);
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> c(chart(dir));
        // h is chunk 4's header as it sits in the full store; its level_words[0] is the target
        // that a partial fetch must stay below.
        CF::ChunkHeader h;
        std::memcpy(&h, m_store.data() + m_stats.positions[4], sizeof h);
        Worker worker;
        QVERIFY(fill(worker, c.get(), 6, ovtest::kHangMs, {4}));
        CF::ChunkHeader local;
        int64_t entry = 0;
        // The index entry gives the chunk's offset in the local store; a value above 0 means the
        // chunk has been written there.
        QVERIFY(c->chunkFile()->readIndexEntry(1, 1, entry) && entry > 0);
        QCOMPARE(c->chunkFile()->file.LockedRead(entry, &local, 76), 76);
        QVERIFY(local.level_present() <= 6);
        // Fewer words present than level_words[0] shows the level 6 request did not fetch the
        // whole chunk.
        QVERIFY(local.words_present < h.level_words[0]);
        const int firstPresent = local.words_present;
        rig.clear();
        worker.PutNeeded(1, 1, local.level_present(), 2);
        QVERIFY(ovtest::waitUntil([&] {
            worker.OutputReady();
            return !worker.isBusy() && worker.neededCopy().empty();
        }));
        QCOMPARE(c->chunkFile()->file.LockedRead(entry, &local, 76), 76);
        QVERIFY(local.level_present() <= 2);
        const QList<Range> asked = ranges(rig, kRemote);
        QVERIFY(!asked.isEmpty());
        // The new fetch starts just past the 76 bytes read as the header and the 4 * firstPresent
        // bytes already held; with firstPresent 100, that is position + 476. Each later range
        // starts on the byte after the previous one ends.
        QCOMPARE(asked[0].first, m_stats.positions[4] + 76 + 4 * firstPresent);
        for (int i = 1; i < asked.size(); ++i)
            QCOMPARE(asked[i].first, asked[i - 1].last + 1);
    }

    // A chunk whose level checksums are wrong never reaches the store.
    void chunkFailingItsCheckIsNotStored()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("mapchunks")));
        std::vector<unsigned char> bad;
        chartmaker::Zt3Options o;
        // With wrongChecksum = 2 the test expects chunk n = 2, addressed (0, 2), to stay unstored
        // while the other five verify.
        o.wrongChecksum = 2;
        QVERIFY(chartmaker::writeZt3(m_image.pixels, m_image.width, m_image.height, o, bad));
        QVERIFY(chunkfixture::writeBytes(root.filePath("mapchunks/coastal.zt3"), bad));
        ovtest::Rig rig(root.path(), {kServer, kMirror});
        pointAt(rig);
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> c(chart(dir));
        Worker worker;
        // The result is ignored: the failing chunk can stay needed, so the fill may run out its
        // 8000 ms, and only the stored chunks are checked.
        fill(worker, c.get(), 0, 8000);
        for (int n : {0, 1, 3, 4, 5})
            verifyChunk(c->chunkFile(), n);
        // entry starts at 1, so a read that left it untouched would fail the compare with 0.
        int64_t entry = 1;
        QVERIFY(c->chunkFile()->readIndexEntry(0, 2, entry));
        QCOMPARE(entry, int64_t(0));
        QVERIFY(!c->chunkFile()->ChunkIsFullyDownloaded(0, 2));
    }

    // The server dies while chunks trickle in; a new server on the same files
    // lets a new worker finish, continuing partly stored chunks where they end.
    void serverKilledMidDownloadResumes()
    {
        // The chart and its store outlive the first rig and worker, so the second pass resumes
        // from whatever was written before the kill.
        QTemporaryDir dir;
        std::unique_ptr<CZentile3> c(chart(dir));
        std::vector<int64_t> before(6, 0);
        {
            auto rig = std::make_unique<ovtest::Rig>(m_root.path(), QStringList{kServer, kMirror});
            pointAt(*rig);
            // Trickling the store's responses slows the download down, so the kill below lands
            // while chunks are still arriving.
            QVERIFY(rig->fault(QJsonObject{{"path", kRemote}, {"trickle", QJsonArray{8192, 0.05}}}));
            Worker worker;
            worker.init(c->chunkFile(), c.get());
            for (int n = 0; n < 6; ++n)
                worker.PutNeeded(n / 3, n % 3, 10, 0);
            // Waits until chunk (0, 0) has an index entry, meaning at least one chunk is partly or
            // fully stored.
            QVERIFY(ovtest::waitUntil([&] {
                worker.OutputReady();
                int64_t e = 0;
                return c->chunkFile()->readIndexEntry(0, 0, e) && e > 0;
            }, ovtest::kHangMs));
            // Destroying the rig stops the server mid-fetch; the wait below lets the worker go
            // idle before it is destroyed at the brace.
            rig.reset(); // killed mid-download
            ovtest::waitUntil([&] {
                worker.OutputReady();
                return !worker.isBusy();
            }, ovtest::kHangMs);
            QVERIFY(!worker.isBusy());
        }
        // partial counts chunks that were stored but not complete at the kill; it depends on
        // timing, so it is only logged.
        int partial = 0;
        for (int n = 0; n < 6; ++n) {
            c->chunkFile()->readIndexEntry(n / 3, n % 3, before[size_t(n)]);
            partial += before[size_t(n)] > 0 && !c->chunkFile()->ChunkIsFullyDownloaded(n / 3, n % 3) ? 1 : 0;
        }
        QVERIFY(before[0] > 0);
        // Chunk (1, 2) must still be incomplete, so the second pass always has some of its work
        // left to do.
        QVERIFY(!c->chunkFile()->ChunkIsFullyDownloaded(1, 2));

        ovtest::Rig rig(m_root.path(), {kServer, kMirror});
        pointAt(rig);
        Worker worker;
        QVERIFY(fill(worker, c.get(), 0));
        for (int n = 0; n < 6; ++n)
            verifyChunk(c->chunkFile(), n);
        // Chunks stored before the kill are never read from their start again.
        for (const Range &r : ranges(rig, kRemote))
            for (int n = 0; n < 6; ++n)
                if (before[size_t(n)] > 0)
                    QVERIFY(r.first != m_stats.positions[size_t(n)]);
        qInfo("partly stored chunks at the kill: %d", partial);
    }
};

QTEST_MAIN(tst_ChunkDownload)
#include "tst_ChunkDownload.moc"
