// Splitting, joining and thinning tracks, tracks to routes and back, and
// the point-in-area test of routes (also across the antimeridian). Thinning
// of random tracks is replayed by an independent script from the rule alone
// (tests/overlays/thinning.py).
#include "core/DataSource.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr double kMetresPerDegree = 111132.95; // of latitude near 45°N

// A track of `n` points along a meridian `spacing` metres apart, in the list.
COverlayTrack *straightTrack(int n, double spacing = 10, const char *name = "T")
{
    // The track is created with new and handed to g_track_manager below, and the tests never
    // delete it. cleanup's ClearAll empties the list after each test.
    auto *t = new COverlayTrack;
    t->name = name;
    for (int i = 0; i < n; ++i) {
        CTrackPoint p;
        p.lat = 45 + i * spacing / kMetresPerDegree;
        p.lon = 13;
        // One second between points, so the split tests can compare times of known points.
        p.time = 1e9 + i;
        t->addPoint(p, false);
    }
    // Being in the list matters: the split tests read g_track_manager.front() and back() to find
    // where the new part went.
    g_track_manager.push_back(t);
    return t;
}

// Lists the point count of each section in order. Consecutive sections share a point, so 100
// points come out as {64, 37}, since 64 + 37 = 101.
QList<int> sectionCounts(const COverlayTrack *t)
{
    QList<int> counts;
    for (const CTrackSection *s : t->sections)
        counts.append(s->count);
    return counts;
}

} // namespace

