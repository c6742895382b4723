// The chart maker: its tile encoders and cubic fit through the chart
// reader's decoders, and the command-line tool end to end.
#include "chartmaker/CubicFit.h"
#include "chartmaker/ZtlWriter.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <random>

using namespace chartmaker;

namespace {

QString maker()
{
    return QFileInfo(ovtest::programBinary()).dir().filePath("ov-chartmaker");
}

std::vector<unsigned char> tileOf(int colours, int runLength, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> t(4096);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = (i % size_t(runLength) == 0 || i == 0) ? static_cast<unsigned char>(rng() % unsigned(colours))
                                                       : t[i - 1];
    return t;
}

} // namespace

class tst_ChartMaker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    // Every form, forced or chosen, decodes back to the tile in image order.
    void tileForms_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("colours");
        QTest::addColumn<int>("runLength");
        QTest::addColumn<int>("stored");
        const int S = int(TileEncoding::Smallest), F = int(TileEncoding::Fill), H = int(TileEncoding::Huffman),
                  R = int(TileEncoding::RunLength), P = int(TileEncoding::Packed);
        QTest::newRow("uniform: fill") << S << 1 << 1 << F;
        QTest::newRow("forced fill of one colour") << F << 1 << 1 << F;
        QTest::newRow("forced fill of many falls back") << F << 5 << 64 << R;
        QTest::newRow("long runs: run-length") << S << 6 << 200 << R;
        QTest::newRow("two colours, short runs: packed") << S << 2 << 1 << P;
        QTest::newRow("many colours, single pixels: Huffman") << S << 40 << 1 << H;
        QTest::newRow("forced Huffman") << H << 3 << 50 << H;
        QTest::newRow("forced run-length, 7-bit codes") << R << 100 << 2 << R;
        QTest::newRow("forced packed, 5 colours") << P << 5 << 3 << P;
    }
    void tileForms()
    {
        QFETCH(int, mode);
        QFETCH(int, colours);
        QFETCH(int, runLength);
        QFETCH(int, stored);
        const auto pixels = tileOf(colours, runLength, unsigned(colours * 7 + runLength));
        const auto tile = encodeTile(pixels.data(), TileEncoding(mode));
        QCOMPARE(int(encodingOf(tile)), stored);
        unsigned char out[4096];
        CZentile::UnpackBlock(tile.data(), tile.size(), out, 64);
        for (int t = 0; t < 64; ++t)
            QVERIFY(std::memcmp(out + t * 64, pixels.data() + CZentile::bitrev[t] * 64, 64) == 0);
    }

    // Points taken from a known cubic come back as that cubic.
    void cubicFitIsExact()
    {
        const Cubic truth = {-4000, 3, 100, 0.5, -0.2, 0.002, 1e-3, -2e-4, 3e-5, 1e-5};
        std::vector<double> a, b, v;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                a.push_back(50.6 + 0.04 * i);
                b.push_back(-1.7 + 0.1 * j);
                v.push_back(evalCubic(truth, a.back(), b.back()));
            }
        Cubic fit;
        QVERIFY(fitCubic(a, b, v, fit));
        for (double x : {50.61, 50.77, 50.9})
            for (double y : {-1.65, -1.3, -0.95})
                QVERIFY(std::abs(evalCubic(fit, x, y) - evalCubic(truth, x, y)) < 1e-6);
        QVERIFY(!fitCubic({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, fit));
    }

    // The extended block's records as the reader finds them: map type,
    // associated data name, datum shift, download address (a record shorter
    // than 8 bytes names none).
    void extendedRecords()
    {
        ZtlChart chart;
        chart.widthTiles = chart.heightTiles = 1;
        chart.pixels.assign(4096, 3);
        chart.georef[2] = chart.georef[31] = 1;
        chart.georef[11] = chart.georef[22] = -1;
        chart.mapType = "Hydrographic";
        chart.assocName = "places";
        chart.downloadAddress = "https://chunks.invalid/solent.zt3";
        chart.hasShift = true;
        chart.latShift = 0.25;
        chart.lonShift = -0.5;
        std::vector<unsigned char> bytes;
        QVERIFY(writeZtl(chart, bytes));
        QTemporaryDir dir;
        auto openBytes = [&](const QString &name) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
            f.close();
            CZentile *z = nullptr;
            CZentile::Create(OV_HWND(), dir.filePath(name).toStdString(), [&](CZentile *c, bool ok) { z = ok ? c : nullptr; });
            return z;
        };
        CZentile *z = openBytes("records.ztl");
        QVERIFY(z);
        QCOMPARE(z->GetMapType(), std::string("Hydrographic"));
        QCOMPARE(z->associatedDataName(), std::string("places"));
        QVERIFY(z->hasDatumShift());
        double lat, lon;
        z->xy_to_latlong(10, 20, lat, lon);
        QCOMPARE(lat, -20 + 0.25);
        QCOMPARE(lon, 10 - 0.5);
        std::string address;
        z->GetHeaderString(z->downloadAddressOffset(), address);
        QCOMPARE(address, std::string("https://chunks.invalid/solent.zt3"));
        const uint32_t record = z->extendedWord(7);
        z->Destroy();

        const uint32_t four = 4;
        std::memcpy(bytes.data() + record, &four, 4);
        z = openBytes("short record.ztl");
        QVERIFY(z);
        QCOMPARE(z->downloadAddressOffset(), 0u);
        z->Destroy();
    }

    // The tool end to end: a 130 x 70 image (padded to 3 x 2 tiles by
    // repeating its edges), a linear georeference, Latin-1 texts.
    void commandLine()
    {
        QTemporaryDir dir;
        QImage image(130, 70, QImage::Format_RGB32);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 130; ++x)
                image.setPixel(x, y, (x / 10 + y / 7) % 3 == 0 ? 0xFF2040A0 : (x + y) % 2 ? 0xFFE0D0A0 : 0xFF101010);
        QVERIFY(image.save(dir.filePath("in.png")));
        QFile points(dir.filePath("in.points"));
        QVERIFY(points.open(QIODevice::WriteOnly));
        for (int x = 0; x <= 192; x += 32)
            for (int y = 0; y <= 128; y += 32)
                points.write(QString("%1 %2 %3 %4\n").arg(x).arg(y).arg(50 - y * 0.001).arg(-1 + x * 0.0015).toUtf8());
        points.close();

        QProcess p;
        p.start(maker(), {"--image", dir.filePath("in.png"), "--points", dir.filePath("in.points"), "--out",
                          dir.filePath("out.ztl"), "--title", "Baie de l'Éclair", "--stats"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains("tiles"));

        CZentile *chart = nullptr;
        CZentile::Create(OV_HWND(), dir.filePath("out.ztl").toStdString(), [&](CZentile *c, bool ok) {
            QVERIFY(ok);
            chart = c;
        });
        QVERIFY(chart);
        QCOMPARE(chart->imageWidth(), 192);
        QCOMPARE(chart->imageHeight(), 128);
        QCOMPARE(chart->GetTitle(), std::string("Baie de l'Éclair"));
        double lat, lon;
        chart->xy_to_latlong(100, 60, lat, lon);
        QVERIFY(std::abs(lat - 49.94) < 1e-9 && std::abs(lon - -0.85) < 1e-9);
        QImage decoded(192, 128, QImage::Format_RGB32);
        CZentile::ThreadDataForRead data;
        QCOMPARE(chart->ReadRectRGB(0, 0, 192, 128, 192, 0, reinterpret_cast<unsigned int *>(decoded.bits()), &data), 0);
        // The source colours through the palette adjustment; the padding
        // repeats the last column and row.
        int wrong = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 192; ++x)
                wrong += (decoded.pixel(x, y) & 0xFFFFFF) !=
                         (AdjustMapRGB(image.pixel(std::min(x, 129), std::min(y, 69)) & 0xFFFFFF) & 0xFFFFFF);
        QCOMPARE(wrong, 0);
        chart->Destroy();

        // More than 128 colours, and a text without a Latin-1 form, are refused.
        QImage many(200, 1, QImage::Format_RGB32);
        for (int x = 0; x < 200; ++x)
            many.setPixel(x, 0, qRgb(x, 0, 0));
        many.save(dir.filePath("many.png"));
        p.start(maker(), {"--image", dir.filePath("many.png"), "--points", dir.filePath("in.points"), "--out",
                          dir.filePath("many.ztl")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("more than 128 colours"));
        p.start(maker(), {"--image", dir.filePath("in.png"), "--points", dir.filePath("in.points"), "--out",
                          dir.filePath("euro.ztl"), "--title", "5 €"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(!QFile::exists(dir.filePath("euro.ztl")));
    }
};

QTEST_GUILESS_MAIN(tst_ChartMaker)
#include "tst_ChartMaker.moc"
