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

// Looks for the ov-chartmaker tool in the same folder as the binary that ovtest::programBinary
// names, so the tests run the tool built beside them.
QString maker()
{
    return QFileInfo(ovtest::programBinary()).dir().filePath("ov-chartmaker");
}

// Builds one 64 x 64 tile of 4096 palette indices in runs of runLength pixels. Each run starts
// with a colour drawn as rng() % colours and later pixels copy the one before, so indices stay in
// 0..colours-1. For example, runLength 3 draws at 0, 3 and 6 and copies at 1, 2, 4 and 5. A fixed
// seed makes each data row give the same tile on every run.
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
    // Writes the shared fixtures into m_dir once: a three-colour source image, the unaltered
    // control points, a 200-colour image and an outline whose second line has latitude 95.
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // Pixels in the 10 x 7 blocks where (x/10 + y/7) % 3 is 0 are blue, and the rest alternate
        // between two colours by the parity of x + y. The image therefore holds exactly three
        // colours, well under the tool's 128-colour limit.
        QImage image(130, 70, QImage::Format_RGB32);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 130; ++x)
                image.setPixel(x, y, (x / 10 + y / 7) % 3 == 0 ? 0xFF2040A0 : (x + y) % 2 ? 0xFFE0D0A0 : 0xFF101010);
        QVERIFY(image.save(m_dir.filePath("in.png")));
        // Replace index 0 matches no line, because line numbers start at 1, so this writes the
        // plain 35-point grid.
        QVERIFY(writeFile(m_dir.filePath("in.points"), gridPoints(0, {})));
        // Each pixel gets its own red value 0..199, which gives 200 distinct colours for the "more
        // than 128 colours" row.
        QImage many(200, 1, QImage::Format_RGB32);
        for (int x = 0; x < 200; ++x)
            many.setPixel(x, 0, qRgb(x, 0, 0));
        QVERIFY(many.save(m_dir.filePath("many.png")));
        QVERIFY(writeFile(m_dir.filePath("bad.outline"), "50 -1\n95 -0.9\n49.9 -0.9\n"));
    }

    // Every form, forced or chosen, decodes back to the tile in image order.
    void tileForms_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("colours");
        QTest::addColumn<int>("runLength");
        QTest::addColumn<int>("stored");
        // The enum values become plain ints so they can go into int columns; tileForms turns them
        // back with TileEncoding(mode).
        const int S = int(TileEncoding::Smallest), F = int(TileEncoding::Fill), H = int(TileEncoding::Huffman),
                  R = int(TileEncoding::RunLength), P = int(TileEncoding::Packed);
        QTest::newRow("uniform: fill") << S << 1 << 1 << F;
        QTest::newRow("forced fill of one colour") << F << 1 << 1 << F;
        // Five colours cannot be one fill, so the encoder is expected to store this forced request
        // as run-length.
        QTest::newRow("forced fill of many falls back") << F << 5 << 64 << R;
        QTest::newRow("long runs: run-length") << S << 6 << 200 << R;
        QTest::newRow("two colours, short runs: packed") << S << 2 << 1 << P;
        QTest::newRow("many colours, single pixels: Huffman") << S << 40 << 1 << H;
        QTest::newRow("forced Huffman") << H << 3 << 50 << H;
        QTest::newRow("forced run-length, 7-bit codes") << R << 100 << 2 << R;
        QTest::newRow("forced packed, 5 colours") << P << 5 << 3 << P;
    }
    // Encodes a tile in the requested form, checks which form was actually stored, then decodes it
    // with the reader's own unpacker.
    void tileForms()
    {
        QFETCH(int, mode);
        QFETCH(int, colours);
        QFETCH(int, runLength);
        QFETCH(int, stored);
        // The seed depends on colours and runLength, so each row gets its own repeatable tile.
        const auto pixels = tileOf(colours, runLength, unsigned(colours * 7 + runLength));
        const auto tile = encodeTile(pixels.data(), TileEncoding(mode));
        QCOMPARE(int(encodingOf(tile)), stored);
        unsigned char out[4096];
        // Decodes into out with 64 as the last argument, and the rows are checked at that 64-byte
        // spacing.
        CZentile::UnpackBlock(tile.data(), tile.size(), out, 64);
        // Row t of the decoded block must equal source row bitrev[t], so the check passes only
        // when the encoder and the reader agree on this row order.
        for (int t = 0; t < 64; ++t)
            QVERIFY(std::memcmp(out + t * 64, pixels.data() + CZentile::bitrev[t] * 64, 64) == 0);
    }

    // Points taken from a known cubic come back as that cubic.
    void cubicFitIsExact()
    {
        // Ten coefficients, the same number that tooFew requires as the minimum count of control
        // points.
        const Cubic truth = {-4000, 3, 100, 0.5, -0.2, 0.002, 1e-3, -2e-4, 3e-5, 1e-5};
        std::vector<double> a, b, v;
        // Takes a 9 x 9 grid of 81 samples, with a from 50.6 to 50.92 and b from -1.7 to -0.9,
        // which is far more than ten unknowns need.
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                a.push_back(50.6 + 0.04 * i);
                b.push_back(-1.7 + 0.1 * j);
                v.push_back(evalCubic(truth, a.back(), b.back()));
            }
        Cubic fit;
        QVERIFY(fitCubic(a, b, v, fit));
        // The probes lie inside the sampled range but mostly off the sample grid, so the check
        // covers the fitted surface and not just the fitted points.
        for (double x : {50.61, 50.77, 50.9})
            for (double y : {-1.65, -1.3, -0.95})
                QVERIFY(std::abs(evalCubic(fit, x, y) - evalCubic(truth, x, y)) < 1e-6);
        // Three points cannot fix ten coefficients, so fitCubic must report failure.
        QVERIFY(!fitCubic({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, fit));
    }

    // The extended block's records as the reader finds them: map type,
    // associated data name, datum shift, download address (a record shorter
    // than 8 bytes names none).
    void extendedRecords()
    {
        // A single tile whose 4096 pixels are all index 3 is enough to test the header records.
        ZtlChart chart;
        chart.widthTiles = chart.heightTiles = 1;
        chart.pixels.assign(4096, 3);
        // These four georeference words give the mapping lat = -y, lon = x before any shift, as
        // the expected values below show.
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
        // Writes the encoded bytes under the given name and opens them with the chart reader. It
        // returns null if opening failed. z is read right after Create returns, so the test counts
        // on the callback having run by then.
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
        // Pixel (10, 20) maps to lat -20 and lon 10, and then the datum shift adds 0.25 and -0.5.
        z->xy_to_latlong(10, 20, lat, lon);
        QCOMPARE(lat, -20 + 0.25);
        QCOMPARE(lon, 10 - 0.5);
        std::string address;
        z->GetHeaderString(z->downloadAddressOffset(), address);
        QCOMPARE(address, std::string("https://chunks.invalid/solent.zt3"));
        // Word 7 of the extended block is used as the byte offset of the download-address record
        // in the file.
        const uint32_t record = z->extendedWord(7);
        // The first chart is released before the same bytes are changed and opened again.
        z->Destroy();

        // Overwriting the record's first four bytes with 4 makes it a record shorter than 8 bytes,
        // which the reader must treat as naming no address.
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
        QProcess p;
        p.start(maker(), {"--image", m_dir.filePath("in.png"), "--points", m_dir.filePath("in.points"), "--out",
                          m_dir.filePath("out.ztl"), "--title", "Baie de l'Éclair", "--stats"});
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        QCOMPARE(p.exitCode(), 0);
        // --stats prints to standard output, and its report is expected to mention tiles.
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains("tiles"));

        CZentile *chart = nullptr;
        CZentile::Create(OV_HWND(), m_dir.filePath("out.ztl").toStdString(), [&](CZentile *c, bool ok) {
            QVERIFY(ok);
            chart = c;
        });
        QVERIFY(chart);
        // Padding rounds 130 x 70 up to whole 64-pixel tiles: 3 x 64 = 192 wide and 2 x 64 = 128
        // high.
        QCOMPARE(chart->imageWidth(), 192);
        QCOMPARE(chart->imageHeight(), 128);
        QCOMPARE(chart->GetTitle(), std::string("Baie de l'Éclair"));
        double lat, lon;
        chart->xy_to_latlong(100, 60, lat, lon);
        // From the grid points, lat = 50 - 0.001 y and lon = -1 + 0.0015 x, so pixel (100, 60)
        // gives 49.94 and -0.85.
        QVERIFY(std::abs(lat - 49.94) < 1e-9 && std::abs(lon - -0.85) < 1e-9);
        QImage decoded(192, 128, QImage::Format_RGB32);
        CZentile::ThreadDataForRead data;
        // Reads the whole padded chart at a stride of 192 pixels. The return value 0 is treated as
        // success.
        QCOMPARE(chart->ReadRectRGB(0, 0, 192, 128, 192, 0, reinterpret_cast<unsigned int *>(decoded.bits()), &data), 0);
        // The source colours through the palette adjustment; the padding
        // repeats the last column and row.
        const QImage image(m_dir.filePath("in.png"));
        // Counts mismatched pixels instead of stopping at the first, so a failure reports how many
        // differ. Clamping x to 129 and y to 69 gives the repeated last column and row that the
        // padding should hold.
        int wrong = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 192; ++x)
                wrong += (decoded.pixel(x, y) & 0xFFFFFF) !=
                         (AdjustMapRGB(image.pixel(std::min(x, 129), std::min(y, 69)) & 0xFFFFFF) & 0xFFFFFF);
        QCOMPARE(wrong, 0);
        chart->Destroy();
    }

    // Mistakes in the options or the files: exit 1 with the option, the file
    // (and line) and the reason, and no chart. Options are checked before
    // any file, files before the fit. "@" stands for the test's folder;
    // `points` replaces the control points when set ("" keeps the good ones).
    void badInvocations_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("points");
        QTest::addColumn<QString>("message");
        const QStringList good{"--image", "@/in.png", "--points", "@/bad.points", "--out", "@/bad.ztl"};
        // Takes option/value pairs. It overwrites the value of an option already in good, or else
        // appends the pair. A trailing element with no partner is ignored.
        auto with = [&](const QStringList &replace) {
            QStringList args = good;
            for (qsizetype i = 0; i + 1 < replace.size(); i += 2) {
                const qsizetype at = args.indexOf(replace[i]);
                if (at >= 0)
                    args[at + 1] = replace[i + 1];
                else
                    args << replace[i] << replace[i + 1];
            }
            return args;
        };
        // Line 18 holds x 96, y 64: 49.936 -0.856.
        const QByteArray fiveDegrees = gridPoints(18, "96 64 54.936 -0.856");
        // The first four entries keep --image and --points and drop --out with its value.
        QTest::newRow("no --out") << good.mid(0, 4) << QByteArray() << "--out is required";
        QTest::newRow("image missing") << with({"--image", "@/none.png"}) << QByteArray()
                                       << "--image @/none.png: cannot read it: File not found";
        QTest::newRow("image not an image") << with({"--image", "@/in.points"}) << QByteArray()
                                            << "--image @/in.points: cannot read it: Unsupported image format";
        // many.png has 200 distinct colours, so the tool must refuse it.
        QTest::newRow("more than 128 colours") << with({"--image", "@/many.png"}) << QByteArray()
                                               << "--image @/many.png: the image has more than 128 colours";
        QTest::newRow("points missing") << with({"--points", "@/none.points"}) << QByteArray()
                                        << "--points @/none.points: cannot read it: No such file or directory";
        QTest::newRow("a point of three numbers") << good << gridPoints(3, "0 64 49.936")
                                                  << "--points @/bad.points, line 3: \"0 64 49.936\" is not 4 numbers";
        QTest::newRow("a point with a word after it") << good << gridPoints(3, "0 64 49.936 -1 north")
                                                      << "line 3: \"0 64 49.936 -1 north\" is not 4 numbers";
        QTest::newRow("latitude 200") << good << gridPoints(7, "32 32 200 -0.952")
                                      << "--points @/bad.points, line 7: latitude 200 is outside -90..90";
        QTest::newRow("latitude -90.5") << good << gridPoints(1, "0 0 -90.5 -1")
                                        << "line 1: latitude -90.5 is outside -90..90";
        QTest::newRow("longitude 181 among western ones") << good << gridPoints(2, "0 32 49.968 181")
                                                          << "line 2: longitude 181 is outside -180..180";
        QTest::newRow("longitude -180.5") << good << gridPoints(2, "0 32 49.968 -180.5")
                                          << "line 2: longitude -180.5 is outside -180..180";
        // The expected text ends at "by " and badInvocations only checks that stderr contains it,
        // so the exact miss distance is left unchecked.
        QTest::newRow("a 5 degree typo") << good << fiveDegrees
                                         << "--points @/bad.points, line 18 (96 64 54.936 -0.856): the fit misses "
                                            "this point by ";
        QTest::newRow("a 5 degree typo, tighter limit given") << with({"--max-residual", "0.5"}) << fiveDegrees
                                                              << "more than --max-residual 0.5";
        // Three points are below the required ten, so this is reported before any fit is tried.
        QTest::newRow("too few points") << good << QByteArray("0 0 50 -1\n64 0 50 -0.904\n0 64 49.936 -1\n")
                                        << "a cubic fit needs at least 10 control points, the file has 3";
        // The twelve points pass the count check, so it is the fit itself that must fail.
        QTest::newRow("points on one line") << good << lineOfPoints()
                                            << "the control points do not determine a cubic georeference";
        QTest::newRow("outline latitude 95") << with({"--outline", "@/bad.outline"}) << QByteArray()
                                             << "--outline @/bad.outline, line 2: latitude 95 is outside -90..90";
        QTest::newRow("outline missing") << with({"--outline", "@/none.outline"}) << QByteArray()
                                         << "--outline @/none.outline: cannot read it";
        QTest::newRow("unwritable --out") << with({"--out", "@/no/folder/out.ztl"}) << QByteArray()
                                          << "--out @/no/folder/out.ztl: cannot write it";
        QTest::newRow("unwritable --zt3") << with({"--zt3", "@/no/folder/out.zt3"}) << QByteArray()
                                          << "--zt3 @/no/folder/out.zt3: cannot write it";
        // Option mistakes come first, even before a missing image or points
        // that cannot be fitted.
        QTest::newRow("text without Latin-1") << with({"--title", "5 €", "--image", "@/none.png"}) << QByteArray()
                                              << "--title: \"5 €\" has a character without a Latin-1 form";
        // lineOfPoints could not be fitted, so getting the --flags message proves options are
        // checked before the fit.
        QTest::newRow("bad --flags") << with({"--flags", "0x1g"}) << lineOfPoints()
                                     << "--flags: \"0x1g\" is not a number";
        QTest::newRow("bad --version-word") << with({"--version-word", "-1"}) << lineOfPoints()
                                            << "--version-word: \"-1\" is not a number";
        // The points file is missing too, yet the option error must come first.
        QTest::newRow("bad --encoding") << with({"--encoding", "jpeg", "--points", "@/none.points"}) << QByteArray()
                                        << "--encoding: unknown form \"jpeg\"";
        QTest::newRow("bad --shift") << with({"--shift", "0.1;0.2"}) << lineOfPoints()
                                     << "--shift: \"0.1;0.2\" is not dlat,dlon in degrees";
        QTest::newRow("bad --max-residual") << with({"--max-residual", "0"}) << lineOfPoints()
                                            << "--max-residual: \"0\" is not a positive number of pixels";
        QTest::newRow("bad --zt3-absent") << with({"--zt3", "@/out.zt3", "--zt3-absent", "3,x"}) << lineOfPoints()
                                          << "--zt3-absent: \"3,x\" is not a list of chunk numbers";
        QTest::newRow("bad --zt3-bad-checksum") << with({"--zt3", "@/out.zt3", "--zt3-bad-checksum", "two"})
                                                << lineOfPoints() << "--zt3-bad-checksum: \"two\" is not a chunk number";
    }
    // Runs one bad invocation in a fresh folder with copies of the fixtures. It expects exit 1,
    // the expected message after the tool's name prefix, and no chart file left behind.
    void badInvocations()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, points);
        QFETCH(QString, message);
        QTemporaryDir dir;
        for (const char *name : {"in.png", "in.points", "many.png", "bad.outline"})
            QVERIFY(QFile::copy(m_dir.filePath(name), dir.filePath(name)));
        // An empty points column means the good grid is written as bad.points.
        QVERIFY(writeFile(dir.filePath("bad.points"), points.isEmpty() ? gridPoints(0, {}) : points));
        // Every "@" in the arguments and the message becomes the fresh folder, so paths in the
        // expected text match the ones the tool prints.
        args.replaceInStrings("@", dir.path());
        message.replace("@", dir.path());

        QProcess p;
        p.start(maker(), args);
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains("ov-chartmaker: ") && err.contains(message), qPrintable(err));
        // Neither a .ztl nor a .zt3 may exist afterwards. The rows with an unwritable path aim at
        // a missing subfolder, so nothing lands here either.
        QCOMPARE(QDir(dir.path()).entryList({"*.ztl", "*.zt3"}, QDir::Files), QStringList());
    }

    // Accepted on purpose: a typo written anyway with --force (with a
    // warning), and a chart that continues east past the 180th meridian.
    void acceptedInvocations_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("points");
        QTest::addColumn<QString>("warning");
        // The warning names in.points because acceptedInvocations writes the points under that
        // name.
        QTest::newRow("5 degree typo, --force") << QStringList{"--force"} << gridPoints(18, "96 64 54.936 -0.856")
                                                << "warning: --points @/in.points, line 18";
        // Longitude is 179.9 + 0.0015 x, so at x 192 it reaches 180.188, past the meridian.
        // Latitude is -16.5 - 0.001 y.
        QByteArray east;
        for (int x = 0; x <= 192; x += 32)
            for (int y = 0; y <= 128; y += 32)
                east += QString("%1 %2 %3 %4\n").arg(x).arg(y).arg(-16.5 - y * 0.001).arg(179.9 + x * 0.0015).toUtf8();
        // An empty warning means stderr must not contain the word "warning" at all.
        QTest::newRow("longitudes past 180") << QStringList{} << east << QString();
    }
    // Runs the tool with the extra arguments, checks for exit 0 and the expected warning or none,
    // then checks that the reader opens the result.
    void acceptedInvocations()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, points);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        QVERIFY(QFile::copy(m_dir.filePath("in.png"), dir.filePath("in.png")));
        QVERIFY(writeFile(dir.filePath("in.points"), points));
        QProcess p;
        p.start(maker(), QStringList{"--image", dir.filePath("in.png"), "--points", dir.filePath("in.points"), "--out",
                                     dir.filePath("out.ztl")} + args);
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 0);
        // warning.replace changes the fetched string in place before the search.
        QVERIFY2(warning.isEmpty() ? !err.contains("warning") : err.contains(warning.replace("@", dir.path())),
                 qPrintable(err));
        CZentile *chart = nullptr;
        CZentile::Create(OV_HWND(), dir.filePath("out.ztl").toStdString(), [&](CZentile *c, bool ok) {
            chart = ok ? c : nullptr;
        });
        QVERIFY(chart);
        chart->Destroy();
    }

