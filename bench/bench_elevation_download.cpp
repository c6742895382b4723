// Terrain tiles from the local test server over HTTPS loopback, the server
// playing the elevation host with a certificate made for its name: 200 of the
// built-in height tiles into an empty cache folder by the terrain service
// (its downloads, at most five at once), against curl fetching the same URLs
// with at most five transfers at once (curl --parallel --parallel-max 5).
// Target: the service at most 1.5 x curl, both in the same run.
#include "core/DownloadPolicy.h"
#include "core/NetworkTestHooks.h"
#include "core/ServiceHosts.h"
#include "elevation/gxelevationdata.h"
#include "support/Rig.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <tuple>
#include <vector>

namespace {

constexpr int kTiles = 200;

struct Tile
{
    int level, row, column;
};

struct Server
{
    // The served folder; the tile files lie under root/terrarium as level/column/row.png, which is
    // also the URL path the server answers.
    QString root = QStringLiteral(ORVANTA_SOURCE_DIR "/resources/elev");
    std::unique_ptr<ovtest::Rig> rig;
    std::vector<Tile> tiles;

    // Collects tile paths relative to the terrarium folder and sorts them, so each run takes the
    // same first 200 tiles. It then starts the rig for the elevation host name and routes that
    // host to it only if it started.
    Server()
    {
        QStringList files;
        QDirIterator it(root + "/terrarium", {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next().mid(root.size() + QStringLiteral("/terrarium/").size()));
        files.sort();
        for (const QString &f : files) {
            // level/column/row.png
            const QStringList parts = QString(f).remove(".png").split('/');
            // The path's second part is the column and its third part is the row. For example,
            // "9/260/170.png" gives level 9, row 170, column 260.
            tiles.push_back({parts[0].toInt(), parts[2].toInt(), parts[1].toInt()});
            if (int(tiles.size()) == kTiles)
                break;
        }
        rig = std::make_unique<ovtest::Rig>(root, QStringList{QString::fromStdString(CServiceHosts::elevation_host)});
        if (rig->isRunning())
            rig->routeHost(CServiceHosts::elevation_host);
    }
    // Builds the URL from the tile in level/column/row order to match the file layout, on the
    // rig's HTTPS port.
    QString url(const Tile &t) const
    {
        return QStringLiteral("https://%1:%2/terrarium/%3/%4/%5.png")
            .arg(QString::fromStdString(CServiceHosts::elevation_host))
            .arg(rig->httpsPort())
            .arg(t.level)
            .arg(t.column)
            .arg(t.row);
    }
};

// This function-local static is built on first use and shared by both benchmarks, so the service
// and curl fetch the same tiles from the same server.
Server &server()
{
    static Server s;
    return s;
}

void BM_Service200TilesHttps(benchmark::State &state)
{
    Server &s = server();
    if (!s.rig->isRunning() || int(s.tiles.size()) != kTiles) {
        state.SkipWithError("no test server or too few tiles");
        return;
    }
    // The download policy answers yes for every request, so the service fetches missing tiles
    // itself.
    CDownloadPolicy::automatic_download = [] { return true; };
    for (auto _ : state) {
        // Each iteration uses a new empty cache folder, so every tile must be downloaded again
        // rather than read from the last iteration's files.
        QTemporaryDir cache;
        GXElevationData::create(cache.path().toStdString());
        GXElevationData *service = GXElevationData::g_elevation;
        // All 200 requests are made before any waiting, with a callback that ignores the heights,
        // so the service can queue them at once.
        for (const Tile &t : s.tiles)
            service->accessLoadedTile(t.level, t.row, t.column, true, [](const float *) {});
        std::vector<Tile> waiting = s.tiles;
        // Blocks on the event loop and drops each tile once the service reports it downloaded. The
        // loop ends only when all 200 are in.
        while (!waiting.empty()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            std::erase_if(waiting, [&](const Tile &t) { return service->tileIsDownloaded(t.level, t.row, t.column); });
        }
        GXElevationData::release();
        // Runs events posted during the release before the next iteration starts.
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTiles);
}
BENCHMARK(BM_Service200TilesHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_Curl200TilesHttps(benchmark::State &state)
{
    Server &s = server();
    if (!s.rig->isRunning() || int(s.tiles.size()) != kTiles) {
        state.SkipWithError("no test server or too few tiles");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir out;
        // With --fail, HTTP errors give a nonzero exit. The rig's CA file lets curl accept the
        // certificate made for the host name.
        QStringList args{"--parallel", "--parallel-max", "5", "--silent", "--fail", "--cacert", s.rig->caFile()};
        int i = 0;
        for (const Tile &t : s.tiles)
            args << "-o" << out.filePath(QString::number(i++) + ".png") << s.url(t);
        args << "--resolve"
             << QStringLiteral("%1:%2:127.0.0.1")
                    .arg(QString::fromStdString(CServiceHosts::elevation_host))
                    .arg(s.rig->httpsPort());
        QProcess curl;
        curl.start("curl", args);
        // Waits at most 600000 ms. A timeout or a nonzero exit ends the benchmark with an error.
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTiles);
}
BENCHMARK(BM_Reference_Curl200TilesHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int result = runBenchmarks(argc, argv);
    GXElevationData::release();
    return result;
}
