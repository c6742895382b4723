// The charts built into the program: a fresh profile gets them all in its
// builtin folder with their map types shown, so the catalogue finds a chart
// anywhere between 85 S and 85 N, steps through the Solent's three scales and
// out to the chart of the whole world, which a map view zoomed out until the
// world fits shows whole, without seams; and the overview charts of the
// world's coasts show land and water where GSHHG (through gmt select, with no
// drawing, fitting or encoding of ours) puts them. A renewal of the copies
// killed at any step, or met by a second program, leaves every copy whole
// and counts the program's new chart new once.
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/DemoChart.h"
#include "charts/MapViewFixtures.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
#include "support/ChildRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dlfcn.h>
#include <signal.h>

// Faults put into a renewal run in a process of its own ("--renew"), told
// by the environment. A kill is SIGKILL, as a power cut or the
// out-of-memory killer would end the process.
// - ORVANTA_KILL_AFTER_CHARTS=<n>: killed the moment the n-th chart has
//   taken its name in a folder.
// - ORVANTA_KILL_AT_STEP=<n>: killed before the n-th change of a name in
//   the builtin folder (a rename, a link or a removal) is made.
// - ORVANTA_KILL_AT_OPEN=<n>: killed right after the n-th file of the
//   builtin folder is opened for writing (and so cut to nothing).
// - ORVANTA_PAUSE_BEFORE_RENAMES: before the first staged copy takes its
//   name, "staged" on stdout, then waits for a line on stdin.
namespace {
int environmentNumber(const char *name) { return std::atoi(qgetenv(name).constData()); }

bool inBuiltInFolder(const char *path) { return path && std::strstr(path, "/builtin/"); }

void killAfterChart(int result, const char *to)
{
    static const int after = environmentNumber("ORVANTA_KILL_AFTER_CHARTS");
    static int charts = 0;
    if (after > 0 && result == 0 && std::string_view(to).ends_with(".ztl") && ++charts == after)
        ::raise(SIGKILL);
}

void killAtStep(const char *path)
{
    static const int at = environmentNumber("ORVANTA_KILL_AT_STEP");
    static int steps = 0;
    if (at > 0 && inBuiltInFolder(path) && ++steps == at)
        ::raise(SIGKILL);
}

void pauseBeforeRenames(const char *from)
{
    static bool paused = false;
    if (std::string_view(from).ends_with(".new"))
        ovtest::pauseOnce(&paused, "ORVANTA_PAUSE_BEFORE_RENAMES");
}

void killAtOpen(const char *path, const char *mode)
{
    static const int at = environmentNumber("ORVANTA_KILL_AT_OPEN");
    static int opened = 0;
    if (at > 0 && mode && mode[0] == 'w' && inBuiltInFolder(path) && ++opened == at)
        ::raise(SIGKILL);
}

using ovtest::nextSymbol;
} // namespace

extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto real = nextSymbol<int(const char *, const char *)>("rename");
    pauseBeforeRenames(from);
    killAtStep(to);
    const int result = real(from, to);
    killAfterChart(result, to);
    return result;
}

// A file made without a name and given one (as Qt's temporary files are).
extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    static const auto real = nextSymbol<int(int, const char *, int, const char *, int)>("linkat");
    killAtStep(to);
    const int result = real(fromDir, from, toDir, to, flags);
    killAfterChart(result, to);
    return result;
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) noexcept
{
    static const auto real = nextSymbol<int(int, const char *, int, const char *, unsigned)>("renameat2");
    killAtStep(to);
    const int result = real(fromDir, from, toDir, to, flags);
    killAfterChart(result, to);
    return result;
}

extern "C" int unlink(const char *path) noexcept
{
    static const auto real = nextSymbol<int(const char *)>("unlink");
    killAtStep(path);
    return real(path);
}

extern "C" FILE *fopen(const char *path, const char *mode)
{
    static const auto real = nextSymbol<FILE *(const char *, const char *)>("fopen");
    FILE *f = real(path, mode);
    if (f)
        killAtOpen(path, mode);
    return f;
}

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bands of the whole world, then those of the half about the 180th
// meridian (90 E to 90 W).
const QStringList &overviewNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const char *part : {"overview_", "overview_pacific_"})
            for (int i = 1; i <= 12; ++i)
                n << QString("%1%2.ztl").arg(part).arg(i, 2, 10, QChar('0'));
        return n;
    }();
    return names;
}

bool isPacific(const QString &name) { return name.startsWith("overview_pacific_"); }

// The chart of the whole world: 180 W to 180 E, 85 S to 85 N in the plate
// carrée at 6.4 pixels a degree, with a graticule every 30 degrees.
const QString kWorld = "overview_world.ztl";
constexpr double kWorldPixelsPerDegree = 6.4;

