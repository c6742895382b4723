// GPX exchange: files written here checked by independent readers (xmllint
// against the GPX 1.1 schema, gpsbabel, GDAL and a namespace-aware XML
// parser, through tests/overlays/gpxcheck.py); failed writes leave the old
// file as it was.
#include "core/XMLParse.h"
#include "core/c_locale.h"
#include "core/file_utils.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "overlays/GPXOutput.h"
#include "overlays/GPXReader.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

#include <sys/mount.h>

namespace {

// Runs the python checker on one file against the shared GPX 1.1 schema and returns its JSON
// report; the tests read the keys "schema" (ok, errors), "ogr", "babel" and "proximity" from it.
// The checker gets up to 300000 ms (five minutes). On a timeout or a nonzero exit its stderr is
// printed and an empty object comes back, so every later lookup gives an empty value and the
// calling QVERIFY fails rather than the test crashing.
QJsonObject checkGPX(const QString &path)
{
    QProcess p;
    p.start(ovtest::python(), {ovtest::sourceDir() + "/tests/overlays/gpxcheck.py", path,
                        ovtest::sharedDir() + "/testdata/gpx/gpx.xsd"});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Whole contents of a file, or an empty array when it cannot be opened, so a missing file and an
// empty file compare equal.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A name with everything that breaks a careless writer: markup, "]]>",
// quotes, a line feed, non-ASCII, a control character and a stray byte.
const std::string kHostileName = "Fish & Chips <Bar> ]]> \"q\" 'a'\nÆrø\x01\xff";
// What a reader must see: the control character gone, the byte replaced.
const QString kHostileNameRead = QString::fromUtf8("Fish & Chips <Bar> ]]> \"q\" 'a'\nÆrø\xEF\xBF\xBD");
// Query separator, double quotes and angle brackets must all be escaped inside an href attribute;
// GDAL's link1_href has to give back exactly these bytes.
const std::string kHostileLink = "http://example.org/?a=1&b=\"2\"<3>";

// The fixed created_time of 1700000000 s makes the written wpt time the same on every run;
// writtenFileReadsBackEverywhere expects the time of day 22:13:20 from it.
std::unique_ptr<COverlayMark> makeMark(const std::string &name, double lat, double lon)
{
    auto mark = std::make_unique<COverlayMark>();
    mark->name = name;
    mark->lat = lat;
    mark->lon = lon;
    mark->icon = "None";
    mark->category.clear();
    mark->created_time = 1700000000;
    return mark;
}

// 70 points: two sections sharing their boundary point. The first point has
// no time, the second no altitude.
COverlayTrack *makeTrack()
{
    // The caller owns the returned track: tests wrap it in a unique_ptr or hand it to
    // g_track_manager.
    auto *track = new COverlayTrack;
    track->name = "Run ]]> & <back>";
    track->created_time = 1700000000;
    for (int i = 0; i < 70; ++i) {
        // Point i lies at (45 + 0.001 i, 7 + 0.001 i) with time 1700000000 + 10 i and altitude i.
        // For example i = 5 gives 45.005, 7.005, 1700000050, 5. Point 0 overrides time to 0 and
        // altitude to 12.5; point 1 overrides altitude to kNoAltitude.
        const float altitude = i == 0 ? 12.5f : i == 1 ? CTrackPoint::kNoAltitude : float(i);
        track->addPoint({45.0 + i * 0.001, 7.0 + i * 0.001, i == 0 ? 0.0 : 1700000000.0 + i * 10, altitude}, false);
    }
    return track;
}

// ReadGPX takes the text as std::string; this gives it the file's raw bytes.
std::string readBytes(const QString &path)
{
    return fileBytes(path).toStdString();
}

// gpsbabel's unicsv date and time as seconds since 1970 UTC.
double babelTime(const QJsonObject &row)
{
    // Builds an ISO text from the two columns: Date Y/M/D with Time h:m:s becomes Y-M-DTh:m:sZ.
    // This uses the program's own ParseGPXTime. A text it refuses gives -1, so a comparison
    // against any other time then fails.
    const QString text = row["Date"].toString().replace('/', '-') + "T" + row["Time"].toString() + "Z";
    double t = 0;
    return ParseGPXTime(text.toStdString(), t) ? t : -1;
}

// Clears both global managers, points their folders at the test's folder and drops the change
// flags. Each test then starts with nothing pending, and any save lands in that folder instead of
// in earlier tests' files.
void resetManagers(const QString &folder)
{
    g_mark_manager.ClearAll();
    g_mark_manager.folder = folder.toStdString();
    g_mark_manager.marks_changed = g_mark_manager.routes_changed = false;
    g_track_manager.ClearAll();
    g_track_manager.folder = folder.toStdString();
    g_track_manager.changed = false;
}

// ru_maxrss is this process's peak resident size, in kilobytes on Linux, and it never goes down. A
// difference of two readings is how far the peak rose in between; work that stays under an
// earlier, higher peak reads as 0.
long peakKilobytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

// Every file a test writes goes under m_dir, which QTemporaryDir removes when the test object is
// destroyed.
class tst_GPX : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Each check runs the python script, so a missing interpreter stops the run here with one
        // clear message instead of failing every test.
        QVERIFY2(QProcess::execute(ovtest::python(), {"-c", "pass"}) == 0, "python3 is needed");
        QVERIFY(m_dir.isValid());
        // A presenter that does nothing, so imports that raise a message box carry on without
        // waiting for an answer.
        setMessageBoxPresenter([](CMessageBoxRequest &) {});
        PersistantData::LoadAll("gpxtest");
    }

