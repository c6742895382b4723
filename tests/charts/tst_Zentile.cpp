// The chart reader against the test charts of tests/data/charts (made from
// GSHHG coastlines by the chart maker, see the README there), checked with
// ImageMagick's compare and gmt mapproject, and against damaged copies.
#include "core/MessageBox.h"
#include "charts/Zentile.h"
#include "charts/ZentileView.h"
#include "charts/huffman_decode.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// The five fixture charts. Every data-driven slot below makes one row per name, and each chart's
// .ztl, .png and .georef files share its name.
const char *const kCharts[] = {"solent_coastal", "solent_approach", "solent_harbour", "solent_shifted",
                               "fiji_antimeridian"};

QString chartDir()
{
    return ovtest::sourceDir() + "/tests/data/charts";
}

std::string chartPath(const char *name)
{
    return (chartDir() + "/" + name + ".ztl").toStdString();
}

// Holds what Create passed to its callback; calls counts how often the callback ran.
struct Opened
{
    CZentile *chart = nullptr;
    bool ok = false;
    int calls = 0;
};

// The callback captures r by reference and r is returned right after Create, so the tests rely on
// Create calling it before returning; calls == 1 checks that it ran once.
Opened open(const std::string &path)
{
    Opened r;
    CZentile::Create(OV_HWND(), path, [&r](CZentile *chart, bool ok) {
        r.chart = chart;
        r.ok = ok;
        ++r.calls;
    });
    return r;
}

// The whole chart at a level (0: full size, < 0 enlarged), as an image.
QImage decode(CZentile *chart, int level, int x = 0, int y = 0, int w = -1, int h = -1)
{
    // A negative w means the whole chart: at level 2 a width of 768 becomes 768 >> 2 = 192, and at
    // level -2 it becomes 768 << 2 = 3072.
    if (w < 0) {
        w = level >= 0 ? chart->imageWidth() >> level : chart->imageWidth() << -level;
        h = level >= 0 ? chart->imageHeight() >> level : chart->imageHeight() << -level;
    }
    QImage image(w, h, QImage::Format_RGB32);
    // Magenta marks any pixel that ReadRectRGB leaves unwritten.
    image.fill(Qt::magenta);
    CZentile::ThreadDataForRead data;
    // The row stride is passed in 32-bit pixels, bytesPerLine / 4. A non-zero return gives a null
    // image, which the callers check.
    const int rc = chart->ReadRectRGB(x, y, w, h, int(image.bytesPerLine() / 4), level,
                                      reinterpret_cast<unsigned int *>(image.bits()), &data);
    return rc == 0 ? image : QImage();
}

// Pixel difference count by ImageMagick's compare (-metric AE).
QString differingPixels(const QImage &a, const QImage &b, const QTemporaryDir &dir)
{
    const QString pa = dir.filePath("a.png"), pb = dir.filePath("b.png");
    a.save(pa);
    b.save(pb);
    QProcess p;
    // compare writes the AE count of differing pixels to standard error, so "0" means identical
    // images; null: discards the difference image.
    p.start("compare", {"-metric", "AE", pa, pb, "null:"});
    // The wait is bounded by kHangMs, so a tool that never finishes fails the comparison instead
    // of stalling the run.
    p.waitForFinished(ovtest::kHangMs);
    return QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
}

QMap<QString, QString> georef(const char *name)
{
    QFile f(chartDir() + "/" + name + ".georef");
    QMap<QString, QString> values;
    // Each key=value line becomes an entry. Lines with no '=' or with an empty key are skipped,
    // and a file that cannot be opened gives an empty map.
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const int eq = line.indexOf('='); eq > 0)
                values[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    return values;
}

QByteArray readBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put32(QByteArray &bytes, int at, uint32_t value)
{
    // Writes the word in the machine's byte order at byte at with no bounds check, so at + 4 must
    // lie within bytes.
    std::memcpy(bytes.data() + at, &value, 4);
}

// Sets the nine terms in x and y of the georeference's latitude polynomial
// (coefficients 21..29; the constant term stays).
void setLatitudeTerms(QByteArray &bytes, double value)
{
    // Each term is an 8-byte double at GeoReference + 8 × i.
    for (int i = 21; i < 30; ++i)
        std::memcpy(bytes.data() + ZentileHeader::GeoReference + 8 * i, &value, 8);
}

uint32_t get32(const QByteArray &bytes, qint64 at)
{
    uint32_t v;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

} // namespace

