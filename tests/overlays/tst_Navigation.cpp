// Goto and follow-route navigation and the navigation alarms, driven by
// voyages of own-ship fixes published on the data bus: the navigation
// record is read by a bus listener, the alerts by a recording display.
// Distances and bearings are checked against GeodSolve.
#include "core/DataSource.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"
#include "core/Units.h"
#include "input/Feed_AutopilotRMB.h"
#include "input/OverlayGPSPosition.h"
#include "input/UserNotificationManager.h"
#include "overlays/CSVImport.h"
#include "overlays/GPXOutput.h"
#include "overlays/GPXReader.h"
#include "overlays/MarkManager.h"

#include "../core/ExternalTool.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Every navigation record published, copied as it was.
struct GotoListener : Listener<CDataGotoMark>
{
    std::vector<CDataGotoMark> records;
    void OnUpdate(CDataGotoMark &g) override { records.push_back(g); }
    const CDataGotoMark &last() const { return records.back(); }
};

// The alert display: every show and cancel in order.
struct AlertLog : UserNotificationManager::UserInterface
{
    struct Entry
    {
        bool shown;
        UserNotificationManager::Id id;
        std::string title, text;
    };
    std::vector<Entry> entries;
    void ShowNotification(UserNotificationManager::Id id, const std::string &title, const std::string &text) override
    {
        entries.push_back({true, id, title, text});
    }
    void CancelNotification(UserNotificationManager::Id id) override { entries.push_back({false, id, {}, {}}); }
};
AlertLog *g_alerts = nullptr;

// A point `east` and `north` metres from (lat, lon) on a flat grid there.
std::pair<double, double> offset(double lat, double lon, double east, double north)
{
    CSimpleGrid g;
    g.SetOrigin(lat, lon);
    double a, b;
    g.xy_to_latlon(east, north, a, b);
    return {a, b};
}

// One own-ship fix on the bus; course 999 is none; the averaged course is
// the unit vector of `avgCourse` when given.
void fix(double lat, double lon, float gpsCourse = 999, float avgCourse = 999)
{
    CDataGPSPosition p;
    p.fix_status = 1;
    p.latitude = lat;
    p.longitude = lon;
    p.grid.SetOrigin(lat, lon);
    p.gps_course = gpsCourse;
    if (avgCourse != 999) {
        p.averaged_course = avgCourse;
        p.avg_east = float(std::sin(avgCourse * M_PI / 180));
        p.avg_north = float(std::cos(avgCourse * M_PI / 180));
        p.averaged_speed = 5;
    }
    Listener<CDataGPSPosition>::Publish(p);
}

COverlayMark *freeMark(double lat, double lon, const char *name = "Buoy")
{
    COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, lat, lon);
    mark->name = name;
    return mark;
}

// A route through points given in metres (east, north) from (lat0, lon0).
COverlayRoute *routeOfNavigation(double lat0, double lon0, const std::vector<std::pair<double, double>> &points,
                       const char *name = "R")
{
    auto *route = new COverlayRoute;
    route->name = name;
    int i = 0;
    for (const auto &[e, n] : points) {
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        std::tie(wp->lat, wp->lon) = offset(lat0, lon0, e, n);
        wp->name = std::string(name) + "W" + std::to_string(++i);
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    return route;
}

constexpr double kLat = 47.0, kLon = -3.0;

// A fix `east`, `north` metres from the test origin.
void fixAt(double east, double north, float gpsCourse = 999, float avgCourse = 999)
{
    const auto [lat, lon] = offset(kLat, kLon, east, north);
    fix(lat, lon, gpsCourse, avgCourse);
}

// The number between `head` and `tail` of an alert text; NaN when the text
// has another shape.
double metresIn(const std::string &text, const std::string &head, const std::string &tail)
{
    if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return NAN;
    bool ok = false;
    const double v = QString::fromStdString(text.substr(head.size(), text.size() - head.size() - tail.size())).toDouble(&ok);
    return ok ? v : NAN;
}

size_t shownCount(UserNotificationManager::Id id, size_t from = 0)
{
    size_t n = 0;
    for (size_t i = from; i < g_alerts->entries.size(); ++i)
        n += g_alerts->entries[i].shown && g_alerts->entries[i].id == id;
    return n;
}

bool cancelledSince(UserNotificationManager::Id id, size_t from)
{
    for (size_t i = from; i < g_alerts->entries.size(); ++i)
        if (!g_alerts->entries[i].shown && g_alerts->entries[i].id == id)
            return true;
    return false;
}

} // namespace