    // Marks, a route and a track with hostile texts, far longitudes and
    // proximity alarms: valid GPX 1.1 that gpsbabel and GDAL read back as
    // written.
    void writtenFileReadsBackEverywhere()
    {
        // Longitudes outside ±180 are written wrapped: 190 becomes 190 − 360 = −170, −369.5
        // becomes −369.5 + 360 = −9.5, and 180 is written as −180. The wpts checks below expect
        // exactly these.
        auto m1 = makeMark(kHostileName, 10.5, 190.0); // east of the date line
        m1->link = kHostileLink;
        m1->description = "plain";
        m1->proximity_radius = 25;
        auto m2 = makeMark("anchor", -20.25, -369.5); // a CSV file allows +-370
        m2->proximity_radius = 1100;
        m2->anchor_radius = 50;
        auto m3 = makeMark("on the line", 0, 180.0);
        // A nonzero do_not_sync keeps the object id out of the file; the check on wpts[2] below
        // expects no src.
        m3->do_not_sync = 2;

        auto route = std::make_unique<COverlayRoute>();
        route->name = kHostileName;
        route->line_style = 7; // no pattern name
        for (int i = 0; i < 2; ++i) {
            // creating_route is set only around the construction of each route waypoint and
            // cleared at once, so marks made later are built normally.
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = 50 + i;
            wp->lon = -1 - i;
            wp->icon = "None";
            // The second route point has an empty name, so the route also covers a point with no
            // name text.
            wp->name = i == 0 ? "W <1>" : "";
            route->addWaypoint(wp);
        }
        std::unique_ptr<COverlayTrack> track(makeTrack());

        const QString path = m_dir.filePath("all.gpx");
        {
            // The output lives in its own scope so the file is finished before the checker reads
            // it. Each WriteGPX and close() must report success; close() returning false is how a
            // failed write shows.
            CGPXOutput out(path.toStdString());
            QVERIFY(out.file());
            for (const CSyncable *o : std::initializer_list<const CSyncable *>{m1.get(), m2.get(), m3.get(),
                                                                                route.get(), track.get()})
                QVERIFY(o->WriteGPX(out.file()));
            QVERIFY(out.close());
        }
        const QJsonObject got = checkGPX(path);
        // The schema errors text becomes the failure message, so a broken file names the offending
        // element.
        QVERIFY2(got["schema"].toObject()["ok"].toBool(), qPrintable(got["schema"].toObject()["errors"].toString()));

        const QJsonArray wpts = got["ogr"].toObject()["waypoints"].toArray();
        QCOMPARE(wpts.size(), 3);
        // The control character is gone and the stray byte reads as U+FFFD; everything else in the
        // name survives escaping unchanged.
        QCOMPARE(wpts[0].toObject()["name"].toString(), kHostileNameRead);
        QCOMPARE(wpts[0].toObject()["link1_href"].toString(), QString::fromStdString(kHostileLink));
        // src holds the mark's object id string; readsTexts shows the reader parsing it back from
        // the same element.
        QCOMPARE(wpts[0].toObject()["src"].toString(), QString::fromStdString(m1->GetObjectIDstr()));
        // The mark's creation time, 1700000000 s, written as the wpt time.
        QCOMPARE(wpts[0].toObject()["time"].toString(), QString("2023-11-14T22:13:20Z"));
        QCOMPARE(wpts[0].toObject()["lon"].toDouble(), -170.0);
        QCOMPARE(wpts[1].toObject()["lon"].toDouble(), -9.5);
        QCOMPARE(wpts[2].toObject()["lon"].toDouble(), -180.0);
        // do_not_sync set, so no src element was written for this mark.
        QVERIFY(!wpts[2].toObject().contains("src")); // do-not-sync
        QCOMPARE(got["ogr"].toObject()["routes"].toArray()[0].toObject()["name"].toString(), kHostileNameRead);
        // Route points carry no id of their own, while the route does.
        QVERIFY(got["ogr"].toObject()["routes"].toArray()[0].toObject().contains("src"));
        const QJsonArray rpts = got["ogr"].toObject()["route_points"].toArray();
        QCOMPARE(rpts.size(), 2);
        QCOMPARE(rpts[0].toObject()["name"].toString(), QString("W <1>"));
        QVERIFY(!rpts[0].toObject().contains("src"));

        // The anchor alarm as minus its inner radius, in the Garmin namespace.
        QCOMPARE(got["proximity"].toArray(), QJsonArray({"25.0", "-50.0"}));

        // gpsbabel: the same points, times and elevations.
        const QJsonObject babel = got["babel"].toObject();
        const QJsonArray bw = babel["wpt"].toArray();
        QCOMPARE(bw.size(), 3);
        QCOMPARE(bw[0].toObject()["Longitude"].toString(), QString("-170.000000"));
        QCOMPARE(bw[0].toObject()["Time"].toString(), QString("22:13:20"));
        // gpsbabel lists the points of every route in one array: two here.
        QCOMPARE(babel["rte"].toArray().size(), 2);
        const QJsonArray bt = babel["trk"].toArray();
        QCOMPARE(bt.size(), 70);
        // makeTrack split into more than one section. The 70 rows checked below then show that the
        // shared boundary point is written once, not once per section.
        QVERIFY(track->sections.size() > 1);
        // The first point without a time takes the track's creation time;
        // no altitude stays out.
        QCOMPARE(bt[0].toObject()["Altitude"].toString(), QString("12.5"));
        // Point 0 has time 0 and is written with the track's created_time, 1700000000 s; point 1
        // follows 10 s later.
        QCOMPARE(bt[0].toObject()["Time"].toString(), QString("22:13:20"));
        QCOMPARE(bt[1].toObject()["Time"].toString(), QString("22:13:30"));
        // From point 2 on, every row has latitude 45 + 0.001 i printed with six decimals and
        // altitude i with one decimal. For example i = 2 gives "45.002000" and "2.0".
        for (int i = 2; i < 70; ++i) {
            QCOMPARE(bt[i].toObject()["Latitude"].toString(), QString::number(45.0 + i * 0.001, 'f', 6));
            QCOMPARE(bt[i].toObject()["Altitude"].toString(), QString::number(i) + ".0");
        }
        const QJsonArray tp = got["ogr"].toObject()["track_points"].toArray();
        QCOMPARE(tp.size(), 70);
        // Point 1 has kNoAltitude and must have no ele element at all, not a zero.
        QVERIFY(!tp[1].toObject().contains("ele"));
        QCOMPARE(got["ogr"].toObject()["tracks"].toArray()[0].toObject()["name"].toString(),
                 QString("Run ]]> & <back>"));
    }