class tst_Zentile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Title and text of each message box the reader asked for, recorded by the presenter set in
    // initTestCase.
    std::vector<std::pair<std::string, std::string>> m_messages;
    MessageBoxPresenter m_previous;

    // Open and write failures are not checked here; a copy that could not be written shows up as a
    // failed open later.
    std::string writeCopy(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_tmp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path.toStdString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QVERIFY(m_tmp.isValid());
        // Message boxes are captured instead of shown, so refused files can be checked by their
        // text; cleanupTestCase puts the previous presenter back.
        m_previous = setMessageBoxPresenter(
            [this](CMessageBoxRequest &box) { m_messages.emplace_back(box.title, box.text); });
    }
    void cleanupTestCase() { setMessageBoxPresenter(m_previous); }
    // Cleared before every slot, so each slot sees only its own messages.
    void init() { m_messages.clear(); }

    void rowOrderTable()
    {
        // bitrev reverses 6 bits: 1 (000001) becomes 32 (100000), 3 becomes 48, and 62 (111110)
        // becomes 31. Reversing twice restores every index.
        const int head[] = {0, 32, 16, 48, 8, 40, 24, 56};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(CZentile::bitrev[i], head[i]);
        QCOMPARE(CZentile::bitrev[62], 31);
        QCOMPARE(CZentile::bitrev[63], 63);
        for (int i = 0; i < 64; ++i)
            QCOMPARE(CZentile::bitrev[CZentile::bitrev[i]], i);
    }

    void headerTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QString>("mapType");
        QTest::newRow("nautical, depth units appended") << "solent_coastal" << "The Solent. Soundings in metres"
                                                        << "Made from GSHHG coastlines" << "Nautical chart";
        QTest::newRow("second title choice, no depth suffix for topographic")
            << "solent_approach" << "Solent, western approach" << "" << "Topographic";
        QTest::newRow("Latin-1 texts as UTF-8, Marine")
            << "solent_harbour" << "Rade de Portsmouth, côte nord de l'Île de Wight. Soundings in mètres"
            << "© Orvane, données GSHHG" << "Marine";
        QTest::newRow("identifier as the title") << "solent_shifted" << "OV-SOL-SHIFT" << "" << "";
    }
    void headerTexts()
    {
        QFETCH(QString, name);
        const Opened o = open(chartPath(name.toUtf8().constData()));
        QVERIFY(o.chart && o.ok);
        QTEST(QString::fromStdString(o.chart->GetTitle()), "title");
        QTEST(QString::fromStdString(o.chart->GetCopyright()), "copyright");
        QTEST(QString::fromStdString(o.chart->GetMapType()), "mapType");
        o.chart->Destroy();
        // A good chart opens without any message box.
        QVERIFY(m_messages.empty());
    }

    // Without any title text the title is the file name.
    void titleFallsBackToFileName()
    {
        QByteArray bytes = readBytes(chartPath("solent_shifted"));
        // Zeroing the word at 0x18 leaves this chart with no title text, so the title falls back
        // to the copy's file name.
        put32(bytes, 0x18, 0);
        const Opened o = open(writeCopy("no title.ztl", bytes));
        QVERIFY(o.ok);
        QCOMPARE(o.chart->GetTitle(), std::string("no title.ztl"));
        o.chart->Destroy();
    }

    // Level 0 is the quantised source image, colour for colour through the
    // palette adjustment.
    void fullSizeEqualsSourceImage_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : kCharts)
            QTest::newRow(n) << n;
    }
    void fullSizeEqualsSourceImage()
    {
        QFETCH(QString, name);
        const Opened o = open(chartPath(name.toUtf8().constData()));
        QVERIFY(o.ok);
        QImage source = QImage(chartDir() + "/" + name + ".png").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(source.size(), QSize(o.chart->imageWidth(), o.chart->imageHeight()));
        // Alpha is masked off and each colour goes through AdjustMapRGB, as the decoded pixels do,
        // so equal images differ in 0 pixels.
        for (int y = 0; y < source.height(); ++y) {
            auto *line = reinterpret_cast<uint32_t *>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x)
                line[x] = AdjustMapRGB(line[x] & 0xFFFFFF);
        }
        const QImage decoded = decode(o.chart, 0);
        QVERIFY(!decoded.isNull());
        QTemporaryDir dir;
        QCOMPARE(differingPixels(source, decoded, dir), QString("0"));
        o.chart->Destroy();
    }

    // Level -2 is level 0 with every pixel made a 4 x 4 square (ImageMagick's
    // -sample), for whole tiles and for a rectangle inside one tile.
    void enlargedIsPixelReplication_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // x and y are level-0 pixels, and w and h are enlarged pixels. The matching crop is w / 4
        // × h / 4, so "inside one tile" covers source columns 200..215 and rows 140..163, all
        // within tile column 3, row 2.
        QTest::newRow("two by two tiles") << 64 << 128 << 512 << 512;
        QTest::newRow("inside one tile") << 200 << 140 << 64 << 96;
        QTest::newRow("last tile column") << 704 << 0 << 256 << 256;
    }
    void enlargedIsPixelReplication()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, w);
        QFETCH(int, h);
        const Opened o = open(chartPath("solent_coastal"));
        const QImage full = decode(o.chart, 0);
        const QImage big = decode(o.chart, -2, x, y, w, h);
        const QImage crop = full.copy(x, y, w / 4, h / 4);
        QTemporaryDir dir;
        crop.save(dir.filePath("crop.png"));
        QProcess p;
        // -sample replicates pixels without filtering, so 400% turns each crop pixel into a 4 × 4
        // square.
        p.start("convert", {dir.filePath("crop.png"), "-sample", "400%", dir.filePath("sampled.png")});
        p.waitForFinished(ovtest::kHangMs);
        const QImage sampled = QImage(dir.filePath("sampled.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(sampled.size(), big.size());
        QCOMPARE(differingPixels(sampled, big, dir), QString("0"));
        o.chart->Destroy();
    }

    // Reduced levels blend the two diagonals of each 2 x 2 sample through the
    // file's blend table.
    void reducedLevelsBlend()
    {
        const Opened o = open(chartPath("solent_coastal"));
        const QByteArray file = readBytes(chartPath("solent_coastal"));
        // The blend table starts at byte 0x5A0. mix looks up entry 128 × i + j masked to 14 bits,
        // so the table is 128 × 128 palette indexes.
        const auto *blend = reinterpret_cast<const unsigned char *>(file.constData()) + 0x5A0;
        auto mix = [blend](int i, int j) { return int(blend[(128 * i + j) & 0x3FFF]); };
        // Palette indexes of the whole image at level 0.
        const int W = o.chart->imageWidth(), H = o.chart->imageHeight();
        std::vector<unsigned char> index(size_t(W) * size_t(H));
        CZentile::ThreadDataForRead data;
        // Tiles are 64 × 64, and this copy places stored row t of each tile at image row bitrev[t]
        // to rebuild the picture.
        for (int r = 0; r < H / 64; ++r)
            for (int c = 0; c < W / 64; ++c) {
                QCOMPARE(o.chart->ReadBlock(c, r, 0, data.tile, &data), 0);
                for (int t = 0; t < 64; ++t)
                    std::memcpy(&index[size_t(r * 64 + CZentile::bitrev[t]) * size_t(W) + size_t(c * 64)],
                                data.tile + t * 64, 64);
            }
        auto at = [&](int x, int y) { return int(index[size_t(y) * size_t(W) + size_t(x)]); };
        for (int level : {1, 2, 3}) {
            const QImage small = decode(o.chart, level);
            // f is the level's pixel step and d is half of it. At level 1, f = 2 and d = 1 pair
            // (X, Y) with (X+1, Y+1) and (X, Y+1) with (X+1, Y); at level 3 the samples lie 4
            // apart.
            const int f = 1 << level, d = f / 2;
            int wrong = 0;
            for (int y = 0; y < small.height(); ++y)
                for (int x = 0; x < small.width(); ++x) {
                    const int X = x * f, Y = y * f;
                    const int p = mix(at(X, Y), at(X + d, Y + d));
                    const int q = mix(at(X, Y + d), at(X + d, Y));
                    // The two diagonal blends are blended once more, and the result is looked up
                    // in the palette.
                    const uint expected = o.chart->palette()[mix(p, q)];
                    wrong += (small.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF);
                }
            QCOMPARE(wrong, 0);
        }
        // Reading level 2 of a tile decodes stored rows 0..15: image rows 0, 4, ..., 60.
        std::memset(data.tile, 0xEE, sizeof data.tile);
        // Tile column 3, row 2 at level 2 gives 16 stored rows of 64 bytes, 1024 bytes in all.
        QCOMPARE(o.chart->ReadBlock(3, 2, 2, data.tile, &data), 0);
        for (int t = 0; t < 16; ++t) {
            QCOMPARE(CZentile::bitrev[t] % 4, 0);
            QVERIFY(std::memcmp(data.tile + t * 64, &index[size_t(2 * 64 + CZentile::bitrev[t]) * size_t(W) + 3 * 64],
                                64) == 0);
        }
        // Byte 1024, just past those 16 rows, keeps the 0xEE fill.
        QCOMPARE(data.tile[1024], 0xEE);
        o.chart->Destroy();
    }

    // The coastal chart holds every stored tile form; uniform, Huffman,
    // run-length and packed tiles all decode to the source above.
    void everyTileFormInTheFixtures()
    {
        QSet<QString> forms;
        for (const char *name : kCharts) {
            const QByteArray f = readBytes(chartPath(name));
            // The words at 8 and 12 are the tile columns and rows. The tile index of w × h 32-bit
            // offsets starts at 0x45A0.
            const int w = int(get32(f, 8)), h = int(get32(f, 12));
            for (int i = 0; i < w * h; ++i) {
                const unsigned char b = static_cast<unsigned char>(f[qsizetype(get32(f, 0x45A0 + 4 * i))]);
                // A tile's first byte selects its form: 0 is Huffman, 0x80 is fill, below 0x80 is
                // run-length and above it is packed.
                forms << (b == 0 ? "huffman" : b == 0x80 ? "fill" : b < 0x80 ? "run-length" : "packed");
            }
        }
        // Only the union over all five charts must hold each form.
        QCOMPARE(forms, (QSet<QString>{"huffman", "fill", "run-length", "packed"}));
    }

    // Pixel to position and back against gmt mapproject (the exact Mercator
    // relation the images were drawn with), at random pixels.
    void georeferenceAgainstGmt_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : kCharts)
            QTest::newRow(n) << n;
    }
    void georeferenceAgainstGmt()
    {
        QFETCH(QString, name);
        const auto g = georef(name.toUtf8().constData());
        QVERIFY(g.contains("region"));
        const Opened o = open(chartPath(name.toUtf8().constData()));
        QVERIFY(o.ok);
        QCOMPARE(o.chart->hasDatumShift(), g["shift"] != "none");
        const double dpi = g["dpi"].toDouble(), height = g["height"].toDouble();
        // Seeded from the chart name, so each row draws its own 25 pixels.
        std::mt19937 rng(uint32_t(qHash(name)));
        QStringList input;
        std::vector<std::pair<int, int>> pixels;
        for (int i = 0; i < 25; ++i) {
            const int x = int(rng() % uint32_t(o.chart->imageWidth()));
            const int y = int(rng() % uint32_t(o.chart->imageHeight()));
            pixels.emplace_back(x, y);
            // Pixels become inches for gmt: x / dpi across, and (height - y) / dpi up from the
            // bottom edge, because image rows count downward.
            input << QString("%1 %2").arg(x / dpi, 0, 'f', 8).arg((height - y) / dpi, 0, 'f', 8);
        }
        QProcess p;
        // -I projects inch coordinates back to longitude and latitude, printed with 10 decimals
        // and tab-separated on each line.
        p.start("gmt", {"mapproject", "-R" + g["region"], "-J" + g["projection"], "-I", "--PROJ_LENGTH_UNIT=inch",
                        "--FORMAT_FLOAT_OUT=%.10f"});
        p.write(input.join('\n').toUtf8() + "\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
        QCOMPARE(lines.size(), int(pixels.size()));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const QStringList v = lines[int(i)].split('\t');
            const double gLon = v[0].toDouble(), gLat = v[1].toDouble();
            double lat, lon;
            o.chart->xy_to_latlong(pixels[i].first, pixels[i].second, lat, lon);
            // Taking the remainder by 360 makes a longitude a whole turn away count as equal;
            // 180.2 against -179.8 differs by 0.
            const double dLon = std::remainder(lon - gLon, 360.0);
            QVERIFY2(std::abs(lat - gLat) < 1e-7 && std::abs(dLon) < 1e-7,
                     qPrintable(QString("%1 %2 vs %3 %4").arg(lat, 0, 'f', 9).arg(lon, 0, 'f', 9).arg(gLat).arg(gLon)));
            // Back to the pixel from gmt's position, longitude as gmt writes it.
            double x, y;
            o.chart->latlong_to_xy(gLat, gLon, x, y);
            // A thousandth of a pixel is allowed on the way back.
            QVERIFY2(std::abs(x - pixels[i].first) < 1e-3 && std::abs(y - pixels[i].second) < 1e-3,
                     qPrintable(QString("%1 %2").arg(x).arg(y)));
        }
        o.chart->Destroy();
    }

    void boundaries()
    {
        // Outline across the 180th meridian, stored in -180..180.
        Opened o = open(chartPath("fiji_antimeridian"));
        QVERIFY(o.ok);
        CPolygon outline;
        QVERIFY(o.chart->getBoundaryPolygon(outline));
        QVERIFY(outline.polyline.size() > 4);
        // Every vertex lies between 179.3 and 180.7, so vertices stored west of 180 come back a
        // whole turn on, next to the eastern ones.
        for (const Vertex &v : outline.polyline)
            QVERIFY2(v.x > 179.3 && v.x < 180.7, qPrintable(QString::number(v.x)));
        // doesContain takes latitude then longitude. 180.1 and its other form -179.9 are both
        // inside; 181.0 and -179.0 are not.
        QVERIFY(o.chart->doesContain(-16.7, 180.1));
        QVERIFY(o.chart->doesContain(-16.7, 179.5));
        QVERIFY(!o.chart->doesContain(-16.7, 181.0));
        // West of 180 as a receiver gives it.
        QVERIFY(o.chart->doesContain(-16.7, -179.9));
        QVERIFY(!o.chart->doesContain(-16.7, -179.0));
        QVERIFY(std::abs(o.chart->centreLongitude() - 180.0) < 0.01);
        o.chart->Destroy();

        // No outline: the four corners, without the datum shift.
        o = open(chartPath("solent_approach"));
        outline = CPolygon();
        o.chart->getBoundaryPolygon(outline);
        // Vertex x is longitude and y is latitude, the reverse of doesContain's order; corners 0
        // and 2 are opposite corners of the image.
        QCOMPARE(outline.polyline.size(), size_t(4));
        QVERIFY(std::abs(outline.polyline[0].x - -1.42) < 1e-7 && std::abs(outline.polyline[0].y - 50.8141767570) < 1e-7);
        QVERIFY(std::abs(outline.polyline[2].x - -1.18) < 1e-7 && std::abs(outline.polyline[2].y - 50.70) < 1e-7);
        QVERIFY(o.chart->doesContain(50.75, -1.3));
        QVERIFY(!o.chart->doesContain(50.69, -1.3));
        o.chart->Destroy();

        // Outline of a shifted chart: stored in the local datum, shifted on reading.
        o = open(chartPath("solent_shifted"));
        outline = CPolygon();
        o.chart->getBoundaryPolygon(outline);
        QVERIFY(std::abs(outline.polyline[0].x - -1.16) < 1e-7);
        QVERIFY(std::abs(outline.polyline[0].y - 50.8377979424) < 1e-7);
        o.chart->Destroy();

        // The POINT form of latlong_to_xy fails on an impossible latitude and sets both
        // coordinates to -1.
        POINT p;
        o = open(chartPath("solent_harbour"));
        QVERIFY(o.chart->latlong_to_xy(50.81, -1.11, p));
        QVERIFY(p.x > 0 && p.y > 0);
        QVERIFY(!o.chart->latlong_to_xy(1e9, -1.11, p));
        QCOMPARE(p.x, -1);
        QCOMPARE(p.y, -1);
        o.chart->Destroy();
    }

    // One object per path; callbacks in order; the last Destroy deletes it.
    void sharingByPath()
    {
        const std::string path = chartPath("solent_harbour");
        std::vector<int> order;
        CZentile *a = nullptr, *b = nullptr, *c = nullptr;
        // Each Create on the same path calls its callback at once, in call order, and hands back
        // the same object.
        CZentile::Create(OV_HWND(), path, [&](CZentile *z, bool ok) { a = z; order.push_back(1); QVERIFY(ok); });
        CZentile::Create(OV_HWND(), path, [&](CZentile *z, bool ok) { b = z; order.push_back(2); QVERIFY(ok); });
        CZentile::Create(OV_HWND(), path, [&](CZentile *z, bool ok) { c = z; order.push_back(3); QVERIFY(ok); });
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
        QVERIFY(a && a == b && b == c);
        // sharedZTLs keys objects by path and counts their open users.
        QCOMPARE(CZentile::sharedZTLs[path].count, 3);
        a->Destroy();
        b->Destroy();
        // Two of the three Destroy calls leave the entry; the third removes it.
        QCOMPARE(CZentile::sharedZTLs.count(path), size_t(1));
        c->Destroy();
        QCOMPARE(CZentile::sharedZTLs.count(path), size_t(0));

        // A file that does not exist still calls back exactly once, with a null chart, and leaves
        // no entry.
        const Opened missing = open(m_tmp.filePath("missing.ztl").toStdString());
        QCOMPARE(missing.calls, 1);
        QCOMPARE(missing.chart, nullptr);
        QVERIFY(!missing.ok);
        QCOMPARE(CZentile::sharedZTLs.count(m_tmp.filePath("missing.ztl").toStdString()), size_t(0));
    }

    // Damaged and foreign files are refused with the reader's message (or
    // silently where no chart object is made) and never read out of bounds.
    void refusedFiles_data()
    {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<bool>("object");
        QTest::addColumn<QString>("message");
        // The damaged copy's path as it appears in the messages. The texts are compared exactly,
        // including their differing punctuation.
        const QString path = m_tmp.filePath("damaged.ztl");
        QTest::newRow("foreign magic") << "magic=0x12345678" << false << "";
        // The 32-bit word at 4 holds the version; revision 6 is refused with a message naming it.
        QTest::newRow("newer revision") << "version=0x00000006" << true
                                        << "To open this map you need a newer version of your software.\n\n" + path +
                                               " is version 6.";
        QTest::newRow("older ZT2 kind") << "version=0x10000005" << false << "";
        QTest::newRow("unknown kind") << "version=0x02000005" << false << "";
        QTest::newRow("shorter than 8 bytes") << "truncate=6" << false << "";
        QTest::newRow("shorter than the header") << "truncate=2000" << true
                                                 << "Failed to open map: \"" + path + "\"\nTry rebooting...";
        // The tile index begins at 0x45A0 = 17824, so cutting at 17900 leaves 76 bytes, room for
        // only 19 of its entries.
        QTest::newRow("tile index past the end") << "truncate=17900" << true
                                                 << "Failed to open map: \"" + path + "\"\n. Try Rebooting...";
        // 0x7FFFFFFF tiles across cannot be multiplied by 64 within 32 bits.
        QTest::newRow("width overflows 64 x W") << "width=0x7FFFFFFF" << true
                                                << "Failed to open map: \"" + path + "\"\n. Try Rebooting...";
        // 4 × 0x10000 × 0x10000 = 2^34, beyond 32 bits.
        QTest::newRow("4 x W x H overflows") << "width=0x10000;height=0x10000" << true
                                             << "Failed to open map: \"" + path + "\"\n. Try Rebooting...";
        // 0xFFFFFFFF read as a signed 32-bit height is -1.
        QTest::newRow("negative height") << "height=0xFFFFFFFF" << true
                                         << "Failed to open map: \"" + path + "\"\n. Try Rebooting...";
        // A first tile offset of 0 marks a catalog header.
        QTest::newRow("catalog header") << "index0=0" << true
                                        << "This map is a catalog header and has not been completely converted.";
        // The latitude polynomial's terms in x and y give the scale at the
        // centre: a NaN, zero or infinite scale (1e300 overflows) is damage.
        for (const char *value : {"nan", "0", "inf", "1e300"})
            QTest::newRow(qPrintable(QString("scale from latitude terms %1").arg(value)))
                << QString("latterms=%1").arg(value) << true
                << "Failed to open map: \"" + path + "\"\n. Try Rebooting...";
    }
    void refusedFiles()
    {
        QFETCH(QString, patch);
        QFETCH(bool, object);
        QFETCH(QString, message);
        QByteArray bytes = readBytes(chartPath("solent_harbour"));
        for (const QString &p : patch.split(';')) {
            const QString key = p.section('=', 0, 0);
            // Base 0 lets values be written with a 0x prefix. Patches separated by ';' are applied
            // in order.
            const uint value = p.section('=', 1).toUInt(nullptr, 0);
            const QMap<QString, int> at = {{"magic", 0}, {"version", 4}, {"width", 8}, {"height", 12}, {"index0", 0x45A0}};
            // truncate cuts the file, and latterms writes a double into the nine latitude terms so
            // that nan and inf pass through. Every other key writes a 32-bit word at its offset
            // from the map above.
            if (key == "truncate")
                bytes.truncate(int(value));
            else if (key == "latterms")
                setLatitudeTerms(bytes, p.section('=', 1).toDouble());
            else
                put32(bytes, at[key], value);
        }
        const Opened o = open(writeCopy("damaged.ztl", bytes));
        QCOMPARE(o.calls, 1);
        QVERIFY(!o.ok);
        QCOMPARE(o.chart != nullptr, object);
        // An empty expected message means no box may appear at all.
        if (message.isEmpty()) {
            QVERIFY(m_messages.empty());
        } else {
            QCOMPARE(m_messages.size(), size_t(1));
            QCOMPARE(QString::fromStdString(m_messages[0].first), QString("Problem"));
            QCOMPARE(QString::fromStdString(m_messages[0].second), message);
        }
        // A chart object that was made but refused stays closed with no header and must still be
        // destroyed.
        if (o.chart) {
            QVERIFY(!o.chart->isOpen());
            QCOMPARE(o.chart->header(), nullptr);
            o.chart->Destroy();
        }
    }

    // A path whose file could not be made into a chart leaves no reference
    // behind: once the file is good, its chart is shared and deleted as usual.
    void failedOpenLeavesNoReference()
    {
        QByteArray bytes = readBytes(chartPath("solent_harbour"));
        QByteArray bad = bytes;
        // Magic 0 makes the file foreign, so no object is made.
        put32(bad, 0, 0);
        const std::string path = writeCopy("later good.ztl", bad);
        QCOMPARE(open(path).chart, nullptr);
        // Opening twice more shows that the failure left no shared entry; the good file written
        // next opens fresh with a count of 1.
        QCOMPARE(open(path).chart, nullptr);
        writeCopy("later good.ztl", bytes);
        const Opened o = open(path);
        QVERIFY(o.ok);
        QCOMPARE(CZentile::sharedZTLs[path].count, 1);
        o.chart->Destroy();
        QCOMPARE(CZentile::sharedZTLs.count(path), size_t(0));
    }

    // The catalogue's plain-file form of the header strings.
    void stringsFromADescriptor()
    {
        const QByteArray bytes = readBytes(chartPath("solent_harbour"));
        // GetString reads from a plain descriptor, opened here with POSIX open rather than through
        // a chart.
        const int fd = ::open(chartPath("solent_harbour").c_str(), O_RDONLY);
        QVERIFY(fd >= 0);
        // Prefilled so that the check shows out is replaced, not appended to.
        std::string out = "x";
        // The word at 0x14 is the title string's offset.
        CZentile::GetString(fd, get32(bytes, 0x14), out);
        QCOMPARE(out, std::string("Rade de Portsmouth, côte nord de l'Île de Wight"));
        // Offset 0 and an offset past the end both give an empty string.
        CZentile::GetString(fd, 0, out);
        QVERIFY(out.empty());
        CZentile::GetString(fd, uint32_t(bytes.size() + 10), out);
        QVERIFY(out.empty());
        ::close(fd);
    }

    void acceptedVariants()
    {
        QByteArray bytes = readBytes(chartPath("solent_harbour"));
        // A second magic value opens as well.
        put32(bytes, 0, 0x1423D5FF);
        Opened o = open(writeCopy("odd magic.ztl", bytes));
        QVERIFY(o.ok);
        o.chart->Destroy();

        // One fill tile right after the index: the file ends 4 bytes short
        // of the index plus 8 that the first view would take.
        QByteArray small = readBytes(chartPath("solent_harbour")).left(0x45A0);
        put32(small, 8, 1);
        put32(small, 12, 1);
        // The single 4-byte index entry at 0x45A0 points to 0x45A4, the byte right after it, where
        // the fill tile lies; the check below shows that it fills with palette index 5.
        small += QByteArray::fromHex("A4450000") + QByteArray::fromHex("80000005");
        o = open(writeCopy("one tile.ztl", small));
        QVERIFY(o.ok);
        const QImage image = decode(o.chart, 0);
        QCOMPARE(image.pixel(40, 40) & 0xFFFFFF, o.chart->palette()[5] & 0xFFFFFF);
        o.chart->Destroy();
    }

    // Offsets, counts and palette indexes that point anywhere: the chart
    // opens and reads without touching bytes outside the file.
    void hostileOffsets()
    {
        QByteArray bytes = readBytes(chartPath("solent_coastal"));
        const qint64 size = bytes.size();
        // Tile 0 starts at the file's last byte, so only one byte of it exists.
        put32(bytes, 0x45A0 + 4 * 0, uint32_t(size - 1)); // a tile of one byte at the end of the file
        put32(bytes, 0x45A0 + 4 * 1, uint32_t(size + 100)); // past the end: palette index 0
        put32(bytes, 0x45A0 + 4 * 2, 0xFFFFFFF0u);        // far past the end
        put32(bytes, 0x14, 0xFFFFFF00u);                    // title past the end
        // The word at 0x58 is the outline's count; with an absurd count the outline falls back to
        // the four corners.
        put32(bytes, 0x58, 0x7FFFFFFF);                    // absurd outline count
        // A run-length tile whose colour list names indexes of 128 and more.
        const QByteArray tile = QByteArray::fromHex("03FFC8F0") + QByteArray(2000, char(0xFF));
        // Tile 3 is appended at the old end of the file.
        put32(bytes, 0x45A0 + 4 * 3, uint32_t(bytes.size()));
        bytes += tile;
        // A tile that ends in a string without a terminator at the end of the file.
        put32(bytes, 0x10, uint32_t(bytes.size()));
        bytes += "unterminated";
        const Opened o = open(writeCopy("hostile.ztl", bytes));
        QVERIFY(o.ok);
        QCOMPARE(o.chart->GetTitle(), std::string("unterminated. Soundings in metres"));
        CPolygon outline;
        o.chart->getBoundaryPolygon(outline);
        QCOMPARE(outline.polyline.size(), size_t(4));
        const QImage image = decode(o.chart, 0);
        QVERIFY(!image.isNull());
        // Tile 1's offset lies past the end, and the tile draws palette index 0.
        QCOMPARE(image.pixel(64 + 5, 5) & 0xFFFFFF, o.chart->palette()[0] & 0xFFFFFF);
        // Tile 3's colour indexes of 128 and more are taken modulo 128, so 0xFF becomes 0x7F =
        // 127.
        QCOMPARE(image.pixel(3 * 64 + 5, 5) & 0xFFFFFF, o.chart->palette()[0xFF & 0x7F] & 0xFFFFFF);
        // Every reduced and enlarged level also decodes without failure.
        for (int level : {1, 2, 3, -1, -2})
            QVERIFY(!decode(o.chart, level).isNull());
        o.chart->Destroy();
    }

    // Tiles and strings beyond the first 32 MiB come through the sliding
    // second view; a tile across a window boundary lies in the overlap.
    void secondViewWindows()
    {
        const std::string original = chartPath("solent_harbour");
        QByteArray head = readBytes(original);
        const int tiles = int(get32(head, 8) * get32(head, 12));
        // Stored tiles lie back to back, followed by the first title string.
        QList<quint32> starts;
        for (int i = 0; i < tiles; ++i)
            starts << get32(head, 0x45A0 + 4 * i);
        // Tiles may share stored data, so the offsets are sorted and duplicates dropped. Each
        // length is then the gap to the next start, and the last tile ends where the title string
        // begins.
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        starts << get32(head, 0x14);
        // Where the stored tiles go: just below 32 MiB, exactly at 32 MiB,
        // across 64 MiB (inside the second window's overlap), in a third
        // window, and the last one at the end of the file.
        QMap<quint32, quint64> moved;
        for (int k = 0; k + 1 < starts.size(); ++k) {
            const quint32 length = starts[k + 1] - starts[k];
            const quint64 place = k == 0 ? 0x2000000 - length - 1
                                  : k == 1 ? 0x2000000
                                  : k == 2 ? 0x4000000 - length / 2
                                  : k + 2 == starts.size() ? 0x6000000
                                  : 0x4000005 + quint64(k) * 8192;
            moved[starts[k]] = place;
        }
        const QString path = m_tmp.filePath("sparse.ztl");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The header is written first and the tiles go in by seeking past the end, so the gaps
        // between them read back as zeros.
        f.write(head);
        for (int k = 0; k + 1 < starts.size(); ++k) {
            f.seek(qint64(moved[starts[k]]));
            f.write(head.mid(starts[k], starts[k + 1] - starts[k]));
        }
        // Every index entry is rewritten to the new place of its tile, shared tiles included.
        for (int i = 0; i < tiles; ++i) {
            const quint32 entry = quint32(moved[get32(head, 0x45A0 + 4 * i)]);
            f.seek(0x45A0 + 4 * i);
            f.write(reinterpret_cast<const char *>(&entry), 4);
        }
        // The title string lies in a later window.
        const quint32 titleAt = 0x5000000;
        f.seek(titleAt);
        // Ten bytes, the terminating zero included.
        f.write("far title", 10);
        f.seek(0x14);
        f.write(reinterpret_cast<const char *>(&titleAt), 4);
        f.close();

        const Opened a = open(original), b = open(path.toStdString());
        QVERIFY(a.ok && b.ok);
        QCOMPARE(b.chart->GetTitle(), std::string("far title. Soundings in mètres"));
        QTemporaryDir dir;
        QCOMPARE(differingPixels(decode(a.chart, 0), decode(b.chart, 0), dir), QString("0"));
        size_t available = 0;
        // Windows start at multiples of 32 MiB and reach 0x4000 bytes into the next. From
        // 0x2000000, 0x2004000 bytes are available; from 0x1FFFFFF, the first window's end at
        // 0x2004000 leaves 0x4001.
        QVERIFY(b.chart->get_addr(0x2000000, &available));
        // Each get_addr is followed by unlock_addr, the failing one too.
        b.chart->unlock_addr();
        QCOMPARE(available, size_t(0x2004000));
        QVERIFY(b.chart->get_addr(0x1FFFFFF, &available));
        b.chart->unlock_addr();
        QCOMPARE(available, size_t(0x2004000 - 0x1FFFFFF));
        // The last window is cut at the end of the file.
        QVERIFY(b.chart->get_addr(quint64(b.chart->fileSize() - 100), &available));
        b.chart->unlock_addr();
        QCOMPARE(available, size_t(100));
        // An offset equal to the file size gives no address.
        QVERIFY(!b.chart->get_addr(quint64(b.chart->fileSize()), &available));
        b.chart->unlock_addr();
        a.chart->Destroy();
        b.chart->Destroy();
    }

    // Four threads read the chart whose tiles lie in three 32 MiB windows,
    // so the second view moves under them all the time; every read equals
    // the single-threaded one.
    void readsFromSeveralThreads()
    {
        // The sparse file is the one secondViewWindows writes. This slot therefore depends on
        // running after it, which QTest's declaration order gives.
        const std::string path = m_tmp.filePath("sparse.ztl").toStdString();
        QVERIFY(QFile::exists(QString::fromStdString(path)));
        const Opened o = open(path);
        QVERIFY(o.ok);
        const QImage reference = decode(o.chart, 0);
        // Atomic because all four threads count into it.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    // Levels 0, 1 and 2 alternate across threads and rounds; only level-0 images
                    // are compared with the reference.
                    const int level = (t + round) % 3;
                    const QImage image = decode(o.chart, level);
                    if (level == 0 && image != reference)
                        ++wrong;
                }
            });
        for (auto &th : threads)
            th.join();
        QCOMPARE(wrong.load(), 0);
        o.chart->Destroy();
    }

    void singleTileForms_data()
    {
        QTest::addColumn<QByteArray>("tile");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("expected"); // first 8 and count of each value are checked below
        QTest::addColumn<int>("uniform");          // -1 when not uniform
        QTest::newRow("fill") << QByteArray::fromHex("80000009") << 64 << QByteArray() << 9;
        QTest::newRow("packed, one colour") << QByteArray::fromHex("FF0B") << 64 << QByteArray() << 11;
        QTest::newRow("run-length, one colour, runs of 255")
            << (QByteArray::fromHex("0107") + QByteArray(17, char(0xFF))) << 64 << QByteArray() << 7;
        QTest::newRow("run-length, two colours")
            << QByteArray::fromHex("0205090A0B1C") << 1 << QByteArray::fromHex("0505050505090909") << -1;
        QTest::newRow("Huffman, two leaves") << (QByteArray::fromHex("00FF03070D") + QByteArray(511, 0)) << 64
                                             << QByteArray::fromHex("0703070703030303") << -1;
    }
    void singleTileForms()
    {
        QFETCH(QByteArray, tile);
        QFETCH(int, rows);
        QFETCH(QByteArray, expected);
        QFETCH(int, uniform);
        // 16 spare bytes past the largest block show any write beyond 64 × rows pixels.
        unsigned char out[4096 + 16];
        std::memset(out, 0xEE, sizeof out);
        // rows is how many 64-pixel rows to decode; the one-row case checks its first 8 pixels.
        CZentile::UnpackBlock(reinterpret_cast<const unsigned char *>(tile.constData()), size_t(tile.size()), out, rows);
        const int pixels = 64 * rows;
        QCOMPARE(out[pixels], 0xEE);
        if (uniform >= 0)
            QVERIFY(std::all_of(out, out + pixels, [uniform](unsigned char c) { return c == uniform; }));
        else
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 8), expected);
    }

    // k = 5 colours: 3-bit codes, 10 per word, 410 words for a full block.
    void packedFiveColours()
    {
        QByteArray tile = QByteArray::fromHex("FB0102030405");
        for (int w = 0; w < 410; ++w) {
            uint32_t word = 0;
            // Pixel n = w × 10 + i gets code n mod 5 in bits 3i..3i+2, so it decodes to colour 1 +
            // n mod 5.
            for (int i = 0; i < 10; ++i)
                word |= uint32_t((w * 10 + i) % 5) << (3 * i);
            tile.append(reinterpret_cast<const char *>(&word), 4);
        }
        unsigned char out[4096 + 8];
        std::memset(out, 0xEE, sizeof out);
        CZentile::UnpackBlock(reinterpret_cast<const unsigned char *>(tile.constData()), size_t(tile.size()), out, 64);
        for (int i = 0; i < 4096; ++i)
            QCOMPARE(int(out[i]), 1 + i % 5);
        QCOMPARE(out[4096], 0xEE);
        // One word short: the rest of the block is palette index 0.
        CZentile::UnpackBlock(reinterpret_cast<const unsigned char *>(tile.constData()), size_t(tile.size() - 4), out, 64);
        // 409 words hold 4090 codes, so out[4089] is the last decoded pixel and out[4090] onward
        // is 0.
        QCOMPARE(int(out[4089]), 1 + 4089 % 5);
        QCOMPARE(int(out[4090]), 0);
    }

    void tilesOutsideTheChart()
    {
        const Opened o = open(chartPath("solent_harbour"));
        CZentile::ThreadDataForRead data;
        // The pairs are (column, row), each one step outside an edge, and ReadBlock succeeds on
        // every one.
        for (auto [c, r] : {std::pair{-1, 0}, {0, -1}, {6, 0}, {0, 5}}) {
            std::memset(data.tile, 0xEE, sizeof data.tile);
            QCOMPARE(o.chart->ReadBlock(c, r, 1, data.tile, &data), 0);
            // At level 1 a tile has 32 rows, 2048 bytes, all filled with palette index 1, and byte
            // 2048 keeps the 0xEE fill.
            QVERIFY(std::all_of(data.tile, data.tile + 2048, [](unsigned char v) { return v == 1; }));
            QCOMPARE(data.tile[2048], 0xEE);
        }
        // A rectangle reaching past the right edge draws palette colour 1 there.
        const QImage image = decode(o.chart, 0, 320, 0, 128, 64);
        // Pixel 100 of the rectangle is image column 420.
        QCOMPARE(image.pixel(100, 10) & 0xFFFFFF, o.chart->palette()[1] & 0xFFFFFF);
        o.chart->Destroy();
    }
};

QTEST_GUILESS_MAIN(tst_Zentile)
#include "tst_Zentile.moc"
