// The built-in terrain tiles of the demo area (tools/terrain), checked with
// GDAL against ETOPO5, their source: level-9 heights at seeded points lie
// within the ETOPO5 grid values round them, and on the water are the grid's
// own interpolated heights; the stored samples are the bands gdallocationinfo
// reads from the PNG files, and the normal tiles match gdaldem's slope and
// aspect of the heights. First start copies them into the cache folder, never
// over a file there, except the copies an earlier program made of its own
// tiles, one program at a time. (tools_terrain_heights compares every sample of every
// height tile with the sources.)
#include "elevation/ShippedTerrain.h"
#include "elevation/gxelevationdata.h"

#include "core/DownloadPolicy.h"
#include "core/ExternalTool.h"
#include "core/platform_utils.h"
#include "support/ChildRun.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

// Faults put into an install run in a process of its own ("--install"),
// told by the environment:
// - ORVANTA_KILL_AT_OPEN=<n>: killed (SIGKILL) right after the n-th staged
//   tile is opened for writing (and so cut to nothing);
// - ORVANTA_PAUSE_BEFORE_MOVES: before the first staged tile or folder
//   moves into place, "staged" on stdout, then waits for a line on stdin.
namespace {
bool staged(const char *path) { return path && std::strstr(path, "/.shipped-staging/"); }

void pauseBeforeMoves(const char *from)
{
    static bool paused = false;
    if (staged(from))
        ovtest::pauseOnce(&paused, "ORVANTA_PAUSE_BEFORE_MOVES");
}

using ovtest::nextSymbol;
} // namespace

extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto real = nextSymbol<int(const char *, const char *)>("rename");
    pauseBeforeMoves(from);
    return real(from, to);
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) noexcept
{
    static const auto real = nextSymbol<int(int, const char *, int, const char *, unsigned)>("renameat2");
    pauseBeforeMoves(from);
    return real(fromDir, from, toDir, to, flags);
}

extern "C" FILE *fopen(const char *path, const char *mode)
{
    static const auto real = nextSymbol<FILE *(const char *, const char *)>("fopen");
    static const int at = std::atoi(qgetenv("ORVANTA_KILL_AT_OPEN").constData());
    static int opened = 0;
    FILE *f = real(path, mode);
    if (f && at > 0 && mode && mode[0] == 'w' && staged(path) && ++opened == at)
        ::raise(SIGKILL);
    return f;
}

namespace {

const char *kEtopo5 = "/usr/share/ferret-vis/data/etopo5.cdf";
constexpr double kHalfWorld = 20037508.342789244;

QString shipped() { return ovtest::sourceDir() + "/resources/elev"; }

QStringList shippedFiles()
{
    QStringList files;
    QDirIterator it(shipped(), {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(shipped().size()));
    files.sort();
    return files;
}

// Values of a raster at pixel/line positions, one gdallocationinfo run.
QList<double> valuesAt(const QString &file, const QList<QPair<int, int>> &pixels, int band = 1)
{
    QString input;
    for (const auto &[x, y] : pixels)
        input += QString("%1 %2\n").arg(x).arg(y);
    QList<double> values;
    for (const QStringList &row : ovtest::toolLines(
             ovtest::runTool("gdallocationinfo", {"-valonly", "-b", QString::number(band), file}, input)))
        values.append(row.value(0).toDouble());
    return values;
}

} // namespace

class tst_ShippedTerrain : public QObject
{
    Q_OBJECT

    QTemporaryDir m_cache;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        CDownloadPolicy::automatic_download = [] { return false; };
    }
    void cleanup() { GXElevationData::release(); }

