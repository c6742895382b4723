/*
 * Tests how CChartOutline reads a chart header into bounds, scale, title, edition date and kind,
 * loads outline points later, and builds containment, overlap, newer-than and sorting on those
 * fields. Each test either writes a chart with chartfixture::write into the temporary folder or
 * reads a prepared chart from the data folder, calls Read, and checks the results. initTestCase
 * must run first so user folders are isolated and the temporary folder exists. newerCopies sets
 * the global p_chart_list and clears it again, and sortedPointers changes static CSortedPointer
 * settings and sets sort_by back to 1.
 */
#include "ChartFixture.h"
#include "catalogue/ChartList.h"
#include "catalogue/ChartOutline.h"
#include "catalogue/SelectMapTypes.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <sys/stat.h>
#include <utime.h>

using chartfixture::Spec;

namespace {

// Prepared charts live in the source tree, each .ztl beside a .georef text file that holds its
// region.
QString dataDir() { return ovtest::sourceDir() + "/tests/data/charts"; }

// The region a test chart was drawn with ("region=W/E/S/N" in its .georef).
CBounds regionOf(const QString &chart)
{
    // A missing georef or no usable region line returns an invalid default CBounds, which the
    // isValid check in testChartsBounds catches.
    QFile f(dataDir() + "/" + chart + ".georef");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("region=")) {
            // mid(7) skips exactly "region="; the four W/E/S/N values become min_x, max_x, min_y,
            // max_y in that order.
            const QList<QByteArray> v = line.mid(7).split('/');
            // A region line without four parts is skipped and the search goes on to later lines.
            if (v.size() == 4)
                return CBounds(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble());
        }
    return {};
}

void setTimeChartOutline(const std::string &path, time_t t)
{
    // Access and modification times are both set to t; utime's result is ignored, so a failure
    // only shows in later comparisons.
    utimbuf times{t, t};
    utime(path.c_str(), &times);
}

} // namespace