class tst_Navigation : public QObject
{
    Q_OBJECT

    std::unique_ptr<GotoListener> m_goto;
    QTemporaryDir m_dir;
    std::vector<CMessageBoxRequest> m_boxes;

private Q_SLOTS:
    void initTestCase()
    {
        setMessageBoxPresenter([this](CMessageBoxRequest &r) { m_boxes.push_back(r); });
        PersistantData::LoadAll("navtest");
        g_alerts = new AlertLog;
        g_user_notification_manager.AddInterface(g_alerts);
        CUnits::Default->set_unit_family(CUnits::metric);
    }

    void init()
    {
        CMarkManager &m = g_mark_manager;
        m.ClearAll();
        m.folder = m_dir.path().toStdString();
        m.auto_reverse = false;
        m.cross_track_alarm = 0;
        CMarkManager::enable_alarm_notifications = true;
        m_goto = std::make_unique<GotoListener>();
        g_alerts->entries.clear();
        m_boxes.clear();
    }

    void cleanup()
    {
        g_mark_manager.CancelNavigation();
        g_mark_manager.ClearAll();
        m_goto.reset();
    }

    // A goto started 3 m from the mark gives a distance but no bearing until
    // the ship is beyond 5 m; the leg starts at that first position. The
    // cross-track sign follows the side of the leg; moving the mark keeps
    // the leg's start; deleting it ends navigation with an idle record.
    void gotoLegAndChanges()
    {
        CMarkManager &m = g_mark_manager;
        COverlayMark *mark = freeMark(kLat, kLon);
        fixAt(0, -3);
        m.SetGoto(mark);
        QCOMPARE(m_goto->last().mark, mark);
        QCOMPARE(mark->goto_target, uint8_t(1));
        fixAt(0, -3);
        QVERIFY(std::fabs(m_goto->last().distance - 3) < 0.01);
        QCOMPARE(m_goto->last().bearing, 999.0f);
        QCOMPARE(m_goto->last().leg_length, 0.0f);

        fixAt(0, -200); // the leg runs north from here
        const CDataGotoMark &g = m_goto->last();
        QVERIFY(std::fabs(g.leg_length - 200) < 0.1);
        QVERIFY(std::fabs(g.leg_start_y + 200) < 0.1 && std::fabs(g.leg_start_x) < 0.1);
        QVERIFY(g.bearing < 0.5 || g.bearing > 359.5);
        const struct
        {
            double east;
            float sign;
        } sides[] = {{30, 1}, {-30, -1}};
        for (const auto &s : sides) {
            fixAt(s.east, -100);
            QVERIFY2(std::fabs(m_goto->last().cross_track - s.sign * 30) < 0.1,
                     qPrintable(QString::number(m_goto->last().cross_track)));
            QCOMPARE(m_goto->last().remaining_after, 0.0f);
            QVERIFY(!m_goto->last().mark_after);
        }

        // The mark moves 100 m east: the leg still starts where it did.
        std::tie(mark->lat, mark->lon) = offset(kLat, kLon, 100, 0);
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        fixAt(0, -100);
        const CDataGotoMark &moved = m_goto->last();
        QVERIFY(std::fabs(moved.leg_start_x + 100) < 0.2 && std::fabs(moved.leg_start_y + 200) < 0.2);
        QVERIFY(std::fabs(moved.distance - std::hypot(100, 100)) < 0.5);

        const size_t before = m_goto->records.size();
        m.DeleteMark(mark);
        QCOMPARE(m_goto->records.size(), before + 1);
        QVERIFY(!m_goto->last().mark);
        QCOMPARE(m_goto->last().bearing, 999.0f);
        QVERIFY(!m.goto_data.grid.isValid());
        fixAt(0, -50); // idle: nothing per fix
        QCOMPARE(m_goto->records.size(), before + 1);
    }

