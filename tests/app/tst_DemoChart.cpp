// The demo chart reaches the builtin folder when application data loads, and
// it is a real chart there: at least 4096 x 3072 pixels, its full-size image
// the chart maker's source image (tests/data/charts/demo, made by
// make_demo_chart.sh) pixel for pixel, and its georeference the Mercator
// relation gmt drew that image with.
#include "charts/DemoChart.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "app/Startup.h"
#include "core/platform_utils.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <cmath>

namespace {

QString demoSourceDir() { return ovtest::sourceDir() + "/tests/data/charts/demo"; }

// The lines "key=value" of the source image's georeference file.
QMap<QString, QString> demoGeoref()
{
    // A missing file gives an empty map, which the check for "region" and "projection" below
    // catches. Lines with no '=' or starting with one are skipped (eq > 0), and a repeated key
    // keeps its last value.
    QFile f(demoSourceDir() + "/solent_demo.georef");
    QMap<QString, QString> values;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const int eq = line.indexOf('='); eq > 0)
                values[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    return values;
}

} // namespace

// QTest runs the slots in declaration order, so the chart opened by installedWithApplicationData
// is shared with the later tests. Each of those first checks that it is set, and cleanupTestCase
// destroys it.
class tst_DemoChart : public QObject
{
    Q_OBJECT
    CZentile *m_chart = nullptr;

private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }
    void cleanupTestCase()
    {
        if (m_chart)
            m_chart->Destroy();
    }

    void installedWithApplicationData()
    {
        const std::string path = getBundleDirectory() + "/solent_demo.ztl";
        // The chart must be absent at first, with the user folders isolated in initTestCase, so
        // that its presence afterwards shows load_app_data installed it.
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        QVERIFY(load_app_data());
        QVERIFY(QFile::exists(QString::fromStdString(path)));
        // Called once the chart is in place, installDemoChart still answers with the same path.
        QCOMPARE(installDemoChart(), path);

        bool ok = false;
        CZentile::Create(OV_HWND(), path, [&](CZentile *c, bool opened) {
            m_chart = c;
            ok = opened;
        });
        // Passing needs the callback to have run by the time Create returns, and ok is true only
        // when the chart opened.
        QVERIFY(m_chart && ok);
        QCOMPARE(m_chart->GetTitle(), std::string("The Solent. Soundings in metres"));
        // The Solent off Cowes, Poole Bay in the west and Selsey in the east.
        QVERIFY(m_chart->doesContain(50.77, -1.3));
        QVERIFY(m_chart->doesContain(50.65, -1.95));
        QVERIFY(m_chart->doesContain(50.73, -0.8));
        // Longitude -2.2 lies west of Poole Bay's -1.95, off the chart.
        QVERIFY(!m_chart->doesContain(50.77, -2.2));
    }

    // Large enough to stay sharp full screen at 1920 x 1080, and every pixel
    // the source image's.
    void fullSizeIsTheSourceImage()
    {
        QVERIFY(m_chart);
        QVERIFY(m_chart->imageWidth() >= 4096 && m_chart->imageHeight() >= 3072);
        // The source's RGB bits go through AdjustMapRGB with alpha forced opaque, so the
        // comparison below is against adjusted colours.
        QImage source = QImage(demoSourceDir() + "/solent_demo.png").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(source.size(), QSize(m_chart->imageWidth(), m_chart->imageHeight()));
        for (int y = 0; y < source.height(); ++y) {
            auto *line = reinterpret_cast<uint32_t *>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x)
                line[x] = 0xFF000000u | AdjustMapRGB(line[x] & 0xFFFFFF);
        }
        QImage decoded(source.size(), QImage::Format_RGB32);
        // Magenta makes a pixel that ReadRectRGB leaves unwritten differ from the source, unless
        // the source holds that colour there.
        decoded.fill(Qt::magenta);
        CZentile::ThreadDataForRead data;
        // The stride is given in 32-bit pixels (bytesPerLine / 4), and 0 is the expected return.
        QCOMPARE(m_chart->ReadRectRGB(0, 0, decoded.width(), decoded.height(), int(decoded.bytesPerLine() / 4), 0,
                                      reinterpret_cast<unsigned int *>(decoded.bits()), &data),
                 0);
        for (int y = 0; y < source.height(); ++y) {
            const auto *a = reinterpret_cast<const uint32_t *>(source.constScanLine(y));
            const auto *b = reinterpret_cast<const uint32_t *>(decoded.constScanLine(y));
            // Only the low 24 bits are compared, and QFAIL stops at the first differing pixel,
            // printing both colours as six hex digits.
            for (int x = 0; x < source.width(); ++x)
                if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF))
                    QFAIL(qPrintable(QString("pixel %1,%2: %3 in the source, %4 decoded")
                                         .arg(x)
                                         .arg(y)
                                         .arg(a[x] & 0xFFFFFF, 6, 16, QChar('0'))
                                         .arg(b[x] & 0xFFFFFF, 6, 16, QChar('0'))));
        }
    }

    // Pixel to position and back against gmt mapproject at the corners, the
    // centre and points between.
    void georeferenceAgainstGmt()
    {
        QVERIFY(m_chart);
        const auto g = demoGeoref();
        QVERIFY(g.contains("region") && g.contains("projection"));
        // With height and dpi, a pixel row becomes inches from the bottom edge, as gmt's y grows
        // upward. Row 0 gives height / dpi, the top, and row h gives 0.
        const double dpi = g["dpi"].toDouble(), height = g["height"].toDouble();
        QCOMPARE(int(height), m_chart->imageHeight());
        QCOMPARE(g["width"].toInt(), m_chart->imageWidth());
        const int w = m_chart->imageWidth(), h = m_chart->imageHeight();
        // w and h themselves give the right and bottom edges. The fixed points need at least 4001
        // x 3001 pixels, which the 4096 x 3072 minimum covers.
        const std::vector<std::pair<int, int>> pixels = {
            {0, 0},         {w, 0},         {0, h},         {w, h},         {w / 2, h / 2},
            {1234, 567},    {3001, 2899},   {17, 3000},     {4000, 40},     {2048, 1536 + 333}};
        QStringList input;
        for (const auto &[x, y] : pixels)
            input << QString("%1 %2").arg(x / dpi, 0, 'f', 8).arg((height - y) / dpi, 0, 'f', 8);
        QProcess p;
        // -I makes mapproject go from inches to longitude and latitude, and ten output decimals
        // keep rounding well under the 1e-7 degree tolerance.
        p.start("gmt", {"mapproject", "-R" + g["region"], "-J" + g["projection"], "-I", "--PROJ_LENGTH_UNIT=inch",
                        "--FORMAT_FLOAT_OUT=%.10f"});
        p.write(input.join('\n').toUtf8() + "\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
        // gmt answers one line per input pair, in order, longitude first and tab-separated, so
        // line i belongs to pixels[i].
        QCOMPARE(lines.size(), int(pixels.size()));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const QStringList v = lines[int(i)].split('\t');
            QCOMPARE(v.size(), 2);
            const double gLon = v[0].toDouble(), gLat = v[1].toDouble();
            double lat, lon;
            m_chart->xy_to_latlong(pixels[i].first, pixels[i].second, lat, lon);
            QVERIFY2(std::abs(lat - gLat) < 1e-7 && std::abs(lon - gLon) < 1e-7,
                     qPrintable(QString("pixel %1,%2: %3 %4, gmt %5 %6")
                                    .arg(pixels[i].first)
                                    .arg(pixels[i].second)
                                    .arg(lat, 0, 'f', 9)
                                    .arg(lon, 0, 'f', 9)
                                    .arg(gLat, 0, 'f', 9)
                                    .arg(gLon, 0, 'f', 9)));
            double x, y;
            // Mapping gmt's position back to pixels checks the inverse transform too, to a
            // thousandth of a pixel.
            m_chart->latlong_to_xy(gLat, gLon, x, y);
            QVERIFY2(std::abs(x - pixels[i].first) < 1e-3 && std::abs(y - pixels[i].second) < 1e-3,
                     qPrintable(QString("back to %1 %2").arg(x).arg(y)));
        }
    }
};

QTEST_MAIN(tst_DemoChart)
#include "tst_DemoChart.moc"
