// Storing chunked charts ahead of time against the local chunk server: the
// downloader over a long store (stored chunks skipped without a request,
// retries of a failing chunk, a header that cannot be had, cancel, a full
// disk), the chart's area, corridor and whole-chart selections, and the
// commands with their dialog, titles, refusals and report.
#include "../charts/ChunkFixture.h"
#include "core/MessageBox.h"
#include "support/QmlWarnings.h"
#include "support/TestShell.h"
#include "ui/Dialog.h"
#include "catalogue/ChartList.h"
#include "catalogue/ZentileDownloader.h"
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "support/Rig.h"
#include "support/TestSupport.h"
#include "support/DialogHost.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/mount.h>

using CF = CZentile::CChunkFile;

namespace {

const char *const kServer = "chunks.test";
const char *const kLongRemote = "/mapchunks/long.zt3";
const char *const kCoastalRemote = "/mapchunks/coastal.zt3";

template <class T>
void writeAt(std::vector<unsigned char> &bytes, size_t offset, const T &v)
{
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

} // namespace

class tst_AreaDownload : public QObject
{
    Q_OBJECT

    QString m_data;
    chunkfixture::Image m_image; // 3 x 2 chunks
    std::vector<unsigned char> m_store;
    QTemporaryDir m_root; // the server's files
    std::unique_ptr<ovtest::Rig> m_rig;
    std::unique_ptr<ovtest::TestShell> m_app;
    std::unique_ptr<CChartList> m_list;
    std::unique_ptr<QQuickItem> m_anchor;
    std::vector<CMessageBoxRequest> m_boxes;

    // One row of kColumns chunks that all hold the same coded chunk.
    std::vector<unsigned char> m_long;
    int64_t m_chunkPos = 0;
    static constexpr int kColumns = 400;

    void makeLongStore()
    {
        m_long = chunkfixture::repeatedChunkStore(m_store, kColumns, m_chunkPos);
        QVERIFY(!m_long.empty());
    }

    // The long store as stored locally with only the first `stored` chunks.
    QString localLongStore(const QTemporaryDir &dir, int stored, bool withHeader = true)
    {
        std::vector<unsigned char> bytes = m_long;
        for (int i = stored; i < kColumns; ++i)
            writeAt(bytes, size_t(40 + 8 * i), int64_t(0));
        if (!withHeader)
            bytes.clear();
        const QString path = dir.filePath("local.zt3");
        return chunkfixture::writeBytes(path, bytes) ? path : QString();
    }

    int firstReads()
    {
        int n = 0;
        const QByteArray start = "bytes=" + QByteArray::number(qint64(m_chunkPos)) + "-";
        for (const auto &r : m_rig->requests())
            n += r.header("Range").startsWith(start) ? 1 : 0;
        return n;
    }

    // Runs a downloader over the whole long store until it has deleted
    // itself; false when it did not end in time.
    bool runLong(CF &file, CProgressDialogData &progress, const std::function<void()> &whileRunning = {})
    {
        file.remote_path = kLongRemote;
        const CPolygon row(0, 0, 1024.0 * kColumns, 1024);
        auto *d = new CPolygonDownloader(file, &progress, true, kServer, &row);
        if (!d->setRectangle(row.bounds(), kColumns, 1))
            return false;
        d->begin();
        if (whileRunning)
            whileRunning();
        // The downloader clears the cancel action as it goes.
        return ovtest::waitUntil([&] { return progress.finished && !progress.cancelAction; }, ovtest::kHangMs);
    }


    // The stored chunks (row-major numbers) of a coastal chart's store,
    // each checked against the source image.
    QList<int> storedChunks(const QString &ztl)
    {
        QList<int> out;
        CF store(change_file_extension(ztl.toStdString(), "zt3"), 0, true);
        if (!store.hasHeader())
            return out;
        for (int n = 0; n < 6; ++n) {
            if (!store.ChunkIsFullyDownloaded(n / 3, n % 3))
                continue;
            std::vector<unsigned char> rows(CF::kChunkBytes);
            int level = -1;
            if (store.ReadChunk(n / 3, n % 3, 0, rows.data(), n, level, nullptr) && level == 0 &&
                rows == chunkfixture::storedRows(m_image, n % 3, n / 3))
                out << n;
        }
        return out;
    }

