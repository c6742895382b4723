// A chunked chart through the cached renderer: a chunk stored only at a
// coarse level is drawn coarse, its squares wait for chunk data and report
// the chunk as needed; once the chunk's data is in the store and the chunk
// is reported arrived, the squares are read again and the frame is sharp,
// also a square that was still being decoded when the arrival was handled.
// And end to end: a chart with an empty store sharpens frame by frame as the
// local chunk server answers.
#include "charts/CachedZentile.h"

#include "ChunkFixture.h"
#include "MapViewFixtures.h"
#include "charts/CachedZentile_WebWorker.h"
#include "charts/ZTL_Chunk.h"
#include "charts/ZentileView.h"
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "support/Rig.h"

#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>

using namespace mvtest;

namespace {

// The coastal chart, three times its size (3 x 2 chunks), in `dir`: its
// store holds chunk 4 (column 1, row 1) at its levels 4 to 9 only; `full`
// gets the whole store.
bool writeChartWithCoarseChunk(const QTemporaryDir &dir, std::vector<unsigned char> &full)
{
    const QString data = QFINDTESTDATA("../data/charts");
    const chunkfixture::Image image = chunkfixture::coastal(data, 3);
    chartmaker::Zt3Stats stats;
    if (!chartmaker::writeZt3(image.pixels, image.width, image.height, {}, full, &stats))
        return false;
    std::vector<unsigned char> partial = full;
    chunkfixture::keepLevelsTo(partial, size_t(stats.positions[4]), 4);
    return chunkfixture::writeChart(data, image, dir.filePath("coastal.ztl")) &&
           chunkfixture::writeBytes(dir.filePath("coastal.zt3"), partial);
}

// Lands the whole store in place, as a download writes it.
bool landFullStore(const QTemporaryDir &dir, const std::vector<unsigned char> &full)
{
    QFile f(dir.filePath("coastal.zt3"));
    return f.open(QIODevice::ReadWrite) &&
           f.write(reinterpret_cast<const char *>(full.data()), qint64(full.size())) == qint64(full.size());
}

// A chunked chart whose decoding can be held: the first level 0 square over
// chunk (1, 1) that finds the chunk coarser than wanted stops after its last
// tile, its missing data reported, until the test lets it go.
class HeldChart : public CZentile3
{
public:
    int ReadBlock(int col, int row, int level, unsigned char *out, ThreadDataForRead *data) override
    {
        const int result = CZentile3::ReadBlock(col, row, level, out, data);
        const bool lastTileOfSquare = level == 0 && col % 4 == 3 && row % 4 == 3;
        if (lastTileOfSquare && col / kTilesPerChunk == 1 && row / kTilesPerChunk == 1 && data &&
            data->shortfall > 0 && !m_taken.exchange(true)) {
            held.release();
            letGo.acquire();
        }
        return result;
    }

    QSemaphore held;
    QSemaphore letGo;

private:
    std::atomic<bool> m_taken{false};
};

// The renderer over a chart object that the test owns.
class OwnChartRenderer : public CCachedZentile
{
public:
    explicit OwnChartRenderer(CZentile *chart) : CCachedZentile(OV_HWND())
    {
        m_chart = chart;
        m_width = chart->imageWidth();
        m_height = chart->imageHeight();
    }
    ~OwnChartRenderer() override
    {
        InvalidateAllDibs(); // the decode threads stop before the chart goes
        m_chart = nullptr;
    }
};

} // namespace