std::string builtin(const QString &name) { return getBundleDirectory() + "/" + name.toStdString(); }

const CChartOutline *outlineOf(const std::string &path)
{
    for (const CChartOutline &c : p_chart_list->charts())
        if (c.path == path)
            return &c;
    return nullptr;
}

} // namespace

class tst_BuiltInCharts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QVERIFY(load_app_data());
    }

    // Every built-in chart is copied out once, and its map type is shown:
    // on a fresh profile the view steps to it and offers it by itself.
    void installedOnAFreshProfile()
    {
        QStringList all = overviewNames();
        all << kWorld << "solent_demo.ztl" << "solent_central.ztl" << "jacksboro_topo.ztl";
        for (const QString &name : all) {
            const CChartOutline *c = outlineOf(builtin(name));
            QVERIFY2(c, qPrintable(name));
            QVERIFY2(c->typeIsSelected(), qPrintable(name + ": " + QString::fromStdString(c->map_type)));
        }
        QCOMPARE(int(p_chart_list->charts().size()), int(all.size()));
        QVERIFY(CSelectMapTypes::persistor.modified);
        QVERIFY(installBuiltInCharts().empty());
    }

    // The best chart anywhere a boat or a walker may be, most detailed
    // first; none beyond the overview charts' reach.
    void aChartEverywhere_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("chart");
        QTest::newRow("Cowes") << 50.762 << -1.298 << "solent_central.ztl";
        QTest::newRow("Poole Bay") << 50.65 << -1.90 << "solent_demo.ztl";
        QTest::newRow("IJsselmeer") << 52.850 << 5.314 << "overview_08.ztl";
        QTest::newRow("Istria") << 45.274 << 13.714 << "overview_07.ztl";
        // About the 180th meridian the chart that spans it, not the world's
        // whose edges lie there; at 90 degrees from it, the world's again.
        QTest::newRow("Fiji, east of 180") << -16.8 << 179.95 << "overview_pacific_05.ztl";
        QTest::newRow("Fiji, west of 180") << -16.8 << -179.95 << "overview_pacific_05.ztl";
        QTest::newRow("Aleutians") << 52.0 << -176.0 << "overview_pacific_08.ztl";
        QTest::newRow("Chatham Islands") << -44.0 << -176.5 << "overview_pacific_04.ztl";
        QTest::newRow("Sumatra") << 0.5 << 100.0 << "overview_06.ztl";
        QTest::newRow("Gulf of Mexico") << 25.0 << -91.0 << "overview_06.ztl";
        QTest::newRow("Cape Horn") << -55.98 << -67.27 << "overview_03.ztl";
        QTest::newRow("McMurdo Sound") << -77.85 << 166.67 << "overview_pacific_01.ztl";
        QTest::newRow("north of Greenland") << 83.6 << -30.0 << "overview_12.ztl";
        QTest::newRow("Gulf of Guinea") << 4.0 << 2.0 << "overview_06.ztl";
        // Beyond the bands, the world's chart alone; beyond 85 degrees none.
        QTest::newRow("south of 80.5 S") << -81.0 << 0.0 << kWorld;
        QTest::newRow("Ross Ice Shelf") << -84.9 << -179.9 << kWorld;
        QTest::newRow("north of the last band") << 84.9 << 0.0 << kWorld;
        QTest::newRow("north of 85 N") << 86.0 << 0.0 << "";
        QTest::newRow("south of 85 S") << -85.5 << 10.0 << "";
    }
    void aChartEverywhere()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QString, chart);
        const CChartOutline *best = p_chart_list->FindBestChart(lat, lon, 0, false);
        if (chart.isEmpty()) {
            QVERIFY2(!best, best ? best->path.c_str() : "");
            return;
        }
        QVERIFY(best);
        QCOMPARE(QString::fromStdString(best->path), QString::fromStdString(builtin(chart)));
        // The band next to the one found overlaps it near their shared edge.
        QVERIFY(best->doesContain(lat, lon));
    }

    // Scale stepping off Cowes: in from the world to the Solent and to the
    // chart about Cowes, and out again; the chart about Cowes is about
    // 1:25,000 and about four times as detailed as the Solent chart.
    void scaleStepsInTheSolent()
    {
        const double lat = 50.77, lon = -1.30;
        const CChartOutline *world = outlineOf(builtin("overview_08.ztl"));
        const CChartOutline *solent = outlineOf(builtin("solent_demo.ztl"));
        const CChartOutline *cowes = outlineOf(builtin("solent_central.ztl"));
        QVERIFY(world && solent && cowes);
        QCOMPARE(p_chart_list->ScaleIn(lat, lon, world->scale), solent);
        QCOMPARE(p_chart_list->ScaleIn(lat, lon, solent->scale), cowes);
        QCOMPARE(p_chart_list->ScaleIn(lat, lon, cowes->scale), nullptr);
        QCOMPARE(p_chart_list->ScaleOut(lat, lon, cowes->scale), solent);
        QCOMPARE(p_chart_list->ScaleOut(lat, lon, solent->scale), world);
        const CChartOutline *whole = outlineOf(builtin(kWorld));
        QVERIFY(whole);
        QCOMPARE(p_chart_list->ScaleOut(lat, lon, world->scale), whole);
        QCOMPARE(p_chart_list->ScaleOut(lat, lon, whole->scale), nullptr);
        QCOMPARE(p_chart_list->ScaleIn(lat, lon, whole->scale), world);
        // Nautical miles per pixel at 100 pixels an inch: 1:25,000 is
        // 25,000 × 0.000254 m = 6.35 m a pixel.
        const double metres = cowes->scale * 1852;
        QVERIFY2(metres > 6.35 * 0.9 && metres < 6.35 * 1.1, qPrintable(QString::number(metres)));
        QVERIFY(solent->scale / cowes->scale > 3.5 && solent->scale / cowes->scale < 4.5);
    }

    // Each overview chart, and the world's, decoded whole and sampled on a
    // one-degree grid (at quarter degrees, clear of the graticules). A sample
    // is compared where gmt select, on GSHHG's low-resolution shorelines
    // without features below 100 km² (1000 km² on the world's chart) as the
    // charts were drawn, gives the same answer at the point and at every 1.5
    // chart pixels within 3 of it: land must be land-coloured, sea and lakes
    // water-coloured. A shore line at a sample (a feature smaller than that
    // spacing) is allowed at one sample in a thousand.
    void overviewCoastlinesAgainstGmt()
    {
        const QRgb land = AdjustMapRGB(0xECDEAA) & 0xFFFFFF;
        const QRgb sea = AdjustMapRGB(0xB0D0E8) & 0xFFFFFF, lake = AdjustMapRGB(0x96BEDC) & 0xFFFFFF;
        // Quantising the drawing to a few colours may move them a little.
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 &&
                   std::abs(qBlue(a) - qBlue(b)) <= 4;
        };
        const int kAround = 25;
        int compared = 0, skipped = 0, lines = 0, comparedWorld = 0;
        QStringList wrong;
        for (const QString &name : overviewNames() + QStringList{kWorld}) {
            // Degrees of longitude a pixel; the bands are Mercator's, where a
            // pixel spans that times the cosine of the latitude in latitude.
            const bool world = name == kWorld;
            const double pixelDegrees = world ? 1 / kWorldPixelsPerDegree : 1.0 / 16;
            CZentile *chart = nullptr;
            bool ok = false;
            CZentile::Create(OV_HWND(), builtin(name), [&](CZentile *c, bool opened) {
                chart = c;
                ok = opened;
            });
            QVERIFY2(chart && ok, qPrintable(name));
            const int w = chart->imageWidth(), h = chart->imageHeight();
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(Qt::magenta);
            CZentile::ThreadDataForRead data;
            QCOMPARE(chart->ReadRectRGB(0, 0, w, h, int(image.bytesPerLine() / 4), 0,
                                        reinterpret_cast<unsigned int *>(image.bits()), &data),
                     0);
            double north, south, west, east;
            chart->xy_to_latlong(0, 0, north, west);
            chart->xy_to_latlong(w, h, south, east);
            const double wantWest = isPacific(name) ? 90 : -180;
            QVERIFY2(std::abs(west - wantWest) < 1e-3 && std::abs(east - (wantWest + (isPacific(name) ? 180 : 360))) < 1e-3,
                     qPrintable(QString("%1: %2 to %3").arg(name).arg(west).arg(east)));
            if (world)
                QVERIFY2(std::abs(north - 85) < 1e-6 && std::abs(south + 85) < 1e-6,
                         qPrintable(QString("%1 to %2").arg(south).arg(north)));

            // The points and their neighbours for gmt, numbered.
            struct Sample
            {
                double lat, lon;
                QRgb pixel;
            };
            std::vector<Sample> samples;
            QByteArray input;
            for (double lat = std::ceil(south) + 0.25; lat < north - 0.2; lat += 1)
                for (double lon = wantWest + 0.25; lon < east; lon += 1) {
                    double x, y;
                    chart->latlong_to_xy(lat, lon, x, y);
                    const int px = int(std::floor(x)), py = int(std::floor(y));
                    if (px < 4 || py < 4 || px >= w - 4 || py >= h - 4)
                        continue;
                    // Every 1.5 pixels over 3 pixels about the point.
                    const double dLat = 1.5 * pixelDegrees * (world ? 1 : std::cos(lat * M_PI / 180));
                    const double dLon = 1.5 * pixelDegrees;
                    for (int i = -2; i <= 2; ++i)
                        for (int j = -2; j <= 2; ++j)
                            input += QByteArray::number(lon + j * dLon > 180 ? lon + j * dLon - 360 : lon + j * dLon,
                                                        'f', 6) + ' ' +
                                     QByteArray::number(lat + i * dLat, 'f', 6) + ' ' +
                                     QByteArray::number(qlonglong(samples.size())) + '\n';
                    samples.push_back({lat, lon, image.pixel(px, py) & 0xFFFFFF});
                }
            chart->Destroy();

            QProcess gmt;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            QTemporaryDir gmtFolder;
            const QString gmtHome = gmtFolder.path();
            env.insert("GMT_USERDIR", gmtHome);
            env.insert("GMT_TMPDIR", gmtHome);
            gmt.setProcessEnvironment(env);
            // Dry points: land, and islands in lakes.
            // Antarctica's shore is its ice front, as gmt pscoast draws it.
            gmt.start("gmt", {"select", "-Dl", world ? "-A1000+ai" : "-A100+ai", "-Ns/k/s/k/s",
                              "--FORMAT_FLOAT_OUT=%.6f"});
            QVERIFY(gmt.waitForStarted());
            gmt.write(input);
            gmt.closeWriteChannel();
            QVERIFY(gmt.waitForFinished(ovtest::kHangMs));
            QCOMPARE(gmt.exitCode(), 0);
            std::vector<int> dry(samples.size(), 0);
            for (const QByteArray &line : gmt.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> v = line.simplified().split(' ');
                if (v.size() == 3)
                    ++dry[size_t(std::llround(v[2].toDouble()))];
            }
            for (size_t i = 0; i < samples.size(); ++i) {
                if (dry[i] != 0 && dry[i] != kAround) {
                    ++skipped;
                    continue;
                }
                ++compared;
                comparedWorld += world;
                const QRgb p = samples[i].pixel;
                const bool isLand = near(p, land), isWater = near(p, sea) || near(p, lake);
                if (!isLand && !isWater) {
                    // A shore line: of an island or lake smaller than the
                    // 1.5-pixel spacing of the clearance test.
                    ++lines;
                    continue;
                }
                if (isLand != (dry[i] == kAround))
                    wrong << QString("%1 %2,%3: %4, gmt %5")
                                 .arg(name)
                                 .arg(samples[i].lat)
                                 .arg(samples[i].lon)
                                 .arg(p, 6, 16, QChar('0'))
                                 .arg(dry[i] ? "land" : "water");
            }
        }
        qInfo("%d samples compared with gmt select (%d of them on the world's chart), %d near a shore skipped; "
              "%d on a drawn line, %d of the wrong fill",
              compared, comparedWorld, skipped, lines, int(wrong.size()));
        QVERIFY2(compared >= 100000, qPrintable(QString::number(compared)));
        QVERIFY2(comparedWorld >= 40000, qPrintable(QString::number(comparedWorld)));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join('\n')));
        QVERIFY2(lines <= compared / 1000, qPrintable(QString::number(lines)));
    }

    // Wherever the whole world fits on a screen (360 degrees of longitude
    // across 1280 pixels or fewer: 16.875 nautical miles a pixel at the
    // equator, and beyond), the best chart anywhere within 85 degrees is the
    // world's; zooming out of any band steps out to it and no further, and
    // zooming in from it steps to a band.
    void bestChartWhereTheWorldFits()
    {
        const CChartOutline *world = outlineOf(builtin(kWorld));
        QVERIFY(world);
        // Nautical miles a pixel of latitude at its middle, the equator.
        QVERIFY2(std::abs(world->scale - 60 / kWorldPixelsPerDegree) < 1e-9, qPrintable(QString::number(world->scale)));
        int compared = 0;
        for (double lat : {-84.9, -70.0, -45.0, -16.8, 0.0, 30.0, 52.0, 70.0, 84.9})
            for (double lon : {-179.99, -120.0, -1.3, 0.0, 100.0, 179.99}) {
                for (double scale : {16.875, 30.0, 120.0, 1000.0}) {
                    const CChartOutline *best = p_chart_list->FindBestChart(lat, lon, scale, false);
                    QVERIFY2(best == world, qPrintable(QString("%1, %2 at %3: %4").arg(lat).arg(lon).arg(scale)
                                                           .arg(best ? best->path.c_str() : "none")));
                    ++compared;
                }
                // Out of whatever chart is most detailed there to the world's.
                const CChartOutline *c = p_chart_list->FindBestChart(lat, lon, 0, false);
                for (int steps = 0; c && c != world && steps < 30; ++steps)
                    c = p_chart_list->ScaleOut(lat, lon, c->scale);
                QVERIFY2(c == world, qPrintable(QString("%1, %2").arg(lat).arg(lon)));
                QCOMPARE(p_chart_list->ScaleOut(lat, lon, world->scale), nullptr);
                // In again to a band, where one reaches.
                const CChartOutline *in = p_chart_list->ScaleIn(lat, lon, world->scale);
                if (p_chart_list->FindBestChart(lat, lon, 0, false) == world)
                    QCOMPARE(in, nullptr);
                else
                    QVERIFY2(in && in->path.find("/overview_") != std::string::npos && in->doesContain(lat, lon),
                             qPrintable(QString("%1, %2").arg(lat).arg(lon)));
            }
        qInfo("%d positions and scales where the world fits", compared);
    }

    // The world's chart drawn reduced, as it is where the world fits: each
    // line of its graticule, meridian and parallel alike, is kept at every
    // level, and the reduced read is what the cached renderer puts on the
    // screen square by square, without a seam between them.
    void worldGraticuleAtEveryLevel()
    {
        CZentile *chart = nullptr;
        CZentile::Create(OV_HWND(), builtin(kWorld), [&](CZentile *c, bool) { chart = c; });
        const auto release = qScopeGuard([&] {
            if (chart)
                chart->Destroy();
        });
        QVERIFY(chart && chart->isOpen());
        const int w = chart->imageWidth(), h = chart->imageHeight();
        QCOMPARE(w, 2304);
        QCOMPARE(h, 1088);
        // Meridians every 30 degrees from 150 W to 150 E on the column east
        // of each (180 W and 180 E are the chart's edges); parallels from
        // 60 N to 60 S on the row south of each.
        QList<int> meridians, parallels;
        for (int lon = -150; lon <= 150; lon += 30)
            meridians << int(std::lround((lon + 180) * kWorldPixelsPerDegree));
        for (int lat = 60; lat >= -60; lat -= 30)
            parallels << int(std::lround((85 - lat) * kWorldPixelsPerDegree));
        for (int level = 0; level <= 3; ++level) {
            const int lw = w >> level, lh = h >> level;
            QImage image(lw, lh, QImage::Format_RGB32);
            CZentile::ThreadDataForRead data;
            QCOMPARE(chart->ReadRectRGB(0, 0, lw, lh, lw, level, reinterpret_cast<unsigned *>(image.bits()), &data), 0);
            // A line shows where its pixel differs from both its neighbours
            // across it: along at least 78 % of every line here, shores and
            // lakes crossing it elsewhere (the parallel of 60 N over Norway,
            // Hudson Bay and Canada's lakes, at the 8th size). Any other row
            // or column differs so along at most 26 % (its shores alone), as
            // does a line between the rows or columns a reduced read keeps.
            auto kept = [&](bool across, int at) {
                int n = 0;
                const int length = across ? lh : lw;
                for (int i = 0; i < length; ++i) {
                    auto px = [&](int d) { return across ? image.pixel(at + d, i) : image.pixel(i, at + d); };
                    n += px(0) != px(-1) && px(0) != px(1);
                }
                return double(n) / length;
            };
            for (int x : meridians)
                QVERIFY2(kept(true, x >> level) > 0.6, qPrintable(QString("level %1, column %2: %3").arg(level)
                                                                    .arg(x).arg(kept(true, x >> level))));
            for (int y : parallels)
                QVERIFY2(kept(false, y >> level) > 0.6, qPrintable(QString("level %1, row %2: %3").arg(level)
                                                                     .arg(y).arg(kept(false, y >> level))));
            if (level == 0)
                continue;
            // The renderer's frame of the whole chart at this level, with its
            // top-left corner 37 pixels into the frame and the squares' edges
            // (every 256 pixels) across the chart.
            CCachedZentile renderer{OV_HWND()};
            bool opened = false;
            renderer.Open(OV_HWND(), builtin(kWorld).c_str(), [&](bool ok) { opened = ok; });
            QVERIFY(QTest::qWaitFor([&] { return opened; }, ovtest::kHangMs));
            const int margin = 37, fw = lw + 2 * margin, fh = lh + 2 * margin;
            const double origin = -margin * std::ldexp(1.0, level);
            const QImage frame = mvtest::drawSettled(renderer, fw, fh, [&](QPainter &p) {
                renderer.Draw(&p, FRect{0, 0, double(fw), double(fh)}, FPoint(origin, origin), level);
            });
            QCOMPARE(mvtest::differing(frame, QRect(margin, margin, lw, lh), image, -margin, -margin), 0);
        }
    }

    // A map view zoomed out step by step from a detailed chart, in windows of
    // several sizes and places all over the world: wherever the whole world
    // would fit (360 degrees of longitude across the window's width and,
    // as a Mercator map to 85 degrees is about as tall as wide, its height),
    // the view shows the world's chart; fully zoomed out it shows all of it,
    // as the chart's own reduced read.
    void zoomedOutUntilTheWorldFits_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("Cowes, 1280 x 800") << 50.77 << -1.30 << 1280 << 800;
        QTest::newRow("Fiji, 1280 x 800") << -16.8 << 179.95 << 1280 << 800;
        QTest::newRow("Cape Horn, 1920 x 1080") << -55.98 << -67.27 << 1920 << 1080;
        QTest::newRow("Lofoten, 800 x 480") << 68.2 << 14.0 << 800 << 480;
        QTest::newRow("Gulf of Guinea, 1080 x 1920") << 4.0 << 2.0 << 1080 << 1920;
    }
    void zoomedOutUntilTheWorldFits()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, width);
        QFETCH(int, height);
        CZentileView view{OV_HWND()};
        view.setScreenRect(0, 0, width, height);
        auto settle = [&] { return QTest::qWaitFor([&] { return !view.isOpening(); }, ovtest::kHangMs); };
        bool opened = false;
        view.GotoBestMap(OV_HWND(), lat, lon, 0, [&](bool ok) { opened = ok; });
        QVERIFY(settle());
        QVERIFY(opened);
        const std::string world = builtin(kWorld);
        QStringList steps;
        std::string path;
        int level = 99, fitting = 0;
        for (int step = 0; step < 40; ++step) {
            QVERIFY(view.chart());
            const CZentile &chart = *view.chart();
            // Image pixels a degree of longitude, across the chart's middle.
            double n, w, s, e;
            chart.xy_to_latlong(0, chart.imageHeight() / 2, n, w);
            chart.xy_to_latlong(chart.imageWidth(), chart.imageHeight() / 2, s, e);
            const double across = 360 * chart.imageWidth() / (e - w) * view.viewParams().scale;
            steps << QString("%1 level %2: the world %3 pixels across")
                         .arg(QFileInfo(QString::fromStdString(chart.path())).fileName())
                         .arg(view.viewParams().level)
                         .arg(across);
            if (across <= std::min(width, height)) {
                ++fitting;
                QVERIFY2(chart.path() == world, qPrintable(steps.join('\n')));
            }
            if (chart.path() == path && view.viewParams().level == level)
                break; // as far out as it goes
            path = chart.path();
            level = view.viewParams().level;
            view.SmoothZoom(1);
            QVERIFY(settle());
        }
        qInfo("%s", qPrintable(steps.join("; ")));
        QVERIFY2(path == world && level == 3, qPrintable(steps.join('\n')));
        QVERIFY2(fitting >= 2, qPrintable(steps.join('\n')));

        // The whole chart on the screen, drawn as the chart reads itself at
        // that level.
        const CZentileView::CViewParams &vp = view.viewParams();
        const int lw = view.imageWidth() >> 3, lh = view.imageHeight() >> 3;
        const QRect onScreen(int(std::lround(-vp.offset_x * vp.scale)), int(std::lround(-vp.offset_y * vp.scale)), lw, lh);
        QVERIFY2(QRect(0, 0, width, height).contains(onScreen), qPrintable(QString("%1, %2 %3 x %4").arg(onScreen.x())
                                                                              .arg(onScreen.y()).arg(lw).arg(lh)));
        QImage direct(lw, lh, QImage::Format_RGB32);
        CZentile::ThreadDataForRead data;
        QCOMPARE(view.chart()->ReadRectRGB(0, 0, lw, lh, lw, 3, reinterpret_cast<unsigned *>(direct.bits()), &data), 0);
        const QImage frame = mvtest::drawSettled(view, width, height, [&](QPainter &p) {
            view.Draw(&p, FRect{0, 0, double(width), double(height)}, FPoint(vp.offset_x, vp.offset_y), 3);
        });
        QCOMPARE(mvtest::differing(frame, onScreen, direct, -onScreen.x(), -onScreen.y()), 0);
        // Beyond its edges the sea goes on.
        const QRgb sea = AdjustMapRGB(0xB0D0E8) | 0xFF000000u;
        for (const QPoint &p : {onScreen.topLeft() - QPoint(3, 3), onScreen.bottomRight() + QPoint(3, 3)})
            QCOMPARE(frame.pixel(p) | 0xFF000000u, sea);
    }

    // The demo chart alone (the start-up measures' profile without the other
    // charts): a missing overview chart stays missing until a start installs
    // them all again.
    void demoChartOnly()
    {
        const QString missing = QString::fromStdString(builtin("overview_08.ztl"));
        const QString demo = QString::fromStdString(builtin("solent_demo.ztl"));
        QVERIFY(QFile::remove(missing));
        QVERIFY(QFile::remove(demo));
        QCOMPARE(installBuiltInCharts(BuiltInCharts::DemoOnly), std::vector<std::string>{demo.toStdString()});
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(installBuiltInCharts(), std::vector<std::string>{missing.toStdString()});
    }

    // Copies that an earlier build made from other built-in files (here the
    // demo's place names as they were): the folder is renewed from this
    // program's files, and no chart counts as new to the profile, so that a
    // map type the user hid stays hidden.
    void renewedForOtherBuiltInFiles()
    {
        const QString folder = QString::fromStdString(getBundleDirectory());
        QVERIFY(writeBytes(folder + "/stamp.txt", "0123456789abcdef"));
        QVERIFY(writeBytes(folder + "/solent_demo.ovi", "older place names"));
        QVERIFY(!bundleFolderIsCurrent(folder.toStdString()));
        QVERIFY(installBuiltInCharts().empty());
        QVERIFY(bundleFolderIsCurrent(folder.toStdString()));
        const QByteArray names = fileBytes(":/solent_demo.ovi");
        QVERIFY(names.size() > 1000);
        QCOMPARE(fileBytes(folder + "/solent_demo.ovi"), names);
        for (const QString &name : overviewNames())
            QVERIFY2(QFile::exists(QString::fromStdString(builtin(name))), qPrintable(name));
    }

    // A renewal killed, at a start that then finds a chart missing or not.
    // Killed between its copies of the charts, twice, it leaves the folder
    // not current, and the next start finishes it. Killed before any step
    // that changes a name in the folder, the next start makes the folder
    // current again. Either way every chart is then whole, the chart that
    // was missing before the renewal (the program's new chart) is counted
    // new exactly once, by the killed run or the next start, no other one
    // is, and nothing of the renewal is left.
    void renewalKilled_data()
    {
        QTest::addColumn<bool>("everyStep");
        QTest::addColumn<QString>("missing");
        QTest::newRow("between copies, twice") << false << "";
        QTest::newRow("at every step") << true << "";
        QTest::newRow("at every step, a chart missing before") << true << "solent_central.ztl";
        QTest::newRow("between copies, twice, a chart missing before") << false << "overview_03.ztl";
    }
    void renewalKilled()
    {
        QFETCH(bool, everyStep);
        QFETCH(QString, missing);
        const QString folder = QString::fromStdString(getBundleDirectory());
        const QStringList charts = QDir(folder).entryList({"*.ztl"}, QDir::Files);
        QVERIFY(charts.size() > 20);
        const QStringList expected = missing.isEmpty() ? QStringList() : QStringList{folder + "/" + missing};
        int killed = 0;
        for (int step = 1;; ++step) {
            // Copies from other built-in files (an earlier build's).
            QVERIFY(writeBytes(folder + "/stamp.txt", "0123456789abcdef"));
            if (!missing.isEmpty())
                QVERIFY(QFile::remove(folder + "/" + missing));
            QStringList told;
            bool finished = false;
            const QStringList kills = everyStep ? QStringList{"ORVANTA_KILL_AT_STEP=" + QString::number(step)}
                                                : QStringList{"ORVANTA_KILL_AFTER_CHARTS=3", "ORVANTA_KILL_AFTER_CHARTS=13"};
            for (const QString &kill : kills) {
                Renewal renewal({kill});
                QVERIFY(renewal.finish());
                if (renewal.process.exitStatus() == QProcess::CrashExit) {
                    ++killed;
                    QVERIFY(everyStep || !bundleFolderIsCurrent(folder.toStdString()));
                } else {
                    QVERIFY2(everyStep, "a renewal was not killed between its copies");
                    QCOMPARE(renewal.process.exitCode(), 0);
                    finished = true;
                }
                told += renewal.told();
            }
            // The next start.
            for (const std::string &path : installBuiltInCharts())
                told << QString::fromStdString(path);
            QVERIFY2(told == expected, qPrintable(QString("step %1: %2").arg(step).arg(told.join(", "))));
            QVERIFY(installBuiltInCharts().empty());
            QVERIFY(bundleFolderIsCurrent(folder.toStdString()));
            QCOMPARE(QDir(folder).entryList({"*.ztl"}, QDir::Files), charts);
            QVERIFY(allWholeAndNothingLeft(folder));
            if (finished || !everyStep)
                break;
        }
        // Every step of a renewal: the list, each copy, the two marks and
        // the list's removal.
        qInfo("%d renewals killed", killed);
        QVERIFY(everyStep ? killed > charts.size() : killed == 2);
    }

    // A second program that starts while a first renews the folder (paused
    // between its staged copies and their renames) keeps its hands off the
    // first's copies: it waits for it, or gives up waiting and copies
    // nothing, or is killed while it waits; or the first is killed, and the
    // second renews the folder. The folder then holds every file whole and
    // is current. (A second program that copied alongside cut the
    // first's staged copy when it opened it, and the first moved the cut
    // file into place.)
    void secondProgramDuringARenewal_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("waits for the first") << "waits";
        QTest::newRow("gives up waiting") << "gives up";
        QTest::newRow("killed") << "killed";
        QTest::newRow("the first killed while it waits") << "outlives the first";
    }
    void secondProgramDuringARenewal()
    {
        QFETCH(QString, second);
        const QString folder = QString::fromStdString(getBundleDirectory());
        QVERIFY(writeBytes(folder + "/stamp.txt", "0123456789abcdef"));
        Renewal first({"ORVANTA_PAUSE_BEFORE_RENAMES=1"});
        QVERIFY2(first.waitFor(first.out, "staged"), first.err.constData());
        // Killed at its tenth open of a file for writing, where it would
        // open one of the first's staged copies.
        const QStringList kill = second == "outlives the first" ? QStringList() : QStringList{"ORVANTA_KILL_AT_OPEN=10"};
        Renewal other(kill, second == "gives up" ? 100 : -1);
        const QByteArray waiting = "waiting for another program's copies";
        QVERIFY2(other.waitFor(other.err, waiting), other.err.constData());
        if (second == "outlives the first") {
            // The lock goes with the first; the second renews the folder.
            first.process.kill();
            QVERIFY(first.finish());
            QVERIFY(other.finish());
            QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
            QVERIFY(other.told().isEmpty());
            QVERIFY(bundleFolderIsCurrent(folder.toStdString()));
            QVERIFY(allWholeAndNothingLeft(folder));
            return;
        }
        if (second == "killed") {
            other.process.kill();
            QVERIFY(other.finish());
        } else if (second == "gives up") {
            QVERIFY(other.finish());
            QCOMPARE(other.process.exitCode(), 0);
            QVERIFY2(other.err.contains("another program is still copying the built-in files"), other.err.constData());
            QVERIFY(other.told().isEmpty());
        }
        first.process.write("go on\n");
        QVERIFY(first.finish());
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        if (second == "waits") {
            QVERIFY(other.finish());
            QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
            QVERIFY(other.told().isEmpty());
        }
        QVERIFY(bundleFolderIsCurrent(folder.toStdString()));
        QVERIFY(allWholeAndNothingLeft(folder));
    }