    QString coastalChart(const QTemporaryDir &dir)
    {
        const QString ztl = dir.filePath("coastal.ztl");
        return chunkfixture::writeChart(m_data, m_image, ztl, std::string("https://") + kServer + kCoastalRemote)
                   ? ztl
                   : QString();
    }

    // The coastal chart with a linear georeference: 2.5e-5 degrees of
    // latitude and 4e-5 degrees of longitude a pixel from 50.9 N 1.7 W at
    // pixel (0, 0).
    QString linearChart(const QTemporaryDir &dir)
    {
        const QString ztl = coastalChart(dir);
        double georef[40] = {};
        georef[0] = 42500; // x = 42500 + 25000 lon
        georef[2] = 25000;
        georef[10] = 2036000; // y = 2036000 - 40000 lat
        georef[11] = -40000;
        georef[20] = 50.9; // lat = 50.9 - 2.5e-5 y
        georef[22] = -2.5e-5;
        georef[30] = -1.7; // lon = -1.7 + 4e-5 x
        georef[31] = 4e-5;
        QFile f(ztl);
        if (ztl.isEmpty() || !f.open(QIODevice::ReadWrite) || !f.seek(ZentileHeader::GeoReference) ||
            f.write(reinterpret_cast<const char *>(georef), sizeof georef) != qint64(sizeof georef))
            return {};
        return ztl;
    }

    // Runs a chart operation on a freshly opened coastal chart.
    bool runOnChart(const QString &ztl, CProgressDialogData &progress,
                    const std::function<void(CZentile3 *)> &start)
    {
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(ztl));
        if (!chart)
            return false;
        start(chart.get());
        return ovtest::waitUntil([&] { return progress.finished && !progress.cancelAction; }, ovtest::kHangMs);
    }