    // Every GPX of the test data, and copies with zone offsets, fractions of
    // a second and elevations 0, reads as gpsbabel and GDAL read them.
    void readsAsIndependentReaders_data()
    {
        // Rows are every GPX in the shared test data, plus three copies that the checker's
        // "rewrite" mode derives from them. A failed rewrite fails the data function itself.
        QTest::addColumn<QString>("path");
        const QString data = ovtest::sharedDir() + "/testdata/gpx/";
        for (const QString &f : QDir(data).entryList({"*.gpx"}, QDir::Files))
            QTest::newRow(qPrintable(f)) << data + f;
        for (const char *f : {"garmin-connect_run.gpx", "gdal_sample.gpx", "strava_run_gpxtpx.gpx"}) {
            const QString copy = m_dir.filePath(QString("zoned-") + f);
            QCOMPARE(QProcess::execute(ovtest::python(), {ovtest::sourceDir() + "/tests/overlays/gpxcheck.py", "rewrite",
                                                   data + f, copy}),
                     0);
            QTest::newRow(qPrintable("zoned " + QString(f))) << copy;
        }
    }
    // Reads each file with ReadGPX, then compares it in document order with gpsbabel's unicsv rows
    // and GDAL's layers. Counts, places, names, links, elevations and times must agree.
    void readsAsIndependentReaders()
    {
        QFETCH(QString, path);
        GPXDocument doc;
        std::string error;
        QVERIFY2(ReadGPX(readBytes(path), doc, error), error.c_str());
        const QJsonObject got = checkGPX(path);
        const QJsonObject babel = got["babel"].toObject();
        const QJsonObject ogr = got["ogr"].toObject();

        auto samePlace = [](const QJsonObject &row, double lat, double lon) {
            // gpsbabel prints six decimals, so its rounding is up to 5e-7 degrees; 6e-7 allows
            // that plus a little floating error.
            return std::fabs(row["Latitude"].toString().toDouble() - lat) < 6e-7 &&
                   std::fabs(row["Longitude"].toString().toDouble() - lon) < 6e-7;
        };
        const QJsonArray bw = babel["wpt"].toArray();
        QCOMPARE(size_t(bw.size()), doc.waypoints.size());
        const QJsonArray ow = ogr["waypoints"].toArray();
        for (size_t i = 0; i < doc.waypoints.size(); ++i) {
            const GPXWaypoint &w = doc.waypoints[i];
            const QJsonObject b = bw[int(i)].toObject();
            QVERIFY2(samePlace(b, w.lat, w.lon), qPrintable(QString::number(i)));
            // Times are compared only when gpsbabel printed one; a waypoint without a time has an
            // empty Time column.
            if (!b["Time"].toString().isEmpty())
                QCOMPARE(w.time, babelTime(b));
            const QJsonObject o = ow[int(i)].toObject();
            QCOMPARE(QString::fromStdString(w.name), o["name"].toString());
            // Not every reader row has a link; the name is compared always, the link only when
            // GDAL has one.
            if (o.contains("link1_href"))
                QCOMPARE(QString::fromStdString(w.link), o["link1_href"].toString());
        }
        // gpsbabel puts the points of all routes into one array, so the program's route points are
        // gathered in the same order before comparing.
        std::vector<const GPXWaypoint *> routePoints;
        for (size_t r = 0; r < doc.routes.size(); ++r) {
            QCOMPARE(QString::fromStdString(doc.routes[r].name), ogr["routes"].toArray()[int(r)].toObject()["name"].toString());
            for (const GPXWaypoint &w : doc.routes[r].points)
                routePoints.push_back(&w);
        }
        const QJsonArray br = babel["rte"].toArray();
        QCOMPARE(size_t(br.size()), routePoints.size());
        for (size_t i = 0; i < routePoints.size(); ++i)
            QVERIFY(samePlace(br[int(i)].toObject(), routePoints[i]->lat, routePoints[i]->lon));

        // Likewise, all tracks' points are joined in document order to match gpsbabel's single trk
        // array.
        std::vector<CTrackPoint> points;
        for (size_t t = 0; t < doc.tracks.size(); ++t) {
            QCOMPARE(QString::fromStdString(doc.tracks[t].name), ogr["tracks"].toArray()[int(t)].toObject()["name"].toString());
            points.insert(points.end(), doc.tracks[t].points.begin(), doc.tracks[t].points.end());
        }
        const QJsonArray bt = babel["trk"].toArray();
        QCOMPARE(size_t(bt.size()), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const QJsonObject b = bt[int(i)].toObject();
            const CTrackPoint &p = points[i];
            QVERIFY2(samePlace(b, p.lat, p.lon), qPrintable(QString::number(i)));
            const QString alt = b["Altitude"].toString();
            // An empty Altitude column means the point had no elevation and must read as
            // kNoAltitude. Otherwise the 0.051 m margin covers gpsbabel's one-decimal text.
            if (alt.isEmpty())
                QCOMPARE(p.altitude, CTrackPoint::kNoAltitude);
            else
                QVERIFY2(std::fabs(p.altitude - alt.toDouble()) <= 0.051, qPrintable(QString::number(i) + " " + alt));
            // No time in gpsbabel means the reader left time 0; otherwise the two must agree
            // within 1 ms, since the copies carry fractions of a second.
            if (b["Time"].toString().isEmpty())
                QCOMPARE(p.time, 0.0);
            else
                QVERIFY2(std::fabs(p.time - babelTime(b)) < 1e-3, qPrintable(QString::number(i)));
        }
    }