class tst_CachedZentile_Chunked : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void sharpensWhenChunkArrives()
    {
        QTemporaryDir dir;
        std::vector<unsigned char> full;
        QVERIFY(writeChartWithCoarseChunk(dir, full));
        const QString ztl = dir.filePath("coastal.ztl");

        CZentileView::automatic_download = true;
        CCachedZentile r{OV_HWND()};
        bool opened = false;
        r.Open(OV_HWND(), ztl.toUtf8().constData(), [&](bool ok) { opened = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(opened, ovtest::kHangMs);
        QCOMPARE(r.worker(), nullptr);

        const QImage src = sourceImage("solent_coastal");
        const QImage expected = src.scaled(src.width() * 3, src.height() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const FPoint origin(1024 + 100, 1024 + 50);
        auto draw = [&](QPainter &p) { r.Draw(&p, FRect{0, 0, 600, 400}, origin, 0); };

        const QImage coarse = drawSettled(r, 600, 400, draw);
        keepArtifact(coarse, "chunked_coarse");
        QCOMPARE(r.worker()->threadCount(), 4); // chunked charts decode on four threads
        QVERIFY(differing(coarse, coarse.rect(), expected, int(origin.x), int(origin.y)) > 1000);
        int waiting = 0;
        for (auto *s = r.squares().front(); s; s = s->next)
            if (s->level == 0 && s->state == 1 && s->level_deficit > 0)
                ++waiting;
        QVERIFY(waiting >= 4);
        const auto needed = r.worker()->web().neededCopy();
        QVERIFY(needed.count(CCachedZentile::CWebWorker::ChunkID::of(1, 1)));

        // The chunk's data lands in the store and the chunk is reported arrived.
        QVERIFY(landFullStore(dir, full));
        r.worker()->web().ChunkArrived(1, 1, 0);
        QVERIFY(r.TimerCallback());

        const QImage sharp = drawSettled(r, 600, 400, draw);
        keepArtifact(sharp, "chunked_sharp");
        QCOMPARE(differing(sharp, sharp.rect(), expected, int(origin.x), int(origin.y)), 0);
        QVERIFY(r.worker()->web().neededCopy().empty());
    }

    // A decode thread reads a square from the coarse chunk and reports the
    // chunk missing; before the square leaves the thread, the chunk's data
    // lands and its arrival is handed to the squares, which takes the report
    // with it. The square must still be read again, not wait for ever.
    void squareDecodedAcrossAnArrivalIsReadAgain()
    {
        QTemporaryDir dir;
        std::vector<unsigned char> full;
        QVERIFY(writeChartWithCoarseChunk(dir, full));
        HeldChart chart;
        bool opened = false;
        chart.Open(OV_HWND(), dir.filePath("coastal.ztl").toUtf8().constData(), [&](bool ok) { opened = ok; });
        QVERIFY(opened);

        CZentileView::automatic_download = true;
        OwnChartRenderer r(&chart);
        auto letGo = qScopeGuard([&] { chart.letGo.release(); });
        const QImage src = sourceImage("solent_coastal");
        const QImage expected = src.scaled(src.width() * 3, src.height() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const FPoint origin(1024 + 100, 1024 + 50); // every cell over chunk (1, 1)
        auto draw = [&](QPainter &p) { r.Draw(&p, FRect{0, 0, 600, 400}, origin, 0); };
        auto drawOnce = [&] {
            QImage frame(600, 400, QImage::Format_RGB32);
            QPainter p(&frame);
            draw(p);
        };

        drawOnce();
        QVERIFY(chart.held.tryAcquire(1, ovtest::kHangMs));
        QVERIFY(landFullStore(dir, full));
        r.worker()->web().ChunkArrived(1, 1, 0);
        QVERIFY(r.TimerCallback());
        drawOnce(); // the arrival reaches the squares while one is held
        chart.letGo.release();

        const QImage sharp = drawSettled(r, 600, 400, draw);
        keepArtifact(sharp, "chunked_held_square");
        QCOMPARE(differing(sharp, sharp.rect(), expected, int(origin.x), int(origin.y)), 0);
    }

    void sharpensAsTheChunkServerAnswers();
};

void tst_CachedZentile_Chunked::sharpensAsTheChunkServerAnswers()
{
    const char *const server = "chunks.test";
    const QString data = QFINDTESTDATA("../data/charts");
    const chunkfixture::Image image = chunkfixture::coastal(data, 3);
    std::vector<unsigned char> full;
    QVERIFY(chartmaker::writeZt3(image.pixels, image.width, image.height, {}, full, nullptr));
    QTemporaryDir root; // the server's files
    QVERIFY(QDir().mkpath(root.filePath("mapchunks")));
    QVERIFY(chunkfixture::writeBytes(root.filePath("mapchunks/coastal.zt3"), full));

    ovtest::Rig rig(root.path(), {server});
    QVERIFY(rig.isRunning());
    CNetworkTestHooks::clear();
    QVERIFY(rig.routeHost(server));
    QVERIFY(PersistantData::SetValue("CServiceHosts:chunk_server_host", server));

    QTemporaryDir dir; // the chart with an empty store
    const QString ztl = dir.filePath("coastal.ztl");
    QVERIFY(chunkfixture::writeChart(data, image, ztl, std::string("https://") + server + "/mapchunks/coastal.zt3"));

    CZentileView::automatic_download = true;
    CCachedZentile r{OV_HWND()};
    bool opened = false;
    r.Open(OV_HWND(), ztl.toUtf8().constData(), [&](bool ok) { opened = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(opened, ovtest::kHangMs);

    const QImage src = sourceImage("solent_coastal");
    const QImage expected = src.scaled(src.width() * 3, src.height() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const FPoint origin(900, 700); // across four chunks
    QImage frame(640, 480, QImage::Format_RGB32);
    auto drawFrame = [&] {
        frame.fill(kBlank);
        QPainter p(&frame);
        r.Draw(&p, FRect{0, 0, 640, 480}, origin, 0);
    };

    // Frames as the view's tick makes them: a repaint whenever the renderer
    // says squares or chunks are waiting.
    drawFrame();
    const int firstDiff = differing(frame, frame.rect(), expected, int(origin.x), int(origin.y));
    keepArtifact(frame, "chunked_server_first_frame");
    QVERIFY(firstDiff > 0);
    int frames = 1, lastDiff = firstDiff, coarseFrames = 0;
    const bool sharp = ovtest::waitUntil(
        [&] {
            if (r.TimerCallback()) {
                drawFrame();
                ++frames;
                lastDiff = differing(frame, frame.rect(), expected, int(origin.x), int(origin.y));
                if (lastDiff > 0 && countBlank(frame, frame.rect()) == 0 && coarseFrames++ == 0)
                    keepArtifact(frame, "chunked_server_coarse");
            }
            return lastDiff == 0 && !r.isLoading();
        },
        ovtest::kHangMs);
    keepArtifact(frame, "chunked_server_sharp");
    QVERIFY2(sharp, qPrintable(QString("%1 pixels still differ after %2 frames").arg(lastDiff).arg(frames)));
    QVERIFY(frames > 2);
    QVERIFY(coarseFrames > 0); // whole frames from what the store held, before it was sharp
    QVERIFY(!rig.requests().isEmpty());
    CNetworkTestHooks::clear();
}

QTEST_MAIN(tst_CachedZentile_Chunked)
#include "tst_CachedZentile_Chunked.moc"