class tst_ChartOutline : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Builds a path inside the temporary folder as std::string, the form Read and the path field
    // take.
    std::string at(const char *name) const { return (m_dir.path() + "/" + name).toStdString(); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QVERIFY(m_dir.isValid());
    }

    // The bounds read from the header match the region the chart was drawn
    // with (gmt's), with and without stored outline points.
    void testChartsBounds_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<bool>("hasOutline");
        QTest::newRow("coastal, outline") << "solent_coastal" << true;
        QTest::newRow("approach, corners") << "solent_approach" << false;
        QTest::newRow("across 180") << "fiji_antimeridian" << true;
    }
    void testChartsBounds()
    {
        QFETCH(QString, chart);
        QFETCH(bool, hasOutline);
        CChartOutline o;
        QVERIFY(o.Read((dataDir() + "/" + chart + ".ztl").toStdString()));
        const CBounds r = regionOf(chart);
        QVERIFY(r.isValid());
        // A tolerance of 1e-4 degrees allows for the header storing the region differently from
        // the georef text; on failure the message prints the bounds read.
        QVERIFY2(std::fabs(o.bounds.min_x - r.min_x) < 1e-4 && std::fabs(o.bounds.max_x - r.max_x) < 1e-4 &&
                     std::fabs(o.bounds.min_y - r.min_y) < 1e-4 && std::fabs(o.bounds.max_y - r.max_y) < 1e-4,
                 qPrintable(QString("%1 %2 %3 %4").arg(o.bounds.min_x).arg(o.bounds.max_x).arg(o.bounds.min_y).arg(
                     o.bounds.max_y)));
        QVERIFY(o.scale > 0);
        QCOMPARE(o.polygon.polyline.empty(), hasOutline); // outline points are read when first needed
        const double lat = (r.min_y + r.max_y) / 2, lon = (r.min_x + r.max_x) / 2;
        // The region's centre is inside and a point 0.01 east of max_x is outside; these calls
        // load the outline points, as the check that follows confirms.
        QVERIFY(o.doesContain(lat, lon));
        QVERIFY(!o.doesContain(lat, r.max_x + 0.01));
        QVERIFY(!o.polygon.polyline.empty());
    }

    // Kinds: only what the chart reader opens is listed.
    void kinds_data()
    {
        QTest::addColumn<uint>("kind");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("single file") << 0x00u << true << false;
        QTest::newRow("chunked") << 0x01u << true << true;
        QTest::newRow("chunked alt") << 0x20u << true << true;
        QTest::newRow("older ZT2") << 0x10u << false << false;
        QTest::newRow("unknown kind") << 0x02u << false << true;
    }
    void kinds()
    {
        QFETCH(uint, kind);
        QFETCH(bool, listed);
        QFETCH(bool, chunked);
        Spec s;
        s.kind = kind;
        const std::string path = at("kind.ztl");
        QVERIFY(chartfixture::write(QString::fromStdString(path), s));
        CChartOutline o;
        // Read's result and a positive scale go together, so a rejected kind leaves scale unset.
        QCOMPARE(o.Read(path), listed);
        QCOMPARE(o.scale > 0, listed);
        if (listed) {
            QCOMPARE(o.is_chunked, chunked);
            // The fixture writes no chunk store, so only a single-file chart counts as fully
            // downloaded.
            QCOMPARE(o.fully_downloaded, !chunked); // no chunk store beside it
        }
    }

    // A scan looks at a chunked chart's store without creating anything.
    void chunkedReadCreatesNothing()
    {
        Spec s;
        s.kind = 1;
        QVERIFY(chartfixture::write(m_dir.path() + "/look/c.ztl", s));
        CChartOutline o;
        QVERIFY(o.Read(at("look/c.ztl")));
        // Both spellings of the store folder are checked, and the folder must still hold only
        // c.ztl.
        QVERIFY(!isDirectory(at("look/c.zt3")) && !isDirectory(at("look/c.ZT3")));
        QCOMPARE(QDir(m_dir.path() + "/look").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
    }

    void shortAndIncompleteFiles()
    {
        Spec s;
        const std::string path = at("short.ztl");
        QVERIFY(chartfixture::write(QString::fromStdString(path), s));
        CChartOutline o;
        QVERIFY(o.Read(path));
        const qint64 full = QFileInfo(QString::fromStdString(path)).size();
        // Cut before the end of the last tile: an incomplete copy.
        QVERIFY(QFile::resize(QString::fromStdString(path), full - 200));
        QVERIFY(!CChartOutline().Read(path));
        // A further cut to a fixed size is refused too, as is a path that does not exist.
        QVERIFY(QFile::resize(QString::fromStdString(path), 17831));
        QVERIFY(!CChartOutline().Read(path));
        QVERIFY(!CChartOutline().Read(at("missing.ztl")));
    }

    void titles()
    {
        Spec s;
        // With an empty title, Read falls back to the file path rather than to the second title.
        s.title = "";
        s.titleSecond = "Second";
        const std::string path = at("untitled.ztl");
        QVERIFY(chartfixture::write(QString::fromStdString(path), s));
        CChartOutline o;
        QVERIFY(o.Read(path));
        QCOMPARE(o.title, path);
    }

    // Outline longitudes are brought near the chart's centre longitude.
    void antimeridianOutline()
    {
        // The header runs from 179.3 to 180.5; the outline points at -179.5 move by 360 to 180.5,
        // near the centre 179.9, so the bounds become 179.5 to 180.5 from the outline.
        Spec s;
        s.west = 179.3;
        s.east = 180.5; // centre 179.9
        s.south = -17;
        s.north = -16;
        s.outline = {{-16.9, 179.5}, {-16.9, -179.5}, {-16.1, -179.5}, {-16.1, 179.5}};
        const std::string path = at("fiji.ztl");
        QVERIFY(chartfixture::write(QString::fromStdString(path), s));
        CChartOutline o;
        QVERIFY(o.Read(path));
        QCOMPARE(o.bounds.min_x, 179.5);
        QCOMPARE(o.bounds.max_x, 180.5);
        QVERIFY(o.doesContain(-16.5, 180.2));
        QVERIFY(!o.doesContain(-16.5, 179.4));
        // A position west of 180 as a receiver gives it.
        QVERIFY(o.doesContain(-16.5, -179.8));
        QVERIFY(!o.doesContain(-16.5, -179.4));
    }

    void datumShiftMovesOutline()
    {
        Spec s;
        // Points are lat, lon pairs; the shift adds 0.01 to lat and -0.02 to lon, so min_x is -1.4
        // - 0.02 = -1.42, max_y is 50.8 + 0.01 = 50.81, and the first point is (-1.42, 50.61).
        s.outline = {{50.6, -1.4}, {50.6, -1.1}, {50.8, -1.1}, {50.8, -1.4}};
        s.hasShift = true;
        s.latShift = 0.01;
        s.lonShift = -0.02;
        const std::string path = at("shift.ztl");
        QVERIFY(chartfixture::write(QString::fromStdString(path), s));
        CChartOutline o;
        QVERIFY(o.Read(path));
        QVERIFY(std::fabs(o.bounds.min_x - -1.42) < 1e-12 && std::fabs(o.bounds.max_y - 50.81) < 1e-12);
        // ReadPolygon applies the same shift to the points that Read applied to the bounds.
        QVERIFY(o.ReadPolygon());
        QCOMPARE(o.polygon.polyline.size(), size_t(4));
        QVERIFY(std::fabs(o.polygon.polyline[0].x - -1.42) < 1e-12 && std::fabs(o.polygon.polyline[0].y - 50.61) < 1e-12);
    }

    void editionDates_data()
    {
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<int>("date");
        // A month/year revision gives the date parse_date_for_comparison makes of it; "3/19" is
        // not used and the edition 2001 is taken; with neither the date is 0.
        QTest::newRow("month/year revision") << "03/2019" << "2001" << parse_date_for_comparison("03/2019");
        QTest::newRow("short revision") << "3/19" << "2001" << 2001;
        QTest::newRow("neither") << "" << "" << 0;
    }
    void editionDates()
    {
        QFETCH(QString, revision);
        QFETCH(QString, edition);
        QFETCH(int, date);
        Spec s;
        s.revision = revision.toStdString();
        s.edition = edition.toStdString();
        const std::string path = at("dated.ztl");
        QVERIFY(chartfixture::write(QString::fromStdString(path), s));
        CChartOutline o;
        QVERIFY(o.Read(path));
        QCOMPARE(o.edition_date, date);
        // Guards the rows: the edition fallback is only expected for revisions of five characters
        // or fewer.
        QVERIFY(date != 2001 || revision.size() <= 5);
    }

    // Newer by edition date; equal dates by the number of the folder under
    // a search folder; otherwise by modification time.
    void newerCopies()
    {
        QDir root(m_dir.path() + "/search");
        // All three copies come from the same Spec, so their edition dates are equal and the later
        // rules decide.
        QVERIFY(root.mkpath("maps12") && root.mkpath("maps13") && root.mkpath("plain"));
        Spec s;
        for (const char *f : {"maps12", "maps13", "plain"})
            QVERIFY(chartfixture::write(root.path() + "/" + f + "/a.ztl", s));
        CChartList list;
        list.add_to_folders(root.path().toStdString(), 0);
        // is_newer_than looks up folder numbers through this global, so it must point at a list
        // that holds the search folder.
        p_chart_list = &list;
        CChartOutline a12, a13, plain;
        QVERIFY(a12.Read((root.path() + "/maps12/a.ztl").toStdString()));
        QVERIFY(a13.Read((root.path() + "/maps13/a.ztl").toStdString()));
        QVERIFY(plain.Read((root.path() + "/plain/a.ztl").toStdString()));
        QVERIFY(a13.is_newer_than(&a12));
        QVERIFY(!a12.is_newer_than(&a13));
        // plain's folder has no number, so modification time decides: 2000000000 seconds is later
        // than 1000000000.
        setTimeChartOutline(plain.path, 2000000000);
        setTimeChartOutline(a12.path, 1000000000);
        QVERIFY(plain.is_newer_than(&a12));
        QVERIFY(!a12.is_newer_than(&plain));
        // A later edition date wins over both the folder number and the modification time.
        a12.edition_date = 20200101;
        QVERIFY(a12.is_newer_than(&plain) && a12.is_newer_than(&a13));
        // Cleared so no later test sees a pointer to this local list.
        p_chart_list = nullptr;
    }

    void miscDetails()
    {
        Spec s;
        s.scaleText = "1:50000";
        s.edition = "2019";
        s.copyright = "Orvane";
        const std::string path = at("details.ztl");
        QVERIFY(chartfixture::write(QString::fromStdString(path), s));
        CChartOutline o;
        o.path = path;
        QCOMPARE(o.getMiscDetails(), std::string("Scale: 1:50000. Ed: 2019. (C): Orvane"));
        o.path = at("missing.ztl");
        QCOMPARE(o.getMiscDetails(), std::string("Can't open file"));
        QFile junk(QString::fromStdString(at("junk.ztl")));
        // 500 bytes of 'x' open fine but carry no valid header.
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(500, 'x')) == 500);
        junk.close();
        o.path = at("junk.ztl");
        QCOMPARE(o.getMiscDetails(), std::string("Not a ztl file"));
    }

    void overlapAndContainment()
    {
        CChartOutline o;
        QVERIFY(o.Read((dataDir() + "/solent_approach.ztl").toStdString()));
        // A point exactly on the bounds' edge goes on to the polygon test.
        QVERIFY(o.doesContain(o.bounds.min_y + 0.05, o.bounds.min_x));
        QVERIFY(o.mightOverlap(CBounds(-1.3, -1.0, 50.75, 51)));
        // A box that only shares the east edge does not count as overlapping.
        QVERIFY(!o.mightOverlap(CBounds(o.bounds.max_x, o.bounds.max_x + 1, 50, 51))); // touching only
        QVERIFY(o.doesOverlap(CPolygon(CBounds(-1.3, -1.0, 50.75, 51))));
        // A single-file chart counts as fully downloaded for any area.
        QVERIFY(o.appearsFullyDownloadedWithin(CBounds(-2, 0, 50, 51))); // single file
    }

    void sortedPointers()
    {
        CChartOutline a, b;
        a.title = "Ab";
        b.title = "Abc";
        a.scale = 2;
        b.scale = 1;
        // a spans 0..1 and b spans 5..6; titles and scales are chosen so each sort key orders them
        // differently.
        a.bounds = CBounds(0, 1, 0, 1);
        a.polygon = CPolygon(a.bounds);
        b.bounds = CBounds(5, 6, 5, 6);
        b.polygon = CPolygon(b.bounds);
        using P = CChartOutline::CSortedPointer;
        P pa(&a), pb(&b);
        P::sort_by = 0;
        // sort_by 0 compares titles, so "Ab" sorts before "Abc".
        QVERIFY(pa < pb && !(pb < pa));
        P::sort_by = 1;
        // sort_by 1 puts the smaller scale first: b's 1 before a's 2.
        QVERIFY(pb < pa && !(pa < pb));
        P::sort_by = 2; // invalid grid: by scale
        P::grid = CSimpleGrid();
        QVERIFY(pb < pa);
        P::grid.SetOrigin(0.5, 0.5); // inside a
        QVERIFY(pa < pb && !(pb < pa));
        // From (4, 4), b's centre (5.5, 5.5) is about 2.1 away and a's (0.5, 0.5) about 4.9, so b
        // comes first.
        P::grid.SetOrigin(4, 4); // in neither: nearer centre first
        QVERIFY(pb < pa);
        // An unknown sort key orders neither before the other.
        P::sort_by = 7;
        QVERIFY(!(pa < pb) && !(pb < pa));
        // sort_by and grid are static, so sort_by is set back to 1 for any later user.
        P::sort_by = 1;
    }
};

QTEST_GUILESS_MAIN(tst_ChartOutline)
#include "tst_ChartOutline.moc"