private:
    // Holds the fixtures made in initTestCase for the life of the test object. Each bad-invocation
    // row copies from it.
    QTemporaryDir m_dir;

    // The good control points: a 7 x 5 grid of a linear georeference, one a
    // line from x 0, y 0 (line 1); line `replace` (from 1) replaced by `text`.
    static QByteArray gridPoints(int replace, const QByteArray &text)
    {
        QByteArray out;
        int line = 0;
        for (int x = 0; x <= 192; x += 32)
            for (int y = 0; y <= 128; y += 32)
                out += ++line == replace ? text + "\n"
                                         : QString("%1 %2 %3 %4\n").arg(x).arg(y).arg(50 - y * 0.001).arg(-1 + x * 0.0015).toUtf8();
        return out;
    }
    // Twelve points on one line: no cubic fits them.
    static QByteArray lineOfPoints()
    {
        // Both pixel coordinates and both angles grow linearly with i, so the twelve points lie on
        // one line and leave the cubic undetermined.
        QByteArray out;
        for (int i = 0; i < 12; ++i)
            out += QString("%1 %1 %2 %3\n").arg(i * 10).arg(50 - i * 0.01).arg(-1 + i * 0.01).toUtf8();
        return out;
    }
    // Returns true only when the file opens and every byte is written.
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
};

// Runs the tests without a GUI application object. The .moc include supplies the meta-object code
// for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(tst_ChartMaker)
#include "tst_ChartMaker.moc"