private:
    // A renewal in a process of its own ("--renew"), with faults put into
    // it by `environment`, and `waitMs` the longest it waits for another
    // program's copies (its own default when negative).
    struct Renewal : ovtest::ChildRun
    {
        explicit Renewal(const QStringList &environment, int waitMs = -1)
            : ChildRun(waitMs >= 0 ? QStringList{"--renew", QString::number(waitMs)} : QStringList{"--renew"},
                       environment)
        {
        }
        // The charts the renewal counted as new, when it ended by itself.
        QStringList told() const
        {
            QStringList paths;
            for (const QByteArray &line : out.split('\n'))
                if (line.startsWith("new "))
                    paths << QString::fromLocal8Bit(line.mid(4));
            return paths;
        }
    };

    // Every file of the builtin folder byte for byte as the program holds
    // it, and nothing of a renewal left beside them but the lock file.
    static bool allWholeAndNothingLeft(const QString &folder)
    {
        bool ok = true;
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            if (name == "stamp.txt" || name == "version.txt")
                continue;
            const QString resource = QFile::exists(":/charts/" + name) ? ":/charts/" + name : ":/" + name;
            if (fileBytes(folder + "/" + name) != fileBytes(resource)) {
                qWarning("%s is not the program's own", qPrintable(name));
                ok = false;
            }
        }
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.|\\.tmp$"));
        if (left != QStringList{".lock"}) {
            qWarning("left beside the copies: %s", qPrintable(left.join(", ")));
            ok = false;
        }
        return ok;
    }
};

int main(int argc, char **argv)
{
    // The renewal alone, in a process of its own (see Renewal), with the
    // wait for another program's copies when given; the charts it counts
    // as new on stdout.
    if (argc >= 2 && std::strcmp(argv[1], "--renew") == 0) {
        QCoreApplication app(argc, argv);
        if (argc == 3)
            builtInCopiesWaitMs = std::atoi(argv[2]);
        for (const std::string &path : installBuiltInCharts())
            std::printf("new %s\n", path.c_str());
        return 0;
    }
    QTEST_MAIN_SETUP()
    tst_BuiltInCharts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_BuiltInCharts.moc"