    // Texts as XML has them: references decoded, CDATA taken as it stands,
    // descriptions joined with comments, ids from src or desc.
    void readsTexts()
    {
        // Each waypoint tests one text rule. The first has entity and character references, a link
        // with &amp;, CDATA in its type, and its id after "Source:" in desc. The second has a desc
        // and cmt that differ plus an src. The third has equal desc and cmt and a time with a zone
        // offset. The route has a number and line style.
        const std::string gpx =
            "<?xml version=\"1.0\"?>\n"
            "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:g=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\">\n"
            "<wpt lat=\"1\" lon=\"2\"><name>Fish &amp; Chips &#233;&#x263A; &lt;x&gt;</name><desc>Anchorage Source: ovid:FF</desc>\n"
            " <link href=\"http://x/?a=1&amp;b=2\"><text>t</text></link><type><![CDATA[A&B]]></type>\n"
            " <extensions><g:WaypointExtension><g:Proximity>-50</g:Proximity></g:WaypointExtension></extensions></wpt>\n"
            "<wpt lat=\"1\" lon=\"2\"><desc>abc</desc><cmt>xyz</cmt><src>ovid:100000001</src></wpt>\n"
            "<wpt lat=\"1\" lon=\"2\"><desc>abc</desc><cmt>abc</cmt><time>2024-02-29T23:30:00-01:00</time></wpt>\n"
            "<rte><number>7</number><extensions><line><color>ff8000</color><opacity>0.5</opacity><pattern>dashdot</pattern></line></extensions></rte>\n"
            "</gpx>";
        GPXDocument doc;
        std::string error;
        QVERIFY2(ReadGPX(gpx, doc, error), error.c_str());
        QCOMPARE(doc.waypoints.size(), size_t(3));
        QCOMPARE(doc.waypoints[0].name, std::string("Fish & Chips \u00e9\u263a <x>"));
        // The "Source: ovid:FF" tail is taken out of the description and used as the id: 0xFF.
        QCOMPARE(doc.waypoints[0].description, std::string("Anchorage "));
        QCOMPARE(CSyncable::ParseObjectID(doc.waypoints[0].src), uint64_t(0xFF));
        QCOMPARE(doc.waypoints[0].link, std::string("http://x/?a=1&b=2"));
        QCOMPARE(doc.waypoints[0].type, std::string("A&B"));
        QCOMPARE(doc.waypoints[0].proximity, -50.0);
        // A different comment is appended to the description with one space; an equal one (next
        // waypoint) is not repeated.
        QCOMPARE(doc.waypoints[1].description, std::string("abc xyz"));
        QCOMPARE(CSyncable::ParseObjectID(doc.waypoints[1].src), uint64_t(0x100000001));
        QCOMPARE(doc.waypoints[2].description, std::string("abc"));
        // The −01:00 offset adds an hour, so 23:30 local carries into the next day and month in
        // UTC.
        QCOMPARE(doc.waypoints[2].time, 1709253000.0); // 2024-03-01T00:30:00Z
        QCOMPARE(doc.routes[0].number, std::string("7"));
        // The pattern name "dashdot" maps to style number 3, and the route number is kept as text.
        QCOMPARE(doc.routes[0].style.pattern, 3);
        QCOMPARE(doc.routes[0].style.opacity, 0.5);
    }