    // Every built-in tile lands in an empty cache folder, byte for byte; a
    // file put there later (a newer download) stays as it is, until a
    // program with other built-in tiles replaces the copies of its own
    // tiles' places (the tiles of an earlier program, made wrong), and
    // leaves the downloads at other places alone.
    void installsWithoutReplacing()
    {
        const QStringList files = shippedFiles();
        QVERIFY(files.size() >= 180);
        QVERIFY(files.contains("/terrarium/9/254/171.png"));
        QVERIFY(files.contains("/normal/9/254/171.png"));
        QTemporaryDir cache;
        const auto sameAsShipped = [&] {
            for (const QString &name : files) {
                QFile a(shipped() + name), b(cache.path() + name);
                if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
                    return name;
                if (QFile::exists(cache.path() + name + ".tmp"))
                    return name + ".tmp";
            }
            return QString();
        };
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        QCOMPARE(installShippedTerrain(cache.path().toStdString()), int(files.size()));
        QCOMPARE(sameAsShipped(), QString());
        QVERIFY(!QFileInfo::exists(cache.path() + "/.shipped-staging"));

        const QString kept = cache.path() + "/terrarium/9/254/171.png";
        const QString elsewhere = cache.path() + "/terrarium/12/2040/1373.png";
        QVERIFY(!files.contains("/terrarium/12/2040/1373.png"));
        QVERIFY(write(kept, "newer") && write(elsewhere, "download"));
        QCOMPARE(installShippedTerrain(cache.path().toStdString()), 0);
        QFile again(kept);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("newer"));