    // Nothing subscribes: no record is made or sent, and no navigation runs.
    void publishesOnlyWhileSubscribed()
    {
        CMarkManager &m = g_mark_manager;
        COverlayMark *mark = freeMark(kLat, kLon);
        m_goto.reset();
        // The autopilot output of the position input is the program's
        // standing reader: without it nobody reads.
        CFeed_AutopilotRMB::the_Feed_AutopilotRMB.DetachListener();
        QVERIFY(!Listener<CDataGotoMark>::pDatasource->hasListeners());
        m.SetGoto(mark);
        fixAt(0, -100);
        QCOMPARE(m.goto_data.bearing, 999.0f); // no update ran
        m_goto = std::make_unique<GotoListener>();
        fixAt(0, -100);
        QCOMPARE(m_goto->records.size(), size_t(1));
        QVERIFY(m_goto->last().bearing < 0.5 || m_goto->last().bearing > 359.5);
    }

    // Distance and bearing to marks near and far agree with the geodesic.
    void distanceAndBearingAgainstGeodSolve_data()
    {
        QTest::addColumn<double>("km");
        QTest::addColumn<double>("distanceTolerance"); // relative
        QTest::addColumn<double>("bearingTolerance");  // degrees
        QTest::newRow("1 km") << 1.0 << 1e-3 << 0.1;
        QTest::newRow("100 km") << 100.0 << 1e-3 << 0.1;
        QTest::newRow("1000 km") << 1000.0 << 5e-3 << 0.5;
    }
    void distanceAndBearingAgainstGeodSolve()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        QFETCH(double, km);
        QFETCH(double, distanceTolerance);
        QFETCH(double, bearingTolerance);
        const double origins[][2] = {{0, 0}, {47, -3}, {65, 20}, {-40, 175}, {-17, 179.5}};
        QString input;
        for (const auto &o : origins)
            for (int az = 0; az < 360; az += 45)
                input += QString("%1 %2 %3 %4\n").arg(o[0]).arg(o[1]).arg(az).arg(km * 1000, 0, 'f', 3);
        const auto rows = ovtest::toolLines(ovtest::runTool("GeodSolve", {"-p", "9"}, input));
        QCOMPARE(rows.size(), qsizetype(std::size(origins) * 8));
        CMarkManager &m = g_mark_manager;
        int i = 0;
        for (const auto &o : origins)
            for (int az = 0; az < 360; az += 45, ++i) {
                COverlayMark *mark = freeMark(rows[i][0].toDouble(), rows[i][1].toDouble());
                m.SetGoto(mark);
                fix(o[0], o[1]);
                const CDataGotoMark &g = m_goto->last();
                double db = std::fabs(g.bearing - az);
                db = std::min(db, 360 - db);
                QVERIFY2(std::fabs(g.distance - km * 1000) <= distanceTolerance * km * 1000 && db <= bearingTolerance,
                         qPrintable(QString("from %1,%2 azimuth %3: %4 m, %5°")
                                        .arg(o[0]).arg(o[1]).arg(az).arg(g.distance).arg(g.bearing)));
                QVERIFY(std::fabs(g.to_mark_east - std::sin(az * M_PI / 180)) < 0.01);
            }
    }

    // Route following, one row per situation: the waypoint navigated to,
    // the one after it and the route length after it.
    void followRoute_data()
    {
        QTest::addColumn<QList<QPointF>>("route");    // metres east, north
        QTest::addColumn<QPointF>("position");        // metres east, north
        QTest::addColumn<float>("avgCourse");         // 999: none
        QTest::addColumn<int>("legs");
        QTest::addColumn<int>("mark");                // waypoint index
        QTest::addColumn<int>("after");               // -1: none
        QTest::addColumn<double>("remaining");
        QTest::addColumn<double>("crossTrack");
        // The second waypoint 4 m from the first has no leg of its own.
        const QList<QPointF> shortSecond{{0, 0}, {0, 4}, {0, 1000}};
        QTest::newRow("4 m waypoint") << shortSecond << QPointF(20, 500) << 999.0f << 1 << 2 << -1 << 0.0 << 20.0;
        // Before the first start line, nearest the first waypoint.
        const QList<QPointF> ell{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 2000}};
        QTest::newRow("before the start") << ell << QPointF(0, -50) << 999.0f << 3 << 0 << 1 << 3000.0 << 0.0;
        QTest::newRow("first leg, left") << ell << QPointF(-15, 300) << 0.0f << 3 << 1 << 2 << 2000.0 << -15.0;
        // Past the start lines of legs 1 and 2 (the bisector at the corner)
        // but not of leg 3: leg 2.
        QTest::newRow("second leg") << ell << QPointF(400, 980) << 90.0f << 3 << 2 << 3 << 1000.0 << 20.0;
        QTest::newRow("corner bisector") << ell << QPointF(-10, 1010) << 0.0f << 3 << 2 << 3 << 1000.0 << -10.0;
        QTest::newRow("last leg, right") << ell << QPointF(1025, 1500) << 0.0f << 3 << 3 << -1 << 0.0 << 25.0;
        // Out and back 46 m apart: forwards at 36 m (1296 m²) beats 10 m
        // against the return leg (4 × 100 + 900 = 1300 m²).
        const QList<QPointF> back46{{0, 0}, {0, 1000}, {46, 1000}, {46, 0}};
        QTest::newRow("forward at 36 m") << back46 << QPointF(36, 500) << 0.0f << 3 << 1 << 2 << 1046.0 << 36.0;
        const QList<QPointF> back47{{0, 0}, {0, 1000}, {47, 1000}, {47, 0}};
        QTest::newRow("against at 10 m") << back47 << QPointF(37, 500) << 0.0f << 3 << 3 << -1 << 0.0 << 10.0;
    }
    void followRoute()
    {
        QFETCH(QList<QPointF>, route);
        QFETCH(QPointF, position);
        QFETCH(float, avgCourse);
        QFETCH(int, legs);
        QFETCH(int, mark);
        QFETCH(int, after);
        QFETCH(double, remaining);
        QFETCH(double, crossTrack);
        std::vector<std::pair<double, double>> points;
        for (const QPointF &p : route)
            points.emplace_back(p.x(), p.y());
        COverlayRoute *r = routeOfNavigation(kLat, kLon, points);
        g_mark_manager.SetFollowRoute(r);
        QVERIFY(!g_mark_manager.goto_data.mark);
        fixAt(position.x(), position.y(), 999, avgCourse);
        QCOMPARE(int(r->segments.size()), legs);
        const CDataGotoMark &g = m_goto->last();
        QCOMPARE(g.route, r);
        QCOMPARE(g.mark, r->waypoints[size_t(mark)]);
        QCOMPARE(g.mark_after, after < 0 ? nullptr : r->waypoints[size_t(after)]);
        QVERIFY2(std::fabs(g.remaining_after - remaining) < 0.5, qPrintable(QString::number(g.remaining_after)));
        QVERIFY2(std::fabs(g.cross_track - crossTrack) < 0.5, qPrintable(QString::number(g.cross_track)));
        for (const COverlayMark *w : r->waypoints)
            QCOMPARE(w->goto_target, uint8_t(0));
    }

    // Near the last waypoint with a course opposite to the bearing the route
    // turns round; a smaller turn or no course leaves it.
    void autoReverse_data()
    {
        QTest::addColumn<float>("course");
        QTest::addColumn<bool>("reverses");
        QTest::newRow("170° to the right") << 170.0f << true;
        QTest::newRow("170° to the left") << 190.0f << true;
        QTest::newRow("130°") << 130.0f << false;
        QTest::newRow("no course") << 999.0f << false;
    }
    void autoReverse()
    {
        QFETCH(float, course);
        QFETCH(bool, reverses);
        CMarkManager &m = g_mark_manager;
        m.auto_reverse = true;
        COverlayRoute *r = routeOfNavigation(kLat, kLon, {{0, 0}, {0, 500}, {0, 1000}});
        COverlayMark *first = r->waypoints.front(), *last = r->waypoints.back();
        m.SetFollowRoute(r);
        fixAt(0, 700, 0, 0);
        QCOMPARE(m_goto->last().mark, last);
        fixAt(0, 950, course, 0); // 10 % of the last leg before its end
        fixAt(0, 940, course, course == 999 ? 0 : course);
        if (reverses) {
            QCOMPARE(r->waypoints.front(), last);
            QCOMPARE(m_goto->last().mark, r->waypoints[1]);
            fixAt(0, 400, 180, 180);
            QCOMPARE(m_goto->last().mark, first);
        } else {
            QCOMPARE(r->waypoints.front(), first);
            QCOMPARE(m_goto->last().mark, last);
        }
        m.auto_reverse = false;
    }

    // A route across the antimeridian near Fiji: legs of about 100 km as
    // GeodSolve measures them, and the leg across 180° is followed.
    void routeAcrossAntimeridian()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const double pts[][2] = {{-17.0, 178.6}, {-17.2, 179.5}, {-16.9, -179.6}, {-17.1, -178.7}};
        auto *route = new COverlayRoute;
        route->name = "Koro Sea";
        for (const auto &p : pts) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = p[0];
            wp->lon = p[1];
            route->addWaypoint(wp);
        }
        g_mark_manager.routes.push_back(route);
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        QString input;
        for (int i = 0; i + 1 < 4; ++i)
            input += QString("%1 %2 %3 %4\n").arg(pts[i][0]).arg(pts[i][1]).arg(pts[i + 1][0]).arg(pts[i + 1][1]);
        const auto rows = ovtest::toolLines(ovtest::runTool("GeodSolve", {"-i", "-p", "6"}, input));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(route->InitSegments(), size_t(3));
        for (int i = 0; i < 3; ++i) {
            const double s12 = rows[i][2].toDouble();
            QVERIFY2(std::fabs(route->segments[size_t(i)].length - s12) < 2e-3 * s12,
                     qPrintable(QString("leg %1: %2 m, GeodSolve %3 m").arg(i).arg(route->segments[size_t(i)].length).arg(s12)));
        }
        g_mark_manager.SetFollowRoute(route);
        fix(-17.05, 179.95, 999, 70); // on the second leg, just west of 180°
        const CDataGotoMark &g = m_goto->last();
        QCOMPARE(g.mark, route->waypoints[2]);
        QCOMPARE(g.mark_after, route->waypoints[3]);
        QVERIFY2(std::fabs(g.remaining_after - rows[2][2].toDouble()) < 2e-3 * rows[2][2].toDouble(),
                 qPrintable(QString::number(g.remaining_after)));
        QVERIFY2(std::fabs(g.cross_track) < 5000, qPrintable(QString::number(g.cross_track)));
        QVERIFY(g.distance < 60000);
    }

    // Following survives a save and a load; a moved route is searched anew.
    void resumesFromSavedFlags()
    {
        CMarkManager &m = g_mark_manager;
        COverlayRoute *r = routeOfNavigation(kLat, kLon, {{0, 0}, {0, 1000}, {1000, 1000}}, "Saved");
        m.SetFollowRoute(r);
        m.routes_changed = true;
        QVERIFY(m.SaveIfNeeded());
        m.ClearAll();
        QVERIFY(m.LoadFromFile());
        QCOMPARE(m.routes.size(), size_t(1));
        QCOMPARE(m.goto_data.route, m.routes[0]);
        fixAt(10, 1500, 999, 90);
        QCOMPARE(m_goto->last().mark, m.routes[0]->waypoints[2]);
        COverlayMark *goal = freeMark(kLat, kLon + 0.01, "Goal");
        m.SetGoto(goal);
        QVERIFY(!m.routes[0]->following);
        m.marks_changed = true;
        QVERIFY(m.SaveIfNeeded());
        m.ClearAll();
        QVERIFY(m.LoadFromFile());
        QVERIFY(m.goto_data.mark && m.goto_data.mark->name == "Goal");
        QVERIFY(!m.goto_data.route);
    }

    // The record's times and axis from the own ship's averaged motion: no
    // time while moving across the leg, however fast.
    void timesToWaypoint_data()
    {
        QTest::addColumn<float>("course"); // averaged, degrees; the leg runs north
        QTest::addColumn<float>("speed");  // knots
        QTest::addColumn<float>("toNext");  // seconds
        QTest::addColumn<float>("afterNext");
        QTest::newRow("along at 10 kn") << 0.0f << 10.0f << 360.0f << 720.0f;
        QTest::newRow("60° off at 10 kn") << 60.0f << 10.0f << 720.0f << 720.0f;
        QTest::newRow("across at 30 kn") << 90.0f << 30.0f << 0.0f << 240.0f;
        QTest::newRow("stopped") << 0.0f << 0.0f << 0.0f << 0.0f;
    }
    void timesToWaypoint()
    {
        QFETCH(float, course);
        QFETCH(float, speed);
        QFETCH(float, toNext);
        QFETCH(float, afterNext);
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.fix_status = 1;
        own.avg_east = float(std::sin(course * M_PI / 180));
        own.avg_north = float(std::cos(course * M_PI / 180));
        own.averaged_speed = speed;
        CDataGotoMark g;
        g.leg_normal_east = 1; // the leg runs north
        g.leg_normal_north = 0;
        g.distance = 1852;
        g.remaining_after = 3704;
        QVERIFY2(std::fabs(g.time_to_next_WP() - toNext) < 0.5, qPrintable(QString::number(g.time_to_next_WP())));
        QVERIFY(std::fabs(g.additional_time_after_WP() - afterNext) < 0.5);
        float axis = 0;
        QVERIFY(g.GetAxis(axis));
        QCOMPARE(axis, 0.0f);
        g.leg_normal_east = 0;
        QVERIFY(!g.GetAxis(axis));
        QCOMPARE(axis, 999.0f);
        own.fix_status = 0;
        QCOMPARE(g.time_to_next_WP(), 0.0f);
    }

    // ---- Alarms -------------------------------------------------------------------------------

    // The proximity alarm (inner radius 0) and the anchor alarm: raised once
    // on entry with the mark's own id, updated while inside, withdrawn on
    // leaving. An anchor dragged beyond the outer radius is not alarmed.
    void markAlarms_data()
    {
        QTest::addColumn<float>("inner");
        QTest::addColumn<float>("outer");
        QTest::addColumn<QList<double>>("voyage");  // metres north of the mark
        QTest::addColumn<QList<int>>("shown");      // 1 alert shown after each fix
        QTest::addColumn<QString>("title");
        QTest::newRow("proximity") << 0.0f << 100.0f << QList<double>{150, 99, 60, 101} << QList<int>{0, 1, 1, 0}
                                   << "Proximity alarm";
        QTest::newRow("anchor") << 30.0f << 1060.0f << QList<double>{20, 30.5, 500, 25} << QList<int>{0, 1, 1, 0}
                                << "Anchor alarm";
        QTest::newRow("anchor drag out and back") << 30.0f << 1060.0f << QList<double>{40, 1100, 1000}
                                                  << QList<int>{1, 0, 1} << "Anchor alarm";
    }
    void markAlarms()
    {
        QFETCH(float, inner);
        QFETCH(float, outer);
        QFETCH(QList<double>, voyage);
        QFETCH(QList<int>, shown);
        QFETCH(QString, title);
        COverlayMark *mark = freeMark(kLat, kLon, "Anchorage");
        mark->anchor_radius = inner;
        mark->proximity_radius = outer;
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        const auto id = UserNotificationManager::Id(mark->GetKey());
        bool wasShown = false;
        for (int i = 0; i < voyage.size(); ++i) {
            const size_t from = g_alerts->entries.size();
            fixAt(0, voyage[i]);
            QCOMPARE(g_user_notification_manager.IsActive(id), shown[i] != 0);
            QCOMPARE(int(mark->alarm_shown), shown[i]);
            if (shown[i]) {
                QCOMPARE(shownCount(id, from), size_t(1));
                const AlertLog::Entry &e = g_alerts->entries.back();
                QCOMPARE(QString::fromStdString(e.title), title);
                double shownMetres = metresIn(e.text, "Anchorage is ", " m away");
                if (std::isnan(shownMetres))
                    shownMetres = 1000 * metresIn(e.text, "Anchorage is ", " km away");
                QVERIFY2(std::fabs(shownMetres - voyage[i]) < 0.01 * voyage[i], e.text.c_str());
            } else if (wasShown) {
                QVERIFY(cancelledSince(id, from));
            }
            wasShown = shown[i] != 0;
        }
    }

    // Exclusion zones alarm inside, geofences outside; leaving the condition
    // withdraws the alert.
    void fenceAlarms()
    {
        COverlayRoute *zone = routeOfNavigation(kLat, kLon, {{0, 0}, {0, 500}, {500, 500}, {500, 0}}, "Shoal");
        zone->exclusion_alarm = 1;
        zone->Dispatch(COverlayObject::ADDED_OR_MOVED);
        COverlayRoute *fence = routeOfNavigation(kLat, kLon, {{-1000, -1000}, {-1000, 2000}, {2000, 2000}, {2000, -1000}}, "Bay");
        fence->geofence_alarm = 1;
        fence->Dispatch(COverlayObject::ADDED_OR_MOVED);
        const auto zoneId = UserNotificationManager::Id(zone->GetKey());
        const auto fenceId = UserNotificationManager::Id(fence->GetKey());
        fixAt(-100, 250);
        QVERIFY(!g_user_notification_manager.IsActive(zoneId) && !g_user_notification_manager.IsActive(fenceId));
        fixAt(250, 250);
        QVERIFY(g_user_notification_manager.IsActive(zoneId));
        QCOMPARE(g_alerts->entries.back().title, std::string("Exclusion Zone Alarm"));
        QCOMPARE(g_alerts->entries.back().text, std::string("You are in Shoal"));
        size_t from = g_alerts->entries.size();
        fixAt(700, 250);
        QVERIFY(cancelledSince(zoneId, from) && !g_user_notification_manager.IsActive(zoneId));
        fixAt(2500, 250);
        QVERIFY(g_user_notification_manager.IsActive(fenceId));
        QCOMPARE(g_alerts->entries.back().title, std::string("Geofence Alarm"));
        QCOMPARE(g_alerts->entries.back().text, std::string("You are outside Bay"));
        from = g_alerts->entries.size();
        fixAt(1500, 250);
        QVERIFY(cancelledSince(fenceId, from));
    }

    // The cross-track limit while following: 51 m either side alarms, 49 m
    // withdraws.
    void crossTrackAlarm()
    {
        CMarkManager &m = g_mark_manager;
        m.cross_track_alarm = 50;
        COverlayRoute *r = routeOfNavigation(kLat, kLon, {{0, 0}, {0, 2000}});
        m.SetFollowRoute(r);
        const auto id = UserNotificationManager::Id(CMarkManager::kCrossTrackAlertId);
        const double steps[][2] = {{0, 49}, {1, 51}, {1, -51}, {0, -49}, {1, 51}};
        for (const auto &s : steps) {
            fixAt(s[1], 800, 999, 0);
            QCOMPARE(g_user_notification_manager.IsActive(id), s[0] != 0);
        }
        QCOMPARE(g_alerts->entries.back().title, std::string("CrossTrack Alarm"));
        QVERIFY(std::fabs(metresIn(g_alerts->entries.back().text, "You are ", " m off course") - 51) < 0.1);
    }

    // Every way an alert's reason goes away withdraws the alert: the radius
    // or the fences cleared, the mark or route deleted, the cross-track
    // limit switched off, navigation cancelled, the stage disarmed.
    void alertsWithdrawnWhenTheirObjectStops_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("radius cleared") << 0;
        QTest::newRow("mark deleted") << 1;
        QTest::newRow("fences cleared") << 2;
        QTest::newRow("route deleted") << 3;
        QTest::newRow("limit switched off") << 4;
        QTest::newRow("navigation cancelled") << 5;
        QTest::newRow("disarmed") << 6;
    }
    void alertsWithdrawnWhenTheirObjectStops()
    {
        QFETCH(int, path);
        CMarkManager &m = g_mark_manager;
        COverlayMark *mark = freeMark(kLat, kLon, "Rock");
        COverlayRoute *zone = routeOfNavigation(kLat, kLon, {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}}, "Zone");
        COverlayRoute *followed = routeOfNavigation(kLat, kLon, {{-100, -3000}, {-100, 3000}});
        UserNotificationManager::Id id;
        if (path <= 1) {
            mark->proximity_radius = 200;
            mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
            id = mark->GetKey();
        } else if (path <= 3) {
            zone->exclusion_alarm = 1;
            zone->Dispatch(COverlayObject::ADDED_OR_MOVED);
            id = zone->GetKey();
        } else {
            m.cross_track_alarm = 50;
            m.SetFollowRoute(followed);
            id = CMarkManager::kCrossTrackAlertId;
        }
        fixAt(0, 0, 999, 0);
        QVERIFY(g_user_notification_manager.IsActive(id));
        const size_t from = g_alerts->entries.size();
        switch (path) {
        case 0:
            mark->proximity_radius = 0;
            mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
            fixAt(0, 0);
            break;
        case 1:
            m.DeleteMark(mark);
            break;
        case 2:
            zone->exclusion_alarm = 0;
            zone->Dispatch(COverlayObject::ADDED_OR_MOVED);
            fixAt(0, 0);
            break;
        case 3:
            m.DeleteRoute(zone);
            break;
        case 4:
            m.cross_track_alarm = 0;
            fixAt(0, 0);
            break;
        case 5:
            m.CancelNavigation();
            break;
        case 6:
            CMarkManager::enable_alarm_notifications = false;
            fixAt(0, 0);
            break;
        }
        QVERIFY(cancelledSince(id, from));
        QVERIFY(!g_user_notification_manager.IsActive(id));
        // Later fixes raise nothing more.
        fixAt(0, 0);
        QCOMPARE(shownCount(id, from), size_t(0));
        m.cross_track_alarm = 0;
    }

    // With nothing to check the first fix disarms the stage; a radius set
    // and announced arms it again.
    void disarmAndRearm()
    {
        COverlayMark *mark = freeMark(kLat, kLon);
        fixAt(0, 50);
        QVERIFY(!CMarkManager::enable_alarm_notifications);
        mark->proximity_radius = 100;
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        CMarkManager::enable_alarm_notifications = true; // as the editor does when accepted
        fixAt(0, 50);
        QVERIFY(g_user_notification_manager.IsActive(mark->GetKey()));
        QVERIFY(CMarkManager::enable_alarm_notifications);
    }

    // ---- Safety ------------------------------------------------------------------------------

    // Imports never start navigation: no record names a mark (so no
    // autopilot sentence) until the user starts navigating.
    void importsStartNoNavigation()
    {
        const QString gpx = m_dir.path() + "/in.gpx";
        {
            QFile f(gpx);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                    "<wpt lat=\"47.0\" lon=\"-3.0\"><name>W</name></wpt>"
                    "<rte><name>Rt</name><rtept lat=\"47.0\" lon=\"-3.0\"/><rtept lat=\"47.1\" lon=\"-3.0\"/></rte></gpx>");
        }
        const QString csv = m_dir.path() + "/in.csv";
        {
            QFile f(csv);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("WP1,47.01,-3.01,0,Quay,,,0,,a\nWP2,47.02,-3.01,0,Pier,,,0,,b\nRT,Out,,1,0,2\nRP,a\nRP,b\n");
        }
        CBounds bounds;
        QVERIFY(ImportGPXFile(gpx.toStdString(), bounds));
        ImportCSVFile(csv.toStdString(), bounds);
        QVERIFY(g_mark_manager.marks.size() >= 1);
        for (double n = -500; n <= 500; n += 250)
            fixAt(0, n);
        for (const CDataGotoMark &g : m_goto->records)
            QVERIFY(!g.mark && !g.route);
        g_mark_manager.SetGoto(g_mark_manager.marks.front());
        fixAt(0, 100);
        QVERIFY(m_goto->last().mark);
    }

    // An import that replaces the goto mark or the followed route ends the
    // navigation and tells the user, in place of moving the target.
    void importReplacingNavigatedObjectCancels_data()
    {
        QTest::addColumn<bool>("route");
        QTest::newRow("goto mark") << false;
        QTest::newRow("followed route") << true;
    }
    void importReplacingNavigatedObjectCancels()
    {
        QFETCH(bool, route);
        CMarkManager &m = g_mark_manager;
        COverlayMark *mark = freeMark(kLat, kLon, "Target");
        COverlayRoute *r = routeOfNavigation(kLat, kLon, {{0, 0}, {0, 1000}}, "Way");
        const QString path = m_dir.path() + "/same.gpx";
        {
            CGPXOutput out(path.toStdString());
            QVERIFY(out.file());
            QVERIFY(route ? r->WriteGPX(out.file()) : mark->WriteGPX(out.file()));
            QVERIFY(out.close());
        }
        // The file's copy lies elsewhere.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll().replace("lat=\"47.0", "lat=\"48.0");
        f.close();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        if (route)
            m.SetFollowRoute(r);
        else
            m.SetGoto(mark);
        fixAt(0, -300, 999, 0);
        QVERIFY(m_goto->last().mark);
        const size_t before = m_goto->records.size();
        QVERIFY(ImportGPXFile(path.toStdString()));
        QVERIFY(!m.goto_data.mark && !m.goto_data.route);
        QVERIFY(m_goto->records.size() > before && !m_goto->last().mark);
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(m_boxes[0].title, std::string("Navigation cancelled"));
        QVERIFY(m_boxes[0].text.find(route ? "\"Way\"" : "\"Target\"") != std::string::npos);
        fixAt(0, -300);
        QVERIFY(!m_goto->last().mark);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_Navigation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Navigation.moc"