    // Hostile files end with a clear error, cost little memory and change
    // nothing; a million points import.
    void hostileFiles_data()
    {
        // error holds a text that the import's message must contain; an empty text means the file
        // must import.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: imports
        const QByteArray head = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
        // A mark that exists (its id) comes first: a failure later must not
        // have cleared it.
        const QByteArray first = "<wpt lat=\"1\" lon=\"1\"><name>replaced</name><src>ovid:ABC</src></wpt>\n";
        // Entity a is three bytes; each of b to k is ten references to the one before it. So &k;
        // would expand to 10^10 copies of a, about 30 GB, and the reader must refuse the document
        // type instead of expanding it.
        QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY a \"lol\">\n";
        for (char c = 'b'; c <= 'k'; ++c)
            laughs += QByteArray("<!ENTITY ") + c + " \"" + QByteArray(10, '&').replace("&", QByteArray("&") + char(c - 1) + ";") + "\">\n";
        laughs += "]>\n<gpx><wpt lat=\"1\" lon=\"1\"><name>&k;</name></wpt></gpx>\n";
        QTest::newRow("billion laughs") << laughs << "document type";
        // 300 extensions elements opened and never closed: the depth limit must trip before the
        // missing end of the file is noticed.
        QByteArray deep = head + first;
        for (int i = 0; i < 300; ++i)
            deep += "<extensions>";
        QTest::newRow("300 deep") << deep << "nested deeper";
        // 1e308 parses as a finite double far outside any latitude, and NaN as no number at all;
        // both must be refused by range, not by parse failure.
        QTest::newRow("1e308 latitude") << head + first + "<wpt lat=\"1e308\" lon=\"1\"/></gpx>" << "latitude";
        QTest::newRow("NaN longitude") << head + first + "<wpt lat=\"1\" lon=\"NaN\"/></gpx>" << "longitude";
        QTest::newRow("inf elevation")
            << head + first + "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"><ele>inf</ele></trkpt></trkseg></trk></gpx>"
            << "elevation";
        // Well-formed times naming a day and an hour that do not exist, so the check has to be on
        // the calendar, not on the pattern.
        QTest::newRow("30 February")
            << head + first + "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"><time>2023-02-30T10:00:00Z</time></trkpt></trkseg></trk></gpx>"
            << "time";
        QTest::newRow("hour 25") << head + first + "<wpt lat=\"1\" lon=\"1\"><time>2023-02-03T25:00:00Z</time></wpt></gpx>"
                                 << "time";
        QTest::newRow("truncated") << head + first + "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"><ti" << "line 4";
        // About 70 bytes per point line, so 80 MB reserved once avoids repeated growth while a
        // million lines are appended.
        QByteArray million = head + "<trk><name>long</name><trkseg>\n";
        million.reserve(80 * 1000000);
        // Each line printed into one buffer: a million lines of temporaries
        // cost more than the import they feed. The numbers are the file's:
        // '.' whatever the locale.
        char line[96];
        for (int i = 0; i < 1000000; ++i) {
            // c_snprintf returns the length it printed, so exactly n bytes are appended, with no
            // terminating zero.
            const int n = c_snprintf(line, sizeof line, "<trkpt lat=\"%.6f\" lon=\"20\"><time>%d</time></trkpt>\n",
                                     10 + i * 1e-6, i);
            million.append(line, n);
        }
        million += "</trkseg></trk></gpx>\n";
        // Times are no dates here: so the file is refused too, after every
        // point was read; the next row has real ones.
        QTest::newRow("million points, bad times") << million << "time";
        // Points one step of 1e-6 degrees apart along a single meridian: a straight line, so the
        // check in hostileFiles only asks for at least its two ends.
        QByteArray good = head + "<trk><name>long</name><trkseg>\n";
        good.reserve(40 * 1000000);
        for (int i = 0; i < 1000000; ++i) {
            const int n = c_snprintf(line, sizeof line, "<trkpt lat=\"%.6f\" lon=\"20\"/>\n", 10 + i * 1e-6);
            good.append(line, n);
        }
        good += "</trkseg></trk></gpx>\n";
        QTest::newRow("million points") << good << "";
    }
    void hostileFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // Each row gets its own folder named after its tag with spaces replaced, so files left by
        // one row never meet another.
        const QString folder = m_dir.filePath("hostile-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        QDir().mkpath(folder);
        resetManagers(folder);
        auto *existing = new COverlayMark;
        existing->name = "kept";
        // Same id as the src of the first waypoint in the failing rows.
        existing->SetObjectID(0xABC);
        g_mark_manager.marks.push_back(existing);
        existing->Dispatch(COverlayObject::ADDED_OR_MOVED);
        // Saving here puts the mark on disk, so the snapshots below hold real content that a
        // failed import must leave alone. The track manager may have nothing to save, so either
        // outcome of its save is accepted.
        QVERIFY(g_mark_manager.SaveIfNeeded());
        QVERIFY(g_track_manager.SaveIfNeeded() || !g_track_manager.changed);
        const QByteArray marksBefore = fileBytes(QString::fromStdString(g_mark_manager.marksPath()));
        const QByteArray tracksBefore = fileBytes(QString::fromStdString(g_track_manager.tracksPath()));

        const QString path = folder + "/in.gpx";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // The file on disk is now the only copy; the test's own buffer, up to about 80 MB, is
        // released before the peak is read.
        bytes.clear();
        bytes.squeeze();
        const long before = peakKilobytes();
        CBounds bound;
        std::string message;
        const bool ok = ImportGPXFile(path.toStdString(), bound, message);
        const long grown = peakKilobytes() - before;
        if (error.isEmpty()) {
            QVERIFY2(ok, message.c_str());
            QCOMPARE(g_track_manager.size(), size_t(1));
            QVERIFY(g_track_manager[0]->getTotalPoints() >= 2); // a straight line thins to its ends
            // Growth limits in kilobytes: 1024 * 1024 (1 GB) for a million imported points, 200 *
            // 1024 (200 MB) for any refused file.
            QVERIFY2(grown < 1024 * 1024, qPrintable(QString::number(grown)));
        } else {
            QVERIFY(!ok);
            QVERIFY2(QString::fromStdString(message).contains(error), message.c_str());
            QVERIFY2(grown < 200 * 1024, qPrintable(QString::number(grown)));
            // A refused file must leave the existing mark, the mark count and both saved files
            // exactly as before, even when the refusal comes after points were read.
            QCOMPARE(existing->name, std::string("kept"));
            QCOMPARE(g_mark_manager.marks.size(), size_t(1));
            QCOMPARE(fileBytes(QString::fromStdString(g_mark_manager.marksPath())), marksBefore);
            QCOMPARE(fileBytes(QString::fromStdString(g_track_manager.tracksPath())), tracksBefore);
        }
        resetManagers(folder);
    }