class tst_TrackShape : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Requests are dropped unanswered, so no dialog can hold up a test.
        setMessageBoxPresenter([](CMessageBoxRequest &) {});
        PersistantData::LoadAll("shapetest");
        // Any file the managers write lands in m_dir, which QTemporaryDir removes when the test
        // object goes.
        g_track_manager.folder = m_dir.path().toStdString();
        g_mark_manager.folder = m_dir.path().toStdString();
    }

    void cleanup()
    {
        // Runs after every test. Tests that inspect front() or back() need an empty list, and the
        // split, join and clearing tests turn recording on, so it must be off again for the next
        // test.
        g_track_manager.ClearAll();
        g_mark_manager.ClearAll();
        CTrackManager::doRecordTrack = false;
    }

    // Three points 10 m apart, the middle one moved off the line.
    void thinThreePoints_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("along"); // where the middle point lies along the line
        QTest::addColumn<int>("kept");
        // With tolerance 2.0, a middle point 1 m off the line goes and one 1.5 m off stays. These
        // rows pin the limit between the two.
        QTest::newRow("on the line") << 0.0 << 10.0 << 2;
        QTest::newRow("1 m off") << 1.0 << 10.0 << 2;
        QTest::newRow("1.5 m off") << 1.5 << 10.0 << 3;
        // At 25 m the middle point lies past the last point at 20 m, so the track doubles back and
        // the point stays even though it is on the line.
        QTest::newRow("beyond the end: turns back") << 0.0 << 25.0 << 3;
        // At -1 m the point sits 1 m behind the first point, inside the tolerance, so it goes.
        QTest::newRow("within tolerance of the first") << 0.0 << -1.0 << 2;
    }
    void thinThreePoints()
    {
        QFETCH(double, offset);
        QFETCH(double, along);
        QFETCH(int, kept);
        auto *t = new COverlayTrack;
        // A degree of longitude shrinks with the cosine of latitude. At 45°N that is 111132.95 ×
        // 0.7071 ≈ 78,583 m.
        const double metresPerLon = kMetresPerDegree * std::cos(45 * M_PI / 180);
        // The points are (north, east) in metres: the start, the moved middle point, and the end
        // 20 m north.
        for (auto [north, east] : {std::pair{0.0, 0.0}, std::pair{along, offset}, std::pair{20.0, 0.0}}) {
            CTrackPoint p;
            p.lat = 45 + north / kMetresPerDegree;
            p.lon = 13 + east / metresPerLon;
            t->addPoint(p, false);
        }
        g_track_manager.push_back(t);
        // The return value must be true exactly in the rows where the middle point is removed.
        QCOMPARE(t->CompactData(2.0), kept == 2);
        QCOMPARE(t->getTotalPoints(), kept);
    }

    // 64 collinear points: passes leave the two ends, one section.
    void thinCollinearSection()
    {
        // 64 points at 10 m fill exactly one section.
        COverlayTrack *t = straightTrack(64);
        QVERIFY(t->CompactData(2.0));
        QCOMPARE(sectionCounts(t), (QList<int>{2}));
        // Many sections: every section but the last is full again.
        COverlayTrack *zigzag = new COverlayTrack;
        // 400 points 20 m apart northward. The longitude flips between 13 and 13.001 every three
        // points: i = 0..2 give 0, i = 3..5 give 1. 0.001° is about 79 m here, far beyond the
        // tolerance, so the corners survive.
        for (int i = 0; i < 400; ++i) {
            CTrackPoint p;
            p.lat = 45 + i * 20 / kMetresPerDegree;
            p.lon = 13 + ((i / 3) % 2) * 0.001;
            zigzag->addPoint(p, false);
        }
        g_track_manager.push_back(zigzag);
        QVERIFY(zigzag->CompactData(2.0));
        const QList<int> counts = sectionCounts(zigzag);
        // After thinning, the points are packed again, so only the last section may hold fewer
        // than 64.
        for (qsizetype i = 0; i + 1 < counts.size(); ++i)
            QCOMPARE(counts[i], 64);
        // The last point of each section must equal the first of the next, keeping the shared
        // boundary point.
        for (size_t i = 1; i < zigzag->sections.size(); ++i) {
            const CTrackPoint &a = zigzag->sections[i - 1]->points[63];
            const CTrackPoint &b = zigzag->sections[i]->points[0];
            QVERIFY(a.lat == b.lat && a.lon == b.lon);
        }
    }

    // Random tracks, thinned, against the rule replayed independently.
    void thinRandomTracksAgainstRule()
    {
        // A fixed seed gives the same twenty tracks on every run, so a failure can be reproduced.
        QRandomGenerator random(29);
        QJsonArray sections;
        const double tolerance = 25.0;
        for (int round = 0; round < 20; ++round) {
            auto *t = new COverlayTrack;
            // A random walk: the heading turns by up to ±30° per point and the step is 0 to 30 m.
            // The 0.7 factor approximates cos 45° for longitude. n ranges from 2 to 201.
            double lat = 45, lon = 13, heading = random.bounded(360.0);
            const int n = 2 + int(random.bounded(200));
            for (int i = 0; i < n; ++i) {
                heading += random.bounded(60.0) - 30;
                const double step = random.bounded(30.0);
                lat += step * std::cos(heading * M_PI / 180) / kMetresPerDegree;
                lon += step * std::sin(heading * M_PI / 180) / (kMetresPerDegree * 0.7);
                CTrackPoint p;
                p.lat = lat;
                p.lon = lon;
                t->addPoint(p, false);
            }
            g_track_manager.push_back(t);
            // The grid origin must be set before t->grid converts points and thins sections below.
            QVERIFY(t->SetGridOrigin());
            for (const CTrackSection *s : t->sections) {
                // A copy is thinned, so s keeps every original point for the index matching that
                // follows.
                CTrackSection copy;
                copy.count = s->count;
                std::copy(s->points, s->points + s->count, copy.points);
                copy.CompactData(t->grid, tolerance);
                QJsonArray xy, kept;
                int k = 0;
                for (int i = 0; i < s->count; ++i) {
                    double x, y;
                    t->grid.latlon_to_xy(s->points[i].lat, s->points[i].lon, x, y);
                    xy.append(QJsonArray{x, y});
                    // k walks the thinned copy while i walks the original. A point counts as kept
                    // only when it matches the copy's next point exactly, so the survivors must
                    // appear in their original order.
                    if (k < copy.count && copy.points[k].lat == s->points[i].lat &&
                        copy.points[k].lon == s->points[i].lon) {
                        kept.append(i);
                        ++k;
                    }
                }
                // Every point of the copy must have been matched. A point not in the original, or
                // out of order, leaves k short.
                QCOMPARE(k, copy.count);
                sections.append(QJsonObject{{"xy", xy}, {"kept", kept}});
            }
        }
        const QString path = m_dir.path() + "/thinning.json";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file holds {"tolerance", "sections": [{"xy", "kept"}]}, where the xy values are grid
        // coordinates and kept lists the indices of surviving points.
        f.write(QJsonDocument(QJsonObject{{"tolerance", tolerance}, {"sections", sections}}).toJson());
        f.close();
        QProcess p;
        p.start(ovtest::python(), {ovtest::sourceDir() + "/tests/overlays/thinning.py", path});
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        const QByteArray out = p.readAllStandardOutput();
        // The script must print a JSON object with "ok" true. Its whole output is shown on
        // failure.
        QVERIFY2(QJsonDocument::fromJson(out).object().value("ok").toBool(), out.constData());
    }

    // Splits of a 100-point track (sections of 64 and 37 points).
    void split_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<QList<int>>("moved");
        // Points 0..10 stay, giving 11. The new track gets points 10..63 of the first section, 54
        // points, then the whole second section of 37.
        QTest::newRow("point 10 of the first") << 0 << 10 << QList<int>{11} << QList<int>{54, 37};
        // Point 0 of the second section is the same point as point 63 of the first, so rows 2 and
        // 3 end alike.
        QTest::newRow("point 0 of the second") << 1 << 0 << QList<int>{64} << QList<int>{37};
        QTest::newRow("last point of the first") << 0 << 63 << QList<int>{64} << QList<int>{37};
    }
    void split()
    {
        QFETCH(int, section);
        QFETCH(int, index);
        QFETCH(QList<int>, kept);
        QFETCH(QList<int>, moved);
        COverlayTrack *t = straightTrack(100, 10, "Walk");
        // The width and category are set so the checks below can see them carried over to the new
        // track.
        t->line_appearance.width = 4;
        t->category = "C";
        QCOMPARE(sectionCounts(t), (QList<int>{64, 37}));
        // Copied before the split, because the split rearranges the sections.
        const CTrackPoint at = t->sections[size_t(section)]->points[index];
        COverlayTrack *other = t->SplitTrack(t->sections[size_t(section)], index);
        QVERIFY(other);
        QCOMPARE(other->name, std::string("Walk-split"));
        QCOMPARE(other->line_appearance.width, 4.0f);
        QCOMPARE(other->category, std::string("C"));
        // With recording off the new part goes to the front. splitRecordedTrack expects the back
        // instead.
        QCOMPARE(g_track_manager.front(), other); // not recording: at the front
        QCOMPARE(sectionCounts(t), kept);
        QCOMPARE(sectionCounts(other), moved);
        QCOMPARE(t->lastPoint()->lat, at.lat);
        QCOMPARE(other->firstPoint()->lat, at.lat); // the split point is in both
        // The new track's created_time is taken from its first point.
        QCOMPARE(other->created_time, other->firstPoint()->time);
        for (CTrackSection *s : other->sections)
            QCOMPARE(s->track, other);
    }

    // Splitting the recorded track: recording goes on into the newer part.
    void splitRecordedTrack()
    {
        COverlayTrack *t = straightTrack(10);
        // Recording is on before the split, so the later part is placed last and goes on
        // recording.
        CTrackManager::doRecordTrack = true;
        COverlayTrack *other = t->SplitTrack(t->sections[0], 4);
        QCOMPARE(g_track_manager.back(), other);
        QVERIFY(other->isRecording());
    }

    void join_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("points");
        // The gap is applied to both latitude and longitude. At 5e-7 b's first point counts as a's
        // last, giving 10 + 10 - 1 = 19 points. At 1e-6 it is added, giving 20.
        QTest::newRow("5e-7 apart: shared") << 5e-7 << 19;
        QTest::newRow("1e-6 apart: added") << 1e-6 << 20;
    }
    void join()
    {
        QFETCH(double, gap);
        QFETCH(int, points);
        COverlayTrack *a = straightTrack(10, 10, "A");
        auto *b = new COverlayTrack;
        b->name = "B";
        for (int i = 0; i < 10; ++i) {
            CTrackPoint p = *a->lastPoint();
            // 1e-4 degrees of latitude is about 11 m between b's points.
            p.lat += i * 1e-4 + gap;
            p.lon += gap;
            b->addPoint(p, false);
        }
        g_track_manager.push_back(b);
        // b is last in the list, so with recording on it is the track being recorded.
        CTrackManager::doRecordTrack = true; // b is being recorded
        a->JoinTrack(b);
        QCOMPARE(a->getTotalPoints(), points);
        QVERIFY(b->isDeleted());
        QCOMPARE(g_track_manager.back(), a); // recording continues in the joined track
        QVERIFY(CTrackManager::doRecordTrack);
        // Joining a track with itself must leave its points unchanged.
        a->JoinTrack(a);
        QCOMPARE(a->getTotalPoints(), points);
    }

    // A straight 1 km track of 101 points, tolerance 400 m²: the ends of
    // the sections stay.
    void trackToRoute()
    {
        COverlayTrack *t = straightTrack(101, 10);
        // 64 + 38 - 1 shared = 101 points.
        QCOMPARE(sectionCounts(t), (QList<int>{64, 38}));
        auto *route = new COverlayRoute;
        g_mark_manager.routes.push_back(route);
        QCOMPARE(t->TrackToRoute(400.0, *route), size_t(0));
        // On a straight line only the start, the section boundary (points[63]) and the end survive
        // the 400 m² tolerance.
        QCOMPARE(route->waypoints.size(), size_t(3));
        QCOMPARE(route->waypoints[1]->lat, t->sections[0]->points[63].lat);
        QCOMPARE(route->waypoints[2]->lat, t->lastPoint()->lat);
        // Each waypoint must be typed as a route waypoint and point back to its route.
        QCOMPARE(int(route->waypoints[0]->type()), int(COverlayObject::ROUTE_WAYPOINT));
        QCOMPARE(route->waypoints[0]->route, route);
        // And back: a route's waypoints as track points without time or
        // altitude.
        auto *back = new COverlayTrack;
        route->ConvertToTrack(*back);
        g_track_manager.push_back(back);
        QCOMPARE(back->getTotalPoints(), 3);
        // The converted points carry no time (0) and no valid altitude.
        QCOMPARE(back->lastPoint()->time, 0.0);
        QVERIFY(!CTrackPoint::validAltitude(back->lastPoint()->altitude));
    }

    // A fence across the antimeridian holds the points inside it.
    void enclosedAcrossAntimeridian_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<bool>("inside");
        QTest::newRow("inside, east side") << -17.0 << 179.5 << true;
        QTest::newRow("inside, west side") << -17.0 << -179.5 << true;
        QTest::newRow("outside, far west") << -17.0 << 0.0 << false;
        QTest::newRow("outside, north") << -15.0 << 179.9 << false;
    }
    void enclosedAcrossAntimeridian()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(bool, inside);
        auto *route = new COverlayRoute;
        g_mark_manager.routes.push_back(route);
        // The corners enclose a box 2° wide centred on 180°. Read without the crossing, the same
        // corners would span 358° and hold longitude 0.
        for (auto [la, lo] : {std::pair{-16.0, 179.0}, std::pair{-16.0, -179.0}, std::pair{-18.0, -179.0},
                              std::pair{-18.0, 179.0}}) {
            // The static flag is set only around the constructor, so it is false again for any
            // mark built later.
            COverlayMark::creating_route = true;
            auto *w = new COverlayMark;
            COverlayMark::creating_route = false;
            w->lat = la;
            w->lon = lo;
            route->addWaypoint(w);
        }
        QCOMPARE(route->pointIsEnclosed(lat, lon), inside);
    }

    // All overlays cleared: recording stops.
    void allClearedStopsRecording()
    {
        g_track_manager.startTrackRecording();
        QVERIFY(CTrackManager::doRecordTrack);
        COverlayMark notice;
        // A mark on the stack dispatches ALL_CLEARED, and that alone must stop recording.
        notice.Dispatch(COverlayObject::ALL_CLEARED);
        QVERIFY(!CTrackManager::doRecordTrack);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_TrackShape test;
    // QTest runs the private slots in order, with cleanup after each one and each _data slot
    // feeding its test's rows.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_TrackShape.moc"
