// The charts built into the program: a fresh profile gets them all in its
// builtin folder with their map types shown, so the catalogue finds a chart
// anywhere between 80 S and 84 N and steps through the Solent's three scales;
// and the overview charts of the world's coasts show land and water where
// GSHHG (through gmt select, with no drawing, fitting or encoding of ours)
// puts them.
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/DemoChart.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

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
        all << "solent_demo.ztl" << "solent_central.ztl" << "jacksboro_topo.ztl";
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
        QTest::newRow("south of 80.5 S") << -81.0 << 0.0 << "";
        QTest::newRow("north of the last band") << 86.0 << 0.0 << "";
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
        // Nautical miles per pixel at 100 pixels an inch: 1:25,000 is
        // 25,000 × 0.000254 m = 6.35 m a pixel.
        const double metres = cowes->scale * 1852;
        QVERIFY2(metres > 6.35 * 0.9 && metres < 6.35 * 1.1, qPrintable(QString::number(metres)));
        QVERIFY(solent->scale / cowes->scale > 3.5 && solent->scale / cowes->scale < 4.5);
    }

    // Each overview chart decoded whole and sampled on a one-degree grid
    // (at quarter degrees, clear of the 10-degree graticule). A sample is
    // compared where gmt select, on GSHHG's low-resolution shorelines
    // without features below 100 km² as the charts were drawn, gives the
    // same answer at the point and at every 1.5 chart pixels within 3 of it:
    // land must be land-coloured, sea and lakes water-coloured. A shore line
    // at a sample (a feature smaller than that spacing) is allowed at one
    // sample in a thousand.
    void overviewCoastlinesAgainstGmt()
    {
        const QRgb land = AdjustMapRGB(0xECDEAA) & 0xFFFFFF;
        const QRgb sea = AdjustMapRGB(0xB0D0E8) & 0xFFFFFF, lake = AdjustMapRGB(0x96BEDC) & 0xFFFFFF;
        // Quantising the drawing to a few colours may move them a little.
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 &&
                   std::abs(qBlue(a) - qBlue(b)) <= 4;
        };
        const double pixelDegrees = 1.0 / 16; // of longitude
        const int kAround = 25;
        int compared = 0, skipped = 0, lines = 0;
        QStringList wrong;
        for (const QString &name : overviewNames()) {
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
                    const double dLat = 1.5 * pixelDegrees * std::cos(lat * M_PI / 180);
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
            gmt.start("gmt", {"select", "-Dl", "-A100+ai", "-Ns/k/s/k/s", "--FORMAT_FLOAT_OUT=%.6f"});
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
        qInfo("%d samples compared with gmt select, %d near a shore skipped; %d on a drawn line, %d of the "
              "wrong fill", compared, skipped, lines, int(wrong.size()));
        QVERIFY2(compared >= 60000, qPrintable(QString::number(compared)));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join('\n')));
        QVERIFY2(lines <= compared / 1000, qPrintable(QString::number(lines)));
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
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        const auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(write(folder + "/stamp.txt", "0123456789abcdef"));
        QVERIFY(write(folder + "/solent_demo.ovi", "older place names"));
        QVERIFY(!bundleFolderIsCurrent(folder.toStdString()));
        QVERIFY(installBuiltInCharts().empty());
        QVERIFY(bundleFolderIsCurrent(folder.toStdString()));
        const QByteArray names = read(":/solent_demo.ovi");
        QVERIFY(names.size() > 1000);
        QCOMPARE(read(folder + "/solent_demo.ovi"), names);
        for (const QString &name : overviewNames())
            QVERIFY2(QFile::exists(QString::fromStdString(builtin(name))), qPrintable(name));
    }
};

QTEST_MAIN(tst_BuiltInCharts)
#include "tst_BuiltInCharts.moc"