    // A name or description longer than the files can hold (1,000,000
    // bytes) is cut on import, with a message: the import then saves, and
    // every later save too, and the files read back.
    void overlongTextsAreCut()
    {
        const QString folder = m_dir.filePath("overlong");
        QDir().mkpath(folder);
        resetManagers(folder);
        QStringList boxes;
        // Message box texts are collected here to show that the cut is reported once.
        setMessageBoxPresenter([&boxes](CMessageBoxRequest &r) { boxes.append(QString::fromStdString(r.text)); });
        // One byte over the 1,000,000 the files can hold; kept below is the cut value.
        const QByteArray longText(1000001, 'n');
        const QByteArray text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\">\n"
                                "<wpt lat=\"1\" lon=\"2\"><name>" + longText + "</name><desc>" + longText +
                                "</desc></wpt>\n"
                                "<rte><name>" + longText + "</name><rtept lat=\"1\" lon=\"2\"><name>" + longText +
                                "</name></rtept><rtept lat=\"1.1\" lon=\"2\"/></rte>\n"
                                "<trk><name>" + longText + "</name><trkseg><trkpt lat=\"1\" lon=\"2\"/>"
                                "<trkpt lat=\"1.1\" lon=\"2.1\"/></trkseg></trk>\n</gpx>\n";
        const QString path = folder + "/long.gpx";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        CBounds bound;
        std::string error;
        QVERIFY2(ImportGPXFile(path.toStdString(), bound, error), error.c_str());
        // Back to the silent presenter before the checks, so no later test adds to the local list.
        setMessageBoxPresenter([](CMessageBoxRequest &) {});
        // Five texts are cut: waypoint name and description, route name, route point name and
        // track name. They still raise a single message.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().contains("cut"), qPrintable(boxes.front()));
        const std::string kept(1000000, 'n');
        QCOMPARE(g_mark_manager.marks.size(), size_t(1));
        QCOMPARE(g_mark_manager.routes.size(), size_t(1));
        QCOMPARE(g_track_manager.size(), size_t(1));
        QVERIFY(g_mark_manager.marks[0]->name == kept && g_mark_manager.marks[0]->description == kept);
        QVERIFY(g_mark_manager.routes[0]->name == kept && g_mark_manager.routes[0]->waypoints[0]->name == kept);
        QVERIFY(g_track_manager[0]->name == kept);
        // Saved by the import, nothing left due, no ".tmp" behind.
        QVERIFY(!g_mark_manager.marks_changed && !g_mark_manager.routes_changed && !g_track_manager.changed);
        for (const std::string &file : {g_mark_manager.marksPath(), g_mark_manager.routesPath(),
                                        g_track_manager.tracksPath()}) {
            QVERIFY(QFile::exists(QString::fromStdString(file)));
            QVERIFY(!QFile::exists(QString::fromStdString(file + ".tmp")));
        }
        // Clearing and loading again shows that the cut texts are not only saved but also accepted
        // when read back.
        g_mark_manager.ClearAll();
        g_track_manager.ClearAll();
        QVERIFY(g_mark_manager.LoadFromFile());
        QVERIFY(g_track_manager.LoadFromFile());
        QCOMPARE(g_mark_manager.marks.size(), size_t(1));
        QVERIFY(g_mark_manager.marks[0]->name == kept);
        QVERIFY(g_track_manager[0]->name == kept);
        resetManagers(folder);
    }

