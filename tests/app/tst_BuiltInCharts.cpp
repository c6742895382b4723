// The charts built into the program: a fresh profile gets them all in its
// builtin folder with their map types shown, so the catalogue finds a chart
// anywhere between 85 S and 85 N, steps through the Solent's three scales and
// out to the chart of the whole world, which a map view zoomed out until the
// world fits shows whole, without seams; and the overview charts of the
// world's coasts show land and water where GSHHG (through gmt select, with no
// drawing, fitting or encoding of ours) puts them.
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/DemoChart.h"
#include "charts/MapViewFixtures.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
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
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <signal.h>

// A renewal killed between its copies: with ORVANTA_KILL_AFTER_CHARTS=<n>,
// the process kills itself (SIGKILL, as a power cut or the out-of-memory
// killer would) the moment the n-th chart has taken its name in a folder.
namespace {
void killAfterChart(int result, const char *to)
{
    static const int after = std::atoi(qgetenv("ORVANTA_KILL_AFTER_CHARTS").constData());
    static int charts = 0;
    const size_t n = std::strlen(to);
    if (after > 0 && result == 0 && n > 4 && std::strcmp(to + n - 4, ".ztl") == 0 && ++charts == after)
        ::raise(SIGKILL);
}
} // namespace

extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto next = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
    const int result = next(from, to);
    killAfterChart(result, to);
    return result;
}

// A file made without a name and given one (as Qt's temporary files are).
extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    static const auto next = reinterpret_cast<int (*)(int, const char *, int, const char *, int)>(dlsym(RTLD_NEXT, "linkat"));
    const int result = next(fromDir, from, toDir, to, flags);
    killAfterChart(result, to);
    return result;
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) noexcept
{
    static const auto next =
        reinterpret_cast<int (*)(int, const char *, int, const char *, unsigned)>(dlsym(RTLD_NEXT, "renameat2"));
    const int result = next(fromDir, from, toDir, to, flags);
    killAfterChart(result, to);
    return result;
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

    // A renewal killed between its copies of the charts leaves the folder
    // not current; the next start finishes it, and no chart counts as new,
    // so the user's map types stay as they were.
    void renewalKilledBetweenCopies()
    {
        const QString folder = QString::fromStdString(getBundleDirectory());
        const QStringList charts = QDir(folder).entryList({"*.ztl"}, QDir::Files);
        QVERIFY(charts.size() > 20);
        for (int round = 0; round < 2; ++round) {
            // Copies from other built-in files (an earlier build's).
            QVERIFY(writeBytes(folder + "/stamp.txt", "0123456789abcdef"));
            QProcess renewal;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ORVANTA_KILL_AFTER_CHARTS", QString::number(3 + 10 * round));
            renewal.setProcessEnvironment(env);
            renewal.setProcessChannelMode(QProcess::ForwardedChannels);
            renewal.start(QCoreApplication::applicationFilePath(), {"--renew"});
            QVERIFY(renewal.waitForFinished(ovtest::kHangMs));
            QCOMPARE(renewal.exitStatus(), QProcess::CrashExit);
            QVERIFY(!bundleFolderIsCurrent(folder.toStdString()));
        }

        const std::vector<std::string> added = installBuiltInCharts();
        QVERIFY2(added.empty(), added.empty() ? "" : added.front().c_str());
        QVERIFY(bundleFolderIsCurrent(folder.toStdString()));
        QCOMPARE(QDir(folder).entryList({"*.ztl"}, QDir::Files), charts);
        for (const QString &name : charts) {
            const QString resource = name == "solent_demo.ztl" ? ":/" + name : ":/charts/" + name;
            QVERIFY2(fileBytes(folder + "/" + name) == fileBytes(resource), qPrintable(name));
        }
        // Nothing of the renewal is left beside the copies.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.")), QStringList());
    }
};

int main(int argc, char **argv)
{
    // The renewal alone, in a process of its own (see renewalKilledBetweenCopies).
    if (argc == 2 && std::strcmp(argv[1], "--renew") == 0) {
        QCoreApplication app(argc, argv);
        return installBuiltInCharts().empty() ? 0 : 1;
    }
    QTEST_MAIN_SETUP()
    tst_BuiltInCharts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_BuiltInCharts.moc"