        // Copies of an earlier program's tiles: a stamp of other files, or
        // none at all (a program from before the stamp).
        for (const QByteArray &stamp : {QByteArray("0123456789abcdef"), QByteArray()}) {
            const QString stampFile = cache.path() + "/.shipped-stamp";
            QVERIFY(stamp.isEmpty() ? QFile::remove(stampFile) : write(stampFile, stamp));
            QVERIFY(write(cache.path() + "/normal/3/3/1.png", "older"));
            QCOMPARE(installShippedTerrain(cache.path().toStdString()), int(files.size()));
            QCOMPARE(sameAsShipped(), QString());
            QFile download(elsewhere);
            QVERIFY(download.open(QIODevice::ReadOnly));
            QCOMPARE(download.readAll(), QByteArray("download"));
            QCOMPARE(installShippedTerrain(cache.path().toStdString()), 0);
        }
    }

    // A first copy that a crash cut short: the heights had moved into place,
    // the normals were still being put together, one of them half written.
    // The next start drops what was left and copies what is missing, whole.
    void interruptedCopyIsRedone()
    {
        const QStringList files = shippedFiles();
        QTemporaryDir cache;
        QCOMPARE(installShippedTerrain(cache.path().toStdString()), int(files.size()));
        QVERIFY(QDir(cache.path() + "/normal").removeRecursively());
        const QString staging = cache.path() + "/.shipped-staging";
        for (const QString name : {"/normal/9/254/171.png", "/terrarium/3/3/1.png"}) {
            QFile shippedTile(shipped() + name);
            QVERIFY(shippedTile.open(QIODevice::ReadOnly));
            const QByteArray bytes = shippedTile.readAll();
            QVERIFY(QDir().mkpath(QFileInfo(staging + name).path()));
            QFile torn(staging + name);
            QVERIFY(torn.open(QIODevice::WriteOnly));
            torn.write(bytes.left(bytes.size() / 2));
        }
        const int normals = int(files.filter(QRegularExpression("^/normal/")).size());
        QVERIFY(normals > 0);
        QCOMPARE(installShippedTerrain(cache.path().toStdString()), normals);
        QVERIFY(!QFileInfo::exists(staging));
        for (const QString &name : files) {
            QFile a(shipped() + name), b(cache.path() + name);
            QVERIFY(a.open(QIODevice::ReadOnly));
            QVERIFY2(b.open(QIODevice::ReadOnly), qPrintable(name));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
        }
        // Only a staging folder left behind: nothing is missing, so it goes.
        QVERIFY(QDir().mkpath(staging + "/normal/3/3"));
        QCOMPARE(installShippedTerrain(cache.path().toStdString()), 0);
        QVERIFY(!QFileInfo::exists(staging));
    }

    // A renewal that cannot replace one tile (here a folder stands at its
    // name) replaces all the others and notes that one: later starts try it
    // alone, and never copy the whole set again; once it can be replaced,
    // it is, and the note goes.
    void renewalThatCannotFinish()
    {
        const QStringList files = shippedFiles();
        QTemporaryDir cache;
        const std::string folder = cache.path().toStdString();
        QCOMPARE(installShippedTerrain(folder), int(files.size()));
        const QString stampFile = cache.path() + "/.shipped-stamp";
        const auto stampLines = [&] {
            QFile f(stampFile);
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                               : QStringList();
        };
        const QStringList current = stampLines();
        QCOMPARE(current.size(), 1);
        {
            QFile other(stampFile);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("0123456789abcdef\n") > 0);
        }
        const QString blocked = "/normal/3/3/1.png";
        QVERIFY(QFile::remove(cache.path() + blocked));
        QVERIFY(QDir().mkpath(cache.path() + blocked + "/in-the-way"));
        QCOMPARE(installShippedTerrain(folder), int(files.size()) - 1);
        QCOMPARE(stampLines(), current + QStringList{blocked});

        // A later start: the other tiles stay the files they are.
        const QString other = cache.path() + "/terrarium/9/254/171.png";
        const auto inode = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t before = inode(other);
        QVERIFY(before != 0);
        QCOMPARE(installShippedTerrain(folder), 0);
        QCOMPARE(inode(other), before);
        QCOMPARE(stampLines(), current + QStringList{blocked});

        QVERIFY(QDir(cache.path() + blocked).removeRecursively());
        QCOMPARE(installShippedTerrain(folder), 1);
        QCOMPARE(inode(other), before);
        QCOMPARE(stampLines(), current);
        QFile a(shipped() + blocked), b(cache.path() + blocked);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(a.readAll() == b.readAll());
        QVERIFY(!QFileInfo::exists(cache.path() + "/.shipped-staging"));
    }

    // A second program that starts while a first copies the tiles into a
    // fresh cache folder (paused before its staged tiles move into place)
    // keeps its hands off the first's staging: it waits for it, or gives up
    // waiting and copies nothing, or is killed while it waits; or the first
    // is killed, and the second copies the tiles. Every tile is then whole,
    // and nothing of the copies is left. (A second program
    // that copied alongside removed the first's staging and cut one of its
    // own staged tiles when killed; the first moved that into place.)
    void secondProgramDuringACopy_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("waits for the first") << "waits";
        QTest::newRow("gives up waiting") << "gives up";
        QTest::newRow("killed") << "killed";
        QTest::newRow("the first killed while it waits") << "outlives the first";
    }
    void secondProgramDuringACopy()
    {
        QFETCH(QString, second);
        const QStringList files = shippedFiles();
        QTemporaryDir cache;
        const auto install = [&](int waitMs) {
            return QStringList{"--install", cache.path(), QString::number(waitMs)};
        };
        ovtest::ChildRun first(install(15000), {"ORVANTA_PAUSE_BEFORE_MOVES=1"});
        QVERIFY2(first.waitFor(first.out, "staged"), first.err.constData());
        // Killed at its tenth staged tile, where it would write over the
        // first's staging.
        const QStringList kill = second == "outlives the first" ? QStringList() : QStringList{"ORVANTA_KILL_AT_OPEN=10"};
        ovtest::ChildRun other(install(second == "gives up" ? 100 : 15000), kill);
        QVERIFY2(other.waitFor(other.err, "waiting for another program's tiles"), other.err.constData());
        const QByteArray all = "copied " + QByteArray::number(files.size());
        if (second == "outlives the first") {
            // The lock goes with the first; the second copies the tiles.
            first.process.kill();
            QVERIFY(first.finish());
            QVERIFY(other.finish());
            QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(other.out.trimmed(), all);
        } else {
            if (second == "killed")
                other.process.kill();
            if (second != "waits") {
                QVERIFY(other.finish());
                QCOMPARE(other.process.exitStatus(), second == "killed" ? QProcess::CrashExit : QProcess::NormalExit);
            }
            if (second == "gives up") {
                QVERIFY2(other.err.contains("another program is still copying the built-in tiles"), other.err.constData());
                QCOMPARE(other.out.trimmed(), QByteArray("copied 0"));
            }
            first.process.write("go on\n");
            QVERIFY(first.finish());
            QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
            QVERIFY2(first.out.endsWith(all + "\n"), first.out.constData());
            if (second == "waits") {
                QVERIFY(other.finish());
                QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
                QCOMPARE(other.out.trimmed(), QByteArray("copied 0"));
            }
        }
        for (const QString &name : files) {
            QFile a(shipped() + name), b(cache.path() + name);
            QVERIFY(a.open(QIODevice::ReadOnly));
            QVERIFY2(b.open(QIODevice::ReadOnly), qPrintable(name));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
        }
        QCOMPARE(QDir(cache.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".shipped-lock", ".shipped-stamp", "normal", "terrarium"}));
        QCOMPARE(installShippedTerrain(cache.path().toStdString()), 0);
    }

    // At 200 seeded points of the demo area the level-9 height, interpolated
    // or not, lies within the ETOPO5 grid values round the tile samples it
    // comes from (whole metres, so half a metre beyond).
    void heightsWithinEtopo5()
    {
        OVTEST_REQUIRE_TOOL("gdallocationinfo");
        if (!QFile::exists(kEtopo5))
            QSKIP("ETOPO5 is missing (ferret-datasets)");
        QCOMPARE(installShippedTerrain(m_cache.path().toStdString()) >= 0, true);
        GXElevationData::create(m_cache.path().toStdString());
        GXElevationData *service = GXElevationData::g_elevation;
        std::mt19937 random(44);
        std::uniform_real_distribution<double> lat(50.45, 51.1), lon(-2.05, -0.65);
        struct Case
        {
            double lat, lon;
            float interpolated, nearest;
            int i0, i1, j0, j1; // ETOPO5 columns and rows round the samples
        };
        QList<Case> cases;
        QList<QPair<int, int>> nodes;
        const double pixel = 360.0 / (256 << 9); // degrees of longitude per level-9 pixel
        for (int k = 0; k < 200; ++k) {
            Case c{lat(random), lon(random), 0, 0, 0, 0, 0, 0};
            QVERIFY(service->elevationAtLevel(c.lat, c.lon, 9, c.interpolated, true, false));
            QVERIFY(service->elevationAtLevel(c.lat, c.lon, 9, c.nearest, false, false));
            // Grid nodes at i / 12 degrees east (0 to 360) and 90 - j / 12
            // north; the samples lie within a pixel of the point.
            const double e = std::fmod(c.lon + 360, 360) * 12, n = (90 - c.lat) * 12;
            const double reach = 1.5 * pixel * 12 / std::cos(c.lat * M_PI / 180);
            c.i0 = int(std::floor(e - reach));
            c.i1 = int(std::floor(e + reach)) + 1;
            c.j0 = int(std::floor(n - reach));
            c.j1 = int(std::floor(n + reach)) + 1;
            for (int i = c.i0; i <= c.i1; ++i)
                for (int j = c.j0; j <= c.j1; ++j)
                    nodes.append({i, j});
            cases.append(c);
        }
        const QList<double> values = valuesAt(QString("NETCDF:\"%1\":ROSE").arg(kEtopo5), nodes);
        QCOMPARE(values.size(), nodes.size());
        int at = 0, compared = 0;
        for (const Case &c : cases) {
            double low = 1e9, high = -1e9;
            for (int i = c.i0; i <= c.i1; ++i)
                for (int j = c.j0; j <= c.j1; ++j) {
                    low = std::min(low, values[at]);
                    high = std::max(high, values[at]);
                    ++at;
                }
            for (float h : {c.interpolated, c.nearest})
                QVERIFY2(h >= low - 0.5 - 1.0 / 256 && h <= high + 0.5 + 1.0 / 256,
                         qPrintable(QString("%1 %2: %3 not in %4..%5").arg(c.lat).arg(c.lon).arg(h).arg(low).arg(high)));
            ++compared;
        }
        QCOMPARE(compared, 200);
    }

    // On the demo chart's water (GSHHG's full coastline, by gmt select) the
    // height the mark tool asks for (level 12 down, interpolated) is ETOPO5's
    // own: the bilinear interpolation of the grid nodes round the point that
    // gdallocationinfo reads, to within the tiles' whole metres and what one
    // level-9 pixel of the grid's bends can add. Whatever the 5' grid puts on
    // the water shows; nothing else may.
    void waterHeightsAreTheGrids()
    {
        OVTEST_REQUIRE_TOOL("gdallocationinfo");
        OVTEST_REQUIRE_TOOL("gmt");
        if (!QFile::exists(kEtopo5))
            QSKIP("ETOPO5 is missing (ferret-datasets)");
        QCOMPARE(installShippedTerrain(m_cache.path().toStdString()) >= 0, true);
        GXElevationData::create(m_cache.path().toStdString());
        GXElevationData *service = GXElevationData::g_elevation;

        std::mt19937 random(65);
        std::uniform_real_distribution<double> lat(50.45, 51.1), lon(-2.05, -0.65);
        QString points;
        for (int k = 0; k < 1500; ++k)
            points += QString("%1 %2\n").arg(lon(random), 0, 'f', 6).arg(lat(random), 0, 'f', 6);
        QTemporaryDir gmtHome;
        QProcess gmt;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GMT_USERDIR", gmtHome.path());
        env.insert("GMT_TMPDIR", gmtHome.path());
        gmt.setProcessEnvironment(env);
        gmt.start("gmt", {"select", "-Dh", "-Nk/s", "-R-2.05/-0.65/50.45/51.1", "--FORMAT_FLOAT_OUT=%.6f"});
        QVERIFY(gmt.waitForStarted());
        gmt.write(points.toLatin1());
        gmt.closeWriteChannel();
        QVERIFY(gmt.waitForFinished(ovtest::kHangMs));
        QCOMPARE(gmt.exitCode(), 0);
        struct Wet
        {
            double lat, lon;
            int i, j; // the node north-west of the point: i / 12 degrees east, 90 - j / 12 north
        };
        QList<Wet> wet;
        QList<QPair<int, int>> nodes;
        for (const QStringList &row : ovtest::toolLines(QString::fromLatin1(gmt.readAllStandardOutput()))) {
            Wet w{row.value(1).toDouble(), row.value(0).toDouble(), 0, 0};
            w.i = int(std::floor(std::fmod(w.lon + 360, 360) * 12));
            w.j = int(std::floor((90 - w.lat) * 12));
            // The 4 x 4 nodes round it: the middle four for the height, all
            // for how far the grid bends within a pixel.
            for (int dj = -1; dj <= 2; ++dj)
                for (int di = -1; di <= 2; ++di)
                    nodes.append({w.i + di, w.j + dj});
            wet.append(w);
        }
        QVERIFY2(wet.size() > 300, qPrintable(QString::number(wet.size())));
        const QList<double> values = valuesAt(QString("NETCDF:\"%1\":ROSE").arg(kEtopo5), nodes);
        QCOMPARE(values.size(), nodes.size());
        // One level-9 pixel in grid cells, east-west (north-south is less).
        const double pixel = 360.0 / (256 << 9) * 12;
        int compared = 0;
        double highest = -1e9;
        for (qsizetype k = 0; k < wet.size(); ++k) {
            const Wet &w = wet[k];
            const double *v = values.constData() + 16 * k;
            const double fx = std::fmod(w.lon + 360, 360) * 12 - w.i, fy = (90 - w.lat) * 12 - w.j;
            const double grid = (v[5] * (1 - fx) + v[6] * fx) * (1 - fy) + (v[9] * (1 - fx) + v[10] * fx) * fy;
            const auto [low, high] = std::minmax_element(v, v + 16);
            const double tolerance = 0.5 + (*high - *low) * pixel;
            float h = 0;
            QCOMPARE(service->elevationAtBestLevel(w.lat, w.lon, h, 12, true, true), 9);
            QVERIFY2(std::fabs(h - grid) <= tolerance,
                     qPrintable(QString("%1 %2: %3 m, the grid %4 m").arg(w.lat).arg(w.lon).arg(h).arg(grid)));
            highest = std::max(highest, double(h));
            ++compared;
        }
        QCOMPARE(compared, wet.size());
        qInfo("compared %d points on the water with ETOPO5's grid; the highest reads %.1f m", compared, highest);
    }

    // The bands gdallocationinfo reads from height tiles, decoded, are the
    // samples the program stores.
    void samplesAgainstGdallocationinfo()
    {
        OVTEST_REQUIRE_TOOL("gdallocationinfo");
        std::mt19937 random(9);
        int compared = 0;
        for (const QString name : {"/terrarium/9/254/171.png", "/terrarium/7/63/42.png", "/terrarium/3/3/2.png"}) {
            const QString file = shipped() + name;
            auto tile = std::make_unique<CachedHeightTile>();
            QVERIFY2(tile->readTile(file.toStdString()), qPrintable(name));
            QList<QPair<int, int>> pixels;
            for (int k = 0; k < 50; ++k)
                pixels.append({int(random() % 256), int(random() % 256)});
            const QList<double> r = valuesAt(file, pixels, 1), g = valuesAt(file, pixels, 2), b = valuesAt(file, pixels, 3);
            QCOMPARE(r.size(), pixels.size());
            QCOMPARE(g.size(), pixels.size());
            QCOMPARE(b.size(), pixels.size());
            for (int k = 0; k < pixels.size(); ++k) {
                const double expected = r[k] > 120 ? r[k] * 256 + g[k] - 32768 + b[k] / 256 : 0;
                QCOMPARE(double(tile->heights[pixels[k].second * 256 + pixels[k].first]), expected);
                ++compared;
            }
        }
        QCOMPARE(compared, 150);
    }

    // The normal tiles against gdaldem's slope and aspect (4-neighbour
    // differences, the ground spacing from the Mercator spacing by the
    // cosine of the latitude) of the height tiles: the slope to a degree,
    // the aspect where the ground slopes at least 2 degrees to a degree plus
    // what the normals' 8-bit components and the whole-metre heights blur.
    // gdaldem takes one scale for the tile, the cosine at its middle; each
    // row's slope follows from it by the cosine at the row's own latitude
    // (a level-3 tile spans 26 degrees of latitude).
    void normalsAgainstGdaldem()
    {
        OVTEST_REQUIRE_TOOL("gdaldem");
        QTemporaryDir work;
        int slopes = 0, aspects = 0;
        for (const QString name : {"/3/4/2.png", "/4/7/5.png", "/5/15/10.png", "/9/254/171.png", "/11/544/800.png"}) {
            const QStringList parts = name.split('/');
            const int level = parts[1].toInt(), column = parts[2].toInt(), row = parts[3].section('.', 0, 0).toInt();
            auto heights = std::make_unique<CachedHeightTile>();
            QVERIFY2(heights->readTile((shipped() + "/terrarium" + name).toStdString()), qPrintable(name));
            const QImage normals = elevation_tiles::readTileImage((shipped() + "/normal" + name).toStdString());
            QVERIFY(!normals.isNull());
            // The heights as an ASCII grid in Mercator metres.
            const double cell = 2 * kHalfWorld / (256 << level);
            const double west = column * 256 * cell - kHalfWorld, south = kHalfWorld - (row + 1) * 256 * cell;
            QString grid = QString("ncols 256\nnrows 256\nxllcorner %1\nyllcorner %2\ncellsize %3\n")
                               .arg(west, 0, 'f', 6).arg(south, 0, 'f', 6).arg(cell, 0, 'f', 9);
            for (int y = 0; y < 256; ++y) {
                QStringList line;
                for (int x = 0; x < 256; ++x)
                    line.append(QString::number(heights->heights[y * 256 + x], 'f', 4));
                grid += line.join(' ') + '\n';
            }
            const QString asc = work.filePath(QString("h%1.asc").arg(level));
            QFile f(asc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(grid.toLatin1());
            f.close();
            double lat, lon;
            Google_Grid(level).PixelXYToLatLong(column * 256 + 128, row * 256 + 128, lat, lon);
            const QString scale = QString::number(std::cos(lat * M_PI / 180), 'f', 9);
            const double middle = scale.toDouble();
            bool ok = false;
            const QString slope = work.filePath(QString("s%1.tif").arg(level)), aspect = work.filePath(QString("a%1.tif").arg(level));
            ovtest::runTool("gdaldem", {"slope", "-alg", "ZevenbergenThorne", "-s", scale, "-q", asc, slope}, {}, &ok);
            QVERIFY(ok);
            ovtest::runTool("gdaldem", {"aspect", "-alg", "ZevenbergenThorne", "-q", asc, aspect}, {}, &ok);
            QVERIFY(ok);
            QList<QPair<int, int>> pixels;
            for (int y = 8; y < 248; y += 6)
                for (int x = 8; x < 248; x += 6)
                    pixels.append({x, y});
            const QList<double> s = valuesAt(slope, pixels), a = valuesAt(aspect, pixels);
            QCOMPARE(s.size(), pixels.size());
            QCOMPARE(a.size(), pixels.size());
            for (int k = 0; k < pixels.size(); ++k) {
                // Sea floor below -1792 m reads 0 m in the height tiles, but
                // the normals keep its shape: compare where the heights do.
                const int x = pixels[k].first, y = pixels[k].second;
                bool floor = false;
                for (const auto &[dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    floor = floor || heights->heights[(y + dy) * 256 + x + dx] == 0.0f;
                if (floor)
                    continue;
                double rowLat, rowLon;
                Google_Grid(level).PixelXYToLatLong(column * 256 + x, row * 256 + y, rowLat, rowLon);
                const double across = std::cos(rowLat * M_PI / 180);
                const double slopeHere = std::atan(std::tan(s[k] * M_PI / 180) * middle / across) * 180 / M_PI;
                const QRgb p = normals.pixel(pixels[k].first, pixels[k].second);
                const double nx = (qRed(p) - 128) / 128.0, ny = (qGreen(p) - 128) / 128.0, nz = (qBlue(p) - 128) / 128.0;
                const double ourSlope = std::acos(nz / std::sqrt(nx * nx + ny * ny + nz * nz)) * 180 / M_PI;
                QVERIFY2(std::fabs(ourSlope - slopeHere) <= 1,
                         qPrintable(QString("%1 at %2,%3: %4 vs %5").arg(name).arg(pixels[k].first).arg(pixels[k].second).arg(ourSlope).arg(slopeHere)));
                ++slopes;
                if (slopeHere >= 2) {
                    const double ourAspect = std::fmod(std::atan2(nx, ny) * 180 / M_PI + 360, 360);
                    const double d = std::fabs(std::remainder(ourAspect - a[k], 360.0));
                    // A component step (1/128) of the normal, and the
                    // heights' whole metres under gdaldem (1 m over two
                    // samples), turn the aspect by up to this much where the
                    // ground is gentle.
                    const double t = std::tan(slopeHere * M_PI / 180);
                    const double step = std::atan(1.0 / (128 * std::sin(slopeHere * M_PI / 180))) * 180 / M_PI +
                                        std::atan(1.0 / (2 * cell * across) / t) * 180 / M_PI;
                    QVERIFY2(d <= 1 + step, qPrintable(QString("%1: aspect %2 vs %3 (slope %4)").arg(name).arg(ourAspect).arg(a[k]).arg(slopeHere)));
                    ++aspects;
                }
            }
        }
        QVERIFY2(slopes > 2 * 40 * 40, qPrintable(QString::number(slopes)));
        QVERIFY2(aspects > 0, qPrintable(QString::number(aspects)));
        qInfo("compared %d slopes and %d aspects", slopes, aspects);
    }
};

int main(int argc, char **argv)
{
    // The install alone, in a process of its own (see secondProgramDuringACopy):
    // "--install <folder> <wait ms>"; how many tiles it copied on stdout.
    if (argc == 4 && std::strcmp(argv[1], "--install") == 0) {
        QCoreApplication app(argc, argv);
        builtInCopiesWaitMs = std::atoi(argv[3]);
        std::printf("copied %d\n", installShippedTerrain(argv[2]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    tst_ShippedTerrain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ShippedTerrain.moc"