    // Export then import: the same objects refilled, none added; a new id
    // makes a new object that keeps it; ids apart only in their upper half
    // are told apart.
    void exportImportReplacesById()
    {
        const QString folder = m_dir.filePath("roundtrip");
        QDir().mkpath(folder);
        resetManagers(folder);
        auto *a = new COverlayMark;
        a->name = "A & <b>";
        a->lat = 10, a->lon = 20;
        // The two ids share their lower 32 bits and differ only in the upper half, so matching by
        // a truncated id would merge them.
        a->SetObjectID(0x100000001ULL);
        auto *b = new COverlayMark;
        b->name = "B";
        b->lat = 11, b->lon = 21;
        b->SetObjectID(0x200000001ULL);
        g_mark_manager.marks = {a, b};
        std::unique_ptr<COverlayTrack> source(makeTrack());
        const QString path = m_dir.filePath("roundtrip.gpx");
        {
            CGPXOutput out(path.toStdString());
            QVERIFY(a->WriteGPX(out.file()) && b->WriteGPX(out.file()) && source->WriteGPX(out.file()));
            QVERIFY(out.close());
        }
        // A separate track in the manager with the source track's id stands for the one that was
        // exported.
        auto *track = makeTrack();
        track->SetObjectID(source->GetObjectID());
        g_track_manager.push_back(track);
        // After the export, the mark and track names change and b is deleted. The import must
        // match them by id and restore them, not add copies.
        a->name = "changed";
        b->DeleteSyncItem();
        track->name = "changed";

        CBounds bound;
        std::string error;
        QVERIFY2(ImportGPXFile(path.toStdString(), bound, error), error.c_str());
        // Still two marks: both file waypoints found their objects by id.
        QCOMPARE(g_mark_manager.marks.size(), size_t(2));
        QCOMPARE(a->name, std::string("A & <b>"));
        QVERIFY(!b->isDeleted());
        QCOMPARE(b->name, std::string("B"));
        QCOMPARE(g_track_manager.size(), size_t(1));
        QCOMPARE(track->name, std::string("Run ]]> & <back>"));
        // All 70 points are refilled into the matched track.
        QCOMPARE(track->getTotalPoints(), 70);
        // The bounds span the track's longitudes from 7 up to mark b's 21.
        QVERIFY(bound.min_x <= 7.0 && bound.max_x >= 21.0);

        // Into a category, with ids nobody has: new objects keep them.
        resetManagers(folder);
        // After the reset no object has these ids, so each import creates a new object that keeps
        // the file's id and takes the category.
        QVERIFY(ImportGPXFileIntoCategory(path.toStdString(), "Trips:2024"));
        QCOMPARE(g_mark_manager.marks.size(), size_t(2));
        // New marks go in at the front, so b, written second, ends up first.
        QCOMPARE(g_mark_manager.marks[0]->object_id, 0x200000001ULL); // inserted at the front
        QCOMPARE(g_mark_manager.marks[1]->object_id, 0x100000001ULL);
        QCOMPARE(g_mark_manager.marks[0]->category, std::string("Trips:2024"));
        QCOMPARE(g_track_manager[0]->category, std::string("Trips:2024"));
        resetManagers(folder);
    }