    // A command run to its report and the dialog's end; -1 without a report.
    int runCommand(const std::function<void(const std::function<void(bool)> &)> &start)
    {
        int result = -1;
        start([&result](bool ok) { result = ok; });
        ovtest::waitUntil([&] { return result != -1 && !COVDialog::findLive<CDlg_progress>(); }, ovtest::kHangMs);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        installDialogPresenters();
        m_data = QFINDTESTDATA("../data/charts");
        m_image = chunkfixture::coastal(m_data, 3);
        QVERIFY(chartmaker::writeZt3(m_image.pixels, m_image.width, m_image.height, {}, m_store));
        makeLongStore();
        QVERIFY(QDir().mkpath(m_root.filePath("mapchunks")));
        QVERIFY(chunkfixture::writeBytes(m_root.filePath("mapchunks/coastal.zt3"), m_store));
        QVERIFY(chunkfixture::writeBytes(m_root.filePath("mapchunks/long.zt3"), m_long));
        m_rig = std::make_unique<ovtest::Rig>(m_root.path(), QStringList{kServer});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(kServer));
        QVERIFY(PersistantData::SetValue("CServiceHosts:chunk_server_host", kServer));
        m_app = std::make_unique<ovtest::TestShell>();
        m_list = std::make_unique<CChartList>();
        p_chart_list = m_list.get();
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            m_boxes.push_back(box);
            ovtest::pressOkOf(box);
        });
    }

    void cleanupTestCase() { p_chart_list = nullptr; }

    void init()
    {
        m_rig->clear();
        m_boxes.clear();
    }

    // Stored chunks are passed over with a local look each; only the missing
    // ones are asked for, and the count of chunks looked at reaches the total.
    void skipsStoredChunks_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("all stored: no request at all") << kColumns;
        QTest::newRow("300 stored, 100 missing") << 300;
        QTest::newRow("none stored") << 0;
    }
    void skipsStoredChunks()
    {
        QFETCH(int, stored);
        QTemporaryDir dir;
        CF file(localLongStore(dir, stored).toStdString(), 0);
        QVERIFY(file.hasHeader());
        CProgressDialogData progress;
        QVERIFY(runLong(file, progress));
        QCOMPARE(progress.errorMessage, std::string());
        QVERIFY(!progress.cancelled);
        QCOMPARE(progress.bytesTotal.load(), int64_t(kColumns));
        QCOMPARE(progress.bytesDone.load(), int64_t(kColumns));
        QCOMPARE(firstReads(), kColumns - stored);
        if (stored == kColumns)
            QCOMPARE(m_rig->requests().size(), 0);
        for (int c = 0; c < kColumns; ++c)
            QVERIFY2(file.ChunkIsFullyDownloaded(0, c), qPrintable(QString::number(c)));
    }

    // A chunk is tried five times in all; the fifth failure stops the whole
    // download with the connection's error and keeps what was stored.
    void retriesAFailingChunk_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("fails 4 times, then arrives") << 4 << true;
        QTest::newRow("fails 5 times: the download fails") << 5 << false;
    }
    void retriesAFailingChunk()
    {
        QFETCH(int, failures);
        QFETCH(bool, succeeds);
        QTemporaryDir dir;
        CF file(localLongStore(dir, kColumns - 1).toStdString(), 0);
        QVERIFY(m_rig->fault(
            {{"path", kLongRemote}, {"range_start", double(m_chunkPos)}, {"status", 500}, {"count", failures}}));
        CProgressDialogData progress;
        QVERIFY(runLong(file, progress));
        QCOMPARE(firstReads(), std::min(failures + 1, 5));
        QCOMPARE(file.ChunkIsFullyDownloaded(0, kColumns - 1), succeeds);
        QVERIFY(file.ChunkIsFullyDownloaded(0, 0));
        QCOMPARE(bool(progress.cancelled), !succeeds);
        if (succeeds) {
            QCOMPARE(progress.errorMessage, std::string());
        } else {
            const QString message = QString::fromStdString(progress.errorMessage);
            QVERIFY2(message.startsWith("Download failed. ") && message.contains("Internal Server Error"),
                     qPrintable(message));
        }
    }

    // With no header in the store and none on the server the download
    // fails at once; no chunk is asked for.
    void headerMissingEverywhere()
    {
        QTemporaryDir dir;
        CF file(localLongStore(dir, 0, false).toStdString(), 0);
        QVERIFY(!file.hasHeader());
        QVERIFY(m_rig->fault({{"path", kLongRemote}, {"status", 404}}));
        CProgressDialogData progress;
        QVERIFY(runLong(file, progress));
        QCOMPARE(progress.errorMessage, std::string("Failed to download chunkfile header"));
        QVERIFY(progress.cancelled); // reported as a failure, not as done
        QCOMPARE(firstReads(), 0);
    }

    // Cancel aborts the requests in flight (the server holds them until the
    // test ends, so only an abort can end the download), no job takes another
    // chunk, no error is reported and what was stored stays.
    void cancelStopsAtOnce()
    {
        QTemporaryDir dir;
        CF file(localLongStore(dir, 0).toStdString(), 0);
        QVERIFY(m_rig->fault({{"path", kLongRemote}, {"range_start", double(m_chunkPos)}, {"hold", "chunks"}}));
        CProgressDialogData progress;
        QVERIFY(runLong(file, progress, [&] {
            QVERIFY(ovtest::waitUntil([&] { return firstReads() >= 6; }, ovtest::kHangMs));
            progress.cancelAction();
            progress.cancelled = true;
        }));
        QCOMPARE(progress.errorMessage, std::string());
        QCOMPARE(firstReads(), 6);
        QVERIFY(!file.ChunkIsFullyDownloaded(0, 0));
    }

    // A full disk stops the download with the system's reason; the chunks
    // stored before it stay readable.
    void fullDisk()
    {
        QTemporaryDir dir;
        const QString mnt = dir.filePath("small");
        QVERIFY(QDir().mkpath(mnt));
        const qint64 size = 256 * 1024;
        if (!ovtest::mountSmallTmpfs(mnt, size))
            QSKIP("this process may not mount a tmpfs");
        std::vector<unsigned char> bytes = m_long;
        for (int i = 1; i < kColumns; ++i)
            writeAt(bytes, size_t(40 + 8 * i), int64_t(0));
        QVERIFY(chunkfixture::writeBytes(mnt + "/local.zt3", bytes));
        {
            CF file((mnt + "/local.zt3").toStdString(), 0);
            CProgressDialogData progress;
            QVERIFY(runLong(file, progress));
            QVERIFY(progress.cancelled);
            QCOMPARE(QString::fromStdString(progress.errorMessage),
                     QString("Download failed. %1").arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
            QVERIFY(!file.ChunkIsFullyDownloaded(0, kColumns - 1));
        }
        // What was stored before the disk filled up reads back whole.
        CF after((mnt + "/local.zt3").toStdString(), 0, true);
        QVERIFY(after.ChunkIsFullyDownloaded(0, 0));
        QVERIFY(after.ChunkIsFullyDownloaded(0, 1));
        std::vector<unsigned char> rows(CF::kChunkBytes);
        int level = -1;
        QVERIFY(after.ReadChunk(0, 1, 0, rows.data(), 1, level, nullptr));
        QCOMPARE(level, 0);
        after.file.Close();
        ::umount(mnt.toLocal8Bit().constData());
    }

    // The chart's three selections on the 3 x 2 coastal chart; every chunk
    // that arrives is checked against the source picture.
    void chartSelections_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("whole chart") << "whole" << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("area inside chunk 4") << "area" << QList<int>{4};
        QTest::newRow("area left of the chart") << "left" << QList<int>{};
        QTest::newRow("route along row 0, width 0") << "route0" << QList<int>{0, 1, 2};
        QTest::newRow("the same route, 200 km each side") << "route200k" << QList<int>{0, 1, 2, 3, 4, 5};
    }
    void chartSelections()
    {
        QFETCH(QString, what);
        QFETCH(QList<int>, expected);
        QTemporaryDir dir;
        const QString ztl = coastalChart(dir);
        QVERIFY(!ztl.isEmpty());
        const CPolygon area(1100, 1100, 200, 200);
        const CPolygon left(-500, -10, 400, 3000);
        const CPolyline route{{100, 100}, {3000, 200}};
        CProgressDialogData progress;
        QVERIFY(runOnChart(ztl, progress, [&](CZentile3 *chart) {
            if (what == "whole")
                chart->DownloadWholeMap(&progress);
            else if (what == "area")
                chart->DownloadPolygon(&area, &progress);
            else if (what == "left")
                chart->DownloadPolygon(&left, &progress);
            else
                chart->DownloadRoute(&route, what == "route0" ? 0 : 200000, &progress);
        }));
        QCOMPARE(progress.errorMessage, std::string());
        QVERIFY(!progress.cancelled);
        QCOMPARE(storedChunks(ztl), expected);
        QCOMPARE(progress.bytesTotal.load(), int64_t(expected.size()));
        if (expected.isEmpty()) {
            // Nothing of the store is read from the server, not even its header.
            for (const auto &r : m_rig->requests())
                QVERIFY2(r.header("Range") == "bytes=0-3", r.header("Range").constData());
        }
    }

    // The map on screen was still looking for the chart's chunk server when
    // the download closed it: its lookup, aborted, is no answer for the
    // download, which looks again and stores its chunk. Both the download
    // that starts after the abort and the one already waiting for that
    // lookup.
    void lookupAbortedByTheClosingMap_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::newRow("download starts after the abort") << false;
        QTest::newRow("download waits for the aborted lookup") << true;
    }
    void lookupAbortedByTheClosingMap()
    {
        QFETCH(bool, waiting);
        QTemporaryDir dir;
        const QString ztl = coastalChart(dir);
        QVERIFY(!ztl.isEmpty());
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(ztl));
        QVERIFY(chart);
        QVERIFY(m_rig->fault({{"path", kCoastalRemote}, {"range", "bytes=0-3"}, {"hold", "magic"}, {"count", 1}}));
        auto screen = std::make_unique<CWebServer_NB_sliced>("", false, true, 0);
        int screenAnswers = 0;
        chart->GetRedirectedDownloadPath(screen.get(),
                                         [&](bool, const std::string &, const std::string &) { ++screenAnswers; });
        QVERIFY(ovtest::waitUntil(
            [&] {
                for (const auto &r : m_rig->requests())
                    if (r.header("Range") == "bytes=0-3")
                        return true;
                return false;
            },
            ovtest::kHangMs));
        const CPolygon area(1100, 1100, 200, 200);
        CProgressDialogData progress;
        if (waiting)
            chart->DownloadPolygon(&area, &progress);
        // As the map's web worker goes: its requests are aborted.
        screen->Cancel();
        screen.reset();
        QCOMPARE(screenAnswers, 1);
        if (!waiting)
            chart->DownloadPolygon(&area, &progress);
        QVERIFY(ovtest::waitUntil([&] { return progress.finished && !progress.cancelAction; }, ovtest::kHangMs));
        QCOMPARE(progress.errorMessage, std::string());
        QVERIFY(!progress.cancelled);
        chart.reset();
        QCOMPARE(storedChunks(ztl), QList<int>{4});
    }

    // Which chunks a corridor takes: those whose centre lies within the
    // width plus half a chunk's diagonal (724.0704 pixels) of the route, the
    // width turned into pixels at the chart's scale, where a nautical mile
    // is a minute of latitude. The chart's georeference is linear, 2.5e-5
    // degrees of latitude and 4e-5 of longitude a pixel; the widths in
    // pixels come from units(1):
    //   units -d 10 -t '1000 m / (2.5e-5 deg * 1852 m / arcmin)'  ->  359.9712023
    //   units -d 10 -t '250 m / (2.5e-5 deg * 1852 m / arcmin)'   ->  89.99280058
    // The route is a 200-pixel segment square to the diagonal of chunk 0
    // (row 0, column 0), `distance` pixels from its centre on the side of
    // chunk 4; chunks 1, 3 and 4 lie well inside each corridor, 2 and 5
    // outside. Half a chunk's diagonal is 724.0704, not 512 sqrt 2.
    void corridorReach_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("distance");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("1000 m, just inside") << 1000.0 << 359.9712023 + 724.0704 - 0.01 << QList<int>{0, 1, 3, 4};
        QTest::newRow("1000 m, just outside") << 1000.0 << 359.9712023 + 724.0704 + 0.01 << QList<int>{1, 3, 4};
        QTest::newRow("250 m, just inside") << 250.0 << 89.99280058 + 724.0704 - 0.01 << QList<int>{0, 1, 3, 4};
        QTest::newRow("250 m, just outside") << 250.0 << 89.99280058 + 724.0704 + 0.01 << QList<int>{1, 3, 4};
    }
    void corridorReach()
    {
        QFETCH(double, width);
        QFETCH(double, distance);
        QFETCH(QList<int>, expected);
        QTemporaryDir dir;
        const QString ztl = linearChart(dir);
        QVERIFY(!ztl.isEmpty());
        const double along = distance / std::sqrt(2.0), half = 100 / std::sqrt(2.0);
        const CPolyline route{{512 + along - half, 512 + along + half}, {512 + along + half, 512 + along - half}};
        CProgressDialogData progress;
        QVERIFY(runOnChart(ztl, progress, [&](CZentile3 *chart) { chart->DownloadRoute(&route, width, &progress); }));
        QCOMPARE(progress.errorMessage, std::string());
        QCOMPARE(storedChunks(ztl), expected);
    }

    // The title of the dialog that a command opens, once it is shown.
    std::string shownTitle()
    {
        if (!ovtest::waitUntil([] { return COVDialog::findLive<CDlg_progress>() != nullptr; }, ovtest::kHangMs))
            return "(no dialog)";
        return COVDialog::findLive<CDlg_progress>()->message();
    }

    // The whole-chart command: the title with the sizes, the charts closed
    // and reopened, every chunk stored, the place-name file looked up and
    // the activity list restored.
    void wholeChartCommand()
    {
        QTemporaryDir dir;
        const QString ztl = coastalChart(dir);
        QVERIFY(chunkfixture::writeBytes(dir.filePath("coastal.ovi"), {'o', 'v', 'i'}));
        QSignalSpy closing(m_app.get(), &ovtest::TestShell::mapsClosingForDownload);
        QSignalSpy reopening(m_app.get(), &ovtest::TestShell::mapsReopeningAfterDownload);
        std::string title;
        const int result = runCommand([&](const std::function<void(bool)> &done) {
            DownloadWholeActivatedMap(OV_HWND(m_anchor.get()), ztl.toStdString(), done);
            title = shownTitle();
            QCOMPARE(BackgroundActivityReasons.front(), title);
        });
        QCOMPARE(result, 1);
        QVERIFY(m_boxes.empty());
        const std::string expected = "Downloading map data... (Total size " + format_filesize(int64_t(m_store.size())) +
                                     ". Space available ";
        QVERIFY2(title.rfind(expected, 0) == 0 && title.back() == ')', title.c_str());
        QCOMPARE(storedChunks(ztl), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(closing.size(), 1);
        QCOMPARE(reopening.size(), 1);
        QCOMPARE(m_app->mapsClosedForDownload(), 0);
        QVERIFY(BackgroundActivityReasons.empty());
        QVERIFY(!isMapDownloadRunning());
        QVERIFY(CZentile::sharedZTLs.empty()); // the chart reference was given back
        const QString redirect = QString::fromStdString(CChartList::getOVSfolder()) + "/redir/ovi.default.txt";
        QVERIFY2(QFile::exists(redirect), "the place-name file was not looked up");
    }

    // The worked example: a remote store of 1,610,612,736 bytes gives
    // "(Total size 1.50GB. Space available <free space of the chart's disk>)".
    // The chart lies on a tmpfs of its own, so that its free space holds
    // still while the test runs.
    void titleWithSizes()
    {
        const QString big = m_root.filePath("mapchunks/big.zt3");
        QVERIFY(chunkfixture::writeBytes(big, m_store));
        QVERIFY(QFile::resize(big, 1610612736)); // sparse
        QTemporaryDir dir;
        const QString folder = dir.filePath("disk");
        QVERIFY(QDir().mkpath(folder));
        const bool ownDisk = ovtest::mountSmallTmpfs(folder, 48 << 20);
        const QString ztl = folder + "/big.ztl";
        QVERIFY(chunkfixture::writeChart(m_data, m_image, ztl, std::string("https://") + kServer + "/mapchunks/big.zt3"));
        const int64_t free = getFreeDiskSpace(ztl.toStdString());
        QVERIFY(free > 0);
        std::string title;
        const int result = runCommand([&](const std::function<void(bool)> &done) {
            DownloadWholeActivatedMap(OV_HWND(m_anchor.get()), ztl.toStdString(), done);
            title = shownTitle();
            if (auto *dlg = COVDialog::findLive<CDlg_progress>())
                dlg->onCancel();
        });
        QFile::remove(big);
        if (ownDisk)
            ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH);
        QCOMPARE(result, 0); // cancelled
        const std::string expected =
            "Downloading map data... (Total size 1.50GB. Space available " + format_filesize(free) + ")";
        if (ownDisk) {
            QCOMPARE(title, expected);
        } else {
            // A shared disk: only the form can be checked.
            static const QRegularExpression re("^Downloading map data\\.\\.\\. \\(Total size 1\\.50GB\\. "
                                               "Space available [0-9.]+(GB|MB|kB|Bytes)\\)$");
            QVERIFY2(re.match(QString::fromStdString(title)).hasMatch(), title.c_str());
        }
    }

    // An area command fetches the chunks under the area with a title
    // without sizes; cancelling reports false and keeps the chunks.
    void areaCommandAndCancel()
    {
        QTemporaryDir dir;
        const QString ztl = coastalChart(dir);
        std::unique_ptr<CZentile3> probe(chunkfixture::openChunked(ztl));
        QVERIFY(probe);
        // Degrees of a small square inside chunk 4 (x 1024..2047, y 1024..2047).
        CPolyline square;
        for (const auto &[x, y] : {std::pair{1200, 1200}, {1400, 1200}, {1400, 1400}, {1200, 1400}}) {
            double lat = 0, lon = 0;
            probe->xy_to_latlong(x, y, lat, lon);
            square.emplace_back(lon, lat);
        }
        probe.reset();
        std::string title;
        QCOMPARE(runCommand([&](const std::function<void(bool)> &done) {
                     DownloadMapForPolyline(OV_HWND(m_anchor.get()), ztl.toStdString(), square, true, 0, done);
                     title = shownTitle();
                 }),
                 1);
        QCOMPARE(title, std::string("Downloading map data..."));
        QCOMPARE(storedChunks(ztl), QList<int>{4});

        // The whole chart, cancelled while the index is being read (held by
        // the server until the test ends): false, no error box, chunk 4 stays.
        QVERIFY(m_rig->fault({{"path", kCoastalRemote}, {"range", "bytes=0-511"}, {"hold", "index"}}));
        QCOMPARE(runCommand([&](const std::function<void(bool)> &done) {
                     DownloadWholeActivatedMap(OV_HWND(m_anchor.get()), ztl.toStdString(), done);
                     shownTitle();
                     QVERIFY(ovtest::waitUntil(
                         [&] {
                             for (const auto &r : m_rig->requests())
                                 if (r.header("Range") == "bytes=0-511")
                                     return true;
                             return false;
                         },
                         ovtest::kHangMs));
                     COVDialog::findLive<CDlg_progress>()->onCancel();
                 }),
                 0);
        QVERIFY(m_boxes.empty());
        QCOMPARE(storedChunks(ztl), QList<int>{4});
        QVERIFY(!isMapDownloadRunning());
        QVERIFY(CZentile::sharedZTLs.empty());
    }

    // Refusals and failures all report false exactly once.
    void refusalsAndFailures()
    {
        QTemporaryDir dir;
        const QString ztl = coastalChart(dir);
        const OV_HWND anchor(m_anchor.get());

        // No chart at that path: false, nothing shown.
        QCOMPARE(runCommand([&](const std::function<void(bool)> &done) {
                     DownloadWholeActivatedMap(anchor, dir.filePath("none.ztl").toStdString(), done);
                 }),
                 0);
        QVERIFY(m_boxes.empty());

        // A chart whose pixels are in the file itself has no store to write.
        QCOMPARE(runCommand([&](const std::function<void(bool)> &done) {
                     DownloadWholeActivatedMap(anchor, (m_data + "/solent_coastal.ztl").toStdString(), done);
                 }),
                 0);
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(m_boxes[0].title, std::string("Problem"));
        QCOMPARE(m_boxes[0].text, std::string("Map storage is not writable!"));
        QVERIFY(CZentile::sharedZTLs.empty());

        // A second command while one runs is refused; the first goes on.
        m_boxes.clear();
        QVERIFY(m_rig->fault({{"path", kCoastalRemote}, {"stall", 1.0}, {"count", 2}}));
        int first = -1, second = -1;
        DownloadWholeActivatedMap(anchor, ztl.toStdString(), [&](bool ok) { first = ok; });
        DownloadWholeActivatedMap(anchor, ztl.toStdString(), [&](bool ok) { second = ok; });
        QCOMPARE(second, 0);
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(m_boxes[0].title, std::string("Problem"));
        QVERIFY(ovtest::waitUntil([&] { return first != -1 && !COVDialog::findLive<CDlg_progress>(); }, ovtest::kHangMs));
        QCOMPARE(first, 1);
        QCOMPARE(storedChunks(ztl), (QList<int>{0, 1, 2, 3, 4, 5}));

        // The server holds no copy of a chart: the dialog shows the failure
        // and the command reports false.
        m_boxes.clear();
        QTemporaryDir other;
        const QString orphan = other.filePath("coastal.ztl");
        QVERIFY(chunkfixture::writeChart(m_data, m_image, orphan, std::string("https://") + kServer + "/gone.zt3"));
        QCOMPARE(runCommand([&](const std::function<void(bool)> &done) {
                     DownloadWholeActivatedMap(anchor, orphan.toStdString(), done);
                 }),
                 0);
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(m_boxes[0].title, std::string("Error"));
        QVERIFY(QString::fromStdString(m_boxes[0].text).startsWith("Download failed. "));
        QVERIFY(!isMapDownloadRunning());
    }
};

QTEST_MAIN(tst_AreaDownload)
#include "tst_AreaDownload.moc"