    // The 1 s run thins on import: the kept points are read points, with
    // both ends.
    void importThinsDenseTrack()
    {
        const QString folder = m_dir.filePath("thin");
        QDir().mkpath(folder);
        resetManagers(folder);
        // The file is read twice: directly with ReadGPX for the full point list, and through the
        // import, which thins.
        const QString path = ovtest::sharedDir() + "/testdata/gpx/strava_run_gpxtpx.gpx";
        GPXDocument doc;
        std::string error;
        QVERIFY(ReadGPX(readBytes(path), doc, error));
        const std::vector<CTrackPoint> &read = doc.tracks.at(0).points;
        QVERIFY(ImportGPXFile(path.toStdString()));
        std::vector<CTrackPoint> kept;
        const COverlayTrack *t = g_track_manager.at(0);
        for (size_t s = 0; s < t->sections.size(); ++s)
            for (int i = s == 0 ? 0 : 1; i < t->sections[s]->count; ++i)
                kept.push_back(t->sections[s]->points[i]);
        // Thinning must drop more than half of this dense run.
        QVERIFY(kept.size() < read.size() / 2);
        QCOMPARE(kept.front().time, read.front().time);
        QCOMPARE(kept.back().time, read.back().time);
        // Every kept point is a read one, in order.
        size_t k = 0;
        for (size_t i = 0; i < read.size() && k < kept.size(); ++i)
            if (kept[k].time == read[i].time && kept[k].lat == read[i].lat && kept[k].lon == read[i].lon)
                ++k;
        QCOMPARE(k, kept.size());
        // Every dropped point lies near the kept line. Each pass drops a point
        // within sqrt(2) m of the line through its neighbours of that pass;
        // later passes may drop those neighbours too, so the distance to the
        // final line can grow a little past that (1.54 m on this run), never
        // far. Distances on a local plane, independent of the program's grid.
        const double mPerDegLat = 111132.95, mPerDegLon = mPerDegLat * std::cos(read.front().lat * M_PI / 180);
        const auto xy = [&](const CTrackPoint &p) {
            return QPointF((p.lon - read.front().lon) * mPerDegLon, (p.lat - read.front().lat) * mPerDegLat);
        };
        double worst = 0;
        size_t seg = 0;
        for (const CTrackPoint &p : read) {
            // Picks the kept segment whose time span holds p, then measures p's distance to that
            // segment, clamping the foot point to its ends. A zero-length segment measures to its
            // start. Read points after the last kept one are not measured.
            while (seg + 1 < kept.size() && kept[seg + 1].time <= p.time)
                ++seg;
            if (seg + 1 >= kept.size())
                break;
            const QPointF a = xy(kept[seg]), b = xy(kept[seg + 1]), q = xy(p);
            const QPointF ab = b - a;
            const double len2 = QPointF::dotProduct(ab, ab);
            const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(q - a, ab) / len2, 0.0, 1.0) : 0.0;
            const QPointF d = q - (a + t * ab);
            worst = std::max(worst, std::hypot(d.x(), d.y()));
        }
        // More than 0.5 m shows that points off the line were really dropped; less than 2 m stays
        // within the bound explained above.
        QVERIFY2(worst > 0.5 && worst < 2.0, qPrintable(QString::number(worst)));
        resetManagers(folder);
    }

    // One object as a complete file; an empty track writes no trk.
    void writeGPXFileAlone()
    {
        std::unique_ptr<COverlayTrack> track(makeTrack());
        const QString path = m_dir.filePath("track.gpx");
        QVERIFY(track->WriteGPXFile(path.toStdString()));
        const QJsonObject got = checkGPX(path);
        QVERIFY(got["schema"].toObject()["ok"].toBool());
        QCOMPARE(got["babel"].toObject()["trk"].toArray().size(), 70);
        // A finished write leaves no sibling such as a temporary "track.gpx.something" beside the
        // file.
        QCOMPARE(QDir(m_dir.path()).entryList({"track.gpx.*"}, QDir::Files), QStringList());

        // A track without points still yields a complete file that passes the schema, just with no
        // trk element.
        COverlayTrack empty;
        QVERIFY(empty.WriteGPXFile(m_dir.filePath("empty.gpx").toStdString()));
        QVERIFY(!fileBytes(m_dir.filePath("empty.gpx")).contains("<trk>"));
        QVERIFY(checkGPX(m_dir.filePath("empty.gpx"))["schema"].toObject()["ok"].toBool());

        // Point times as the XML writer formats them, across the calendar.
        COverlayTrack dated;
        // Times before 1970, around calendar boundaries, and as far as 1e14 s. The test compares
        // against format_time's own text for each, so the file writer and format_time must agree
        // everywhere.
        const double times[] = {1, -1, 951782400, 951868799, 4102444800.0, -2208988800.0, 1e14};
        for (double t : times)
            dated.addPoint({1, 1, t, CTrackPoint::kNoAltitude}, false);
        QVERIFY(dated.WriteGPXFile(m_dir.filePath("dated.gpx").toStdString()));
        const QByteArray datedText = fileBytes(m_dir.filePath("dated.gpx"));
        for (double t : times) {
            std::string text;
            CXMLnode::format_time(t, text);
            QVERIFY2(datedText.contains(QByteArray("<time>") + text.c_str() + "</time>"), text.c_str());
        }

        // CGPXExport::WriteTrack must produce the same bytes as WriteGPXFile for the same track.
        CGPXExport exporter;
        QVERIFY(exporter.WriteTrack(m_dir.filePath("via.gpx").toStdString(), *track));
        QCOMPARE(fileBytes(m_dir.filePath("via.gpx")), fileBytes(path));
    }

    // A write that cannot open, or runs out of room, reports failure, keeps
    // the file it would replace and leaves no partial file behind.
    void failedWriteKeepsOldFile()
    {
        std::unique_ptr<COverlayTrack> small(makeTrack());
        // A path whose folders do not exist: the write fails, and no folder is created on the way.
        QVERIFY(!small->WriteGPXFile(m_dir.filePath("missing/folder/t.gpx").toStdString()));
        QVERIFY(!QFile::exists(m_dir.filePath("missing")));

        const QString disk = m_dir.filePath("small");
        QDir().mkpath(disk);
        // A 64 KB tmpfs gives a disk that fills up. The small track fits; the 3000-point track
        // does not.
        if (!ovtest::mountSmallTmpfs(disk, 64 * 1024))
            QSKIP("cannot mount a tmpfs here");
        const QString path = disk + "/t.gpx";
        QVERIFY(small->WriteGPXFile(path.toStdString()));
        const QByteArray before = fileBytes(path);
        COverlayTrack big;
        big.name = "big";
        for (int i = 0; i < 3000; ++i)
            big.addPoint({45 + i * 1e-4, 7, 1700000000.0 + i, 10}, false);
        // Running out of room must fail the write, keep the earlier bytes, and leave no other
        // file, hidden ones included.
        QVERIFY(!big.WriteGPXFile(path.toStdString()));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList({"t.gpx"}));
        // Detached so the mount goes away even if something still holds it open, letting the
        // temporary folder be removed.
        umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
};

// Runs every test slot through Qt Test, which also parses Qt Test's own command-line options, such
// as a single test function or data row.
int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QGuiApplication app(argc, argv);
    tst_GPX test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GPX.moc"
