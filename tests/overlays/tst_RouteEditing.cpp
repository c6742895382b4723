// Editing and querying marks and routes: split, join, reverse, delete,
// copies, nearest objects, search, lookup, duplicates, list lines; drawing
// a route by taps without a chart (insertion, undo, Done, marks tapped while
// drawing); the thinning of freehand strokes; the syncable base's rules.
#include "charts/ZentileView.h"
#include "core/DataSource.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/Thinning.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

// Builds a route with one new waypoint per (lat, lon) pair, in the order given, named W1, W2 and
// so on. It pushes the route onto g_mark_manager.routes so that the manager's lookups and
// deletions find it; init() empties the manager before each test.
COverlayRoute *routeOfRouteEditing(const std::vector<std::pair<double, double>> &points, const char *name = "R")
{
    auto *route = new COverlayRoute;
    route->name = name;
    int i = 0;
    for (const auto &[lat, lon] : points) {
        // The static flag is raised only while each waypoint is constructed and is lowered at
        // once, so marks constructed anywhere else see it false.
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = lat;
        wp->lon = lon;
        wp->name = "W" + std::to_string(++i);
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    return route;
}

// Lists waypoint names in route order. Tests compare these lists to check order after splitting,
// joining, reversing, deleting and thinning.
std::vector<std::string> namesOf(const COverlayRoute *route)
{
    std::vector<std::string> names;
    for (const COverlayMark *w : route->waypoints)
        names.push_back(w->name);
    return names;
}

} // namespace

class tst_RouteEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before any test: persisted data is loaded under "editing", and that state stays
    // for the whole run.
    void initTestCase() { PersistantData::LoadAll("editing"); }
    // Runs before every test. It drops any Done callback left by an earlier drawing session and
    // empties the manager, so route counts and automatic names such as R1 start from scratch.
    void init()
    {
        doneButton().ClearDoneButtonCallback();
        g_mark_manager.ClearAll();
    }

    // A split keeps the split waypoint in both halves; the new half is as
    // private and as locked as the route it came from.
    void splitRoute()
    {
        // Five waypoints, W1 to W5. Splitting at index 2 (W3) is expected to give W1–W3 and W3–W5.
        COverlayRoute *route = routeOfRouteEditing({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, "Trip");
        route->do_not_sync = 2;
        route->locked = 2;
        route->category = "Walks";
        COverlayRoute *other = route->SplitRoute(route->waypoints[2]);
        QVERIFY(other);
        QCOMPARE(namesOf(route), (std::vector<std::string>{"W1", "W2", "W3"}));
        QCOMPARE(namesOf(other), (std::vector<std::string>{"W3", "W4", "W5"}));
        QCOMPARE(other->name, std::string("Trip-split"));
        QCOMPARE(other->category, std::string("Walks"));
        QCOMPARE(other->do_not_sync, uint8_t(2));
        QCOMPARE(other->locked, uint8_t(2));
        QCOMPARE(other->waypoints[0]->lat, 3.0);
        // The shared point is a separate object in each half, at the same latitude, 3.
        QVERIFY(other->waypoints[0] != route->waypoints[2]);
        for (COverlayMark *w : other->waypoints)
            QCOMPARE(w->route, other);
        // The new half is appended to the end of the manager's route list.
        QCOMPARE(g_mark_manager.routes.back(), other);

        // This mark belongs to no route. Splitting at it must return null and leave the three
        // remaining waypoints alone.
        COverlayMark stranger;
        QVERIFY(!route->SplitRoute(&stranger));
        QCOMPARE(route->waypoints.size(), size_t(3));
    }

    void joinRoute()
    {
        // A ends at (2,2) and B starts there, so the join drops B's first point: 2 + 3 − 1 = 4
        // waypoints.
        COverlayRoute *a = routeOfRouteEditing({{1, 1}, {2, 2}}, "A");
        COverlayRoute *b = routeOfRouteEditing({{2, 2}, {3, 3}, {4, 4}}, "B");
        a->JoinRoute(b);
        QCOMPARE(a->waypoints.size(), size_t(4)); // no doubled point
        QCOMPARE(a->waypoints.back()->lat, 4.0);
        QCOMPARE(a->waypoints[3]->route, a);
        // B is emptied and marked deleted but stays in the route list, so the list still holds
        // both routes.
        QVERIFY(b->isDeleted());
        QVERIFY(b->waypoints.empty());
        QCOMPARE(g_mark_manager.routes.size(), size_t(2)); // a tombstone stays
        // A route with no waypoints: joining it is expected to leave it undeleted.
        COverlayRoute *empty = routeOfRouteEditing({}, "E");
        a->JoinRoute(empty);
        QVERIFY(!empty->isDeleted());
    }

    // The text before the first " to " swaps with the rest. For example, "A to B to C" splits into
    // "A" and "B to C", giving "B to C to A". A name without " to " is unchanged.
    void reverseNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reversed");
        QTest::newRow("A to B") << "Quay to Island" << "Island to Quay";
        QTest::newRow("first ' to ' only") << "A to B to C" << "B to C to A";
        QTest::newRow("no ' to '") << "Loop" << "Loop";
    }
    void reverseNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, reversed);
        // The name passes through UTF-8 because the helper takes a C string.
        COverlayRoute *r = routeOfRouteEditing({{1, 1}, {2, 2}, {3, 3}}, name.toUtf8().constData());
        r->ReverseWaypoints();
        QCOMPARE(QString::fromStdString(r->name), reversed);
        QCOMPARE(namesOf(r), (std::vector<std::string>{"W3", "W2", "W1"}));
    }

    void deleteWaypointAndMark()
    {
        COverlayRoute *r = routeOfRouteEditing({{1, 1}, {2, 2}, {3, 3}});
        // Deleting the middle waypoint of a three-point route removes just that waypoint.
        g_mark_manager.DeleteMark(r->waypoints[1]);
        QCOMPARE(namesOf(r), (std::vector<std::string>{"W1", "W3"}));
        g_mark_manager.DeleteMark(r->waypoints[0]); // two left: the route goes
        // The route object is still reachable after deletion, so its state can be checked
        // directly.
        QVERIFY(r->isDeleted());
        // A standalone mark made without a chart, at (5,5).
        COverlayMark *m = g_mark_manager.CreateNewMark(nullptr, 5, 5);
        m->name = "Harbour";
        // Deleting a standalone mark clears its name and leaves a tombstone, so a later FindMark
        // by the old name fails.
        g_mark_manager.DeleteMark(m);
        QVERIFY(m->isDeleted());
        QVERIFY(m->name.empty());
        QCOMPARE(m->do_not_sync, uint8_t(2)); // never synced: never sent
        QVERIFY(!g_mark_manager.FindMark("Harbour"));
    }

    // Copies keep what the user chose, not the description, goto or position.
    void copyOfMark()
    {
        // source lives outside the manager. GetObjectID gives it an id, which the copy is then
        // expected not to carry (object_id 0).
        COverlayMark source;
        source.name = "Buoy#";
        source.description = "d";
        source.link = "l";
        source.icon = "Anchor";
        source.color = GraphicsColor(0, 1, 0, 1);
        source.locked = 2;
        source.goto_target = 1;
        source.lat = 7;
        source.GetObjectID();
        // A managed mark named Buoy4 exists, so the copy of "Buoy#" is expected to be named Buoy5,
        // one past it.
        g_mark_manager.CreateNewMark(nullptr, 0, 0)->name = "Buoy4";
        COverlayMark copy(source);
        QCOMPARE(copy.name, std::string("Buoy5"));
        QCOMPARE(copy.link, std::string("l"));
        QCOMPARE(copy.icon, std::string("Anchor"));
        QCOMPARE(copy.color, source.color);
        QCOMPARE(copy.locked, uint8_t(2));
        QVERIFY(copy.description.empty());
        QCOMPARE(copy.goto_target, uint8_t(0));
        QCOMPARE(copy.lat, 0.0);
        QCOMPARE(copy.object_id, uint64_t(0));
    }

    // The nearest n are those a full stable sort by grid distance puts
    // first: ties (repeated positions) in list order, hidden marks skipped,
    // across the antimeridian and near the poles, n from 1 to past the end.
    void nearestAgainstFullSort_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("open sea") << 50.0 << -1.0;
        QTest::newRow("east of the antimeridian") << -17.0 << 179.99;
        QTest::newRow("west of the antimeridian") << -17.0 << -179.99;
        QTest::newRow("near the north pole") << 89.9 << 10.0;
        QTest::newRow("near the south pole") << -89.95 << -170.0;
    }
    void nearestAgainstFullSort()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        CMarkManager &m = g_mark_manager;
        // The fixed seed 11 makes the same marks on every run.
        QRandomGenerator rng(11);
        // 600 marks are placed within ±1° latitude (clamped to ±89.99) and ±2° longitude of the
        // origin, wrapped into [−180, 180]. For example, from longitude 179.99 an offset of +1.5
        // gives 181.49, which wraps to −178.51. Every seventh mark, starting at i = 3, is hidden.
        for (int i = 0; i < 600; ++i) {
            const double la = std::clamp(lat + rng.bounded(2.0) - 1, -89.99, 89.99);
            double lo = lon + rng.bounded(4.0) - 2;
            if (lo > 180)
                lo -= 360;
            else if (lo < -180)
                lo += 360;
            COverlayMark *mark = m.CreateNewMark(nullptr, la, lo);
            if (i % 7 == 3)
                mark->setVisible(false);
        }
        // Each of these copies the position of a random existing mark, hidden ones included.
        for (int i = 0; i < 60; ++i) { // repeated positions: equal distances
            const COverlayMark *twin = m.marks[size_t(rng.bounded(int(m.marks.size())))];
            m.CreateNewMark(nullptr, twin->lat, twin->lon);
        }
        // Reference answer: squared grid distance from the origin for every visible mark,
        // stable-sorted so that equal distances keep the order of m.marks.
        CSimpleGrid grid;
        grid.SetOrigin(lat, lon);
        std::vector<std::pair<double, COverlayMark *>> all;
        for (COverlayMark *mark : m.marks)
            if (mark->isVisible())
                all.emplace_back(grid.distance_squared(mark->lat, mark->lon), mark);
        std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // n covers one, a few, a middle count, exactly all, and past the end, where the result
        // must stop at all.size().
        for (const int n : {1, 8, 57, int(all.size()), int(all.size()) + 5}) {
            std::vector<COverlayMark *> expected, list;
            for (size_t i = 0; i < std::min(all.size(), size_t(n)); ++i)
                expected.push_back(all[i].second);
            // The result must equal the reference prefix exactly, order included.
            m.FindNearestVisibleMarks(lat, lon, n, list);
            QCOMPARE(list, expected);
        }
    }

    void queries()
    {
        CMarkManager &m = g_mark_manager;
        // near is 0.001° north of the query point, far is 0.01° north, and hidden sits on the
        // point itself but is invisible.
        COverlayMark *near = m.CreateNewMark(nullptr, 50.001, -1);
        near->name = "Near";
        near->description = "a quiet anchorage";
        COverlayMark *far = m.CreateNewMark(nullptr, 50.01, -1);
        far->name = "far";
        COverlayMark *hidden = m.CreateNewMark(nullptr, 50.0, -1);
        hidden->setVisible(false);
        // The list starts non-empty; the expected result shows the call replaces its contents
        // rather than appending.
        std::vector<COverlayMark *> list{far};
        m.FindNearestVisibleMarks(50, -1, 8, list);
        QCOMPARE(list, (std::vector<COverlayMark *>{near, far}));
        // A count of 0 is expected to still return the single nearest visible mark.
        m.FindNearestVisibleMarks(50, -1, 0, list);
        QCOMPARE(list, (std::vector<COverlayMark *>{near}));

        COverlayRoute *r = routeOfRouteEditing({{50.02, -1}, {50.1, -1}});
        COverlayRoute *hiddenRoute = routeOfRouteEditing({{50.0, -1}, {50.0001, -1}});
        hiddenRoute->setVisible(false);
        // r starts at exactly this point. It is found with a radius of 100 but not with a radius
        // of 0.
        QCOMPARE(m.FindRouteStartingAt(50.02, -1, 100), r);
        QVERIFY(!m.FindRouteStartingAt(50.02, -1, 0));
        QCOMPARE(m.FindRouteEndingAt(50.1, -1, 100), r);
        std::vector<COverlayRoute *> routes;
        // hiddenRoute lies closer to (50,−1) but is invisible, so only r comes back.
        m.FindNearestVisibleRoutes(50, -1, 6, routes);
        QCOMPARE(routes, (std::vector<COverlayRoute *>{r}));

        std::vector<std::string> found;
        // Matching ignores case and covers descriptions: "QUIET" hits Near's description and "FAR"
        // hits the name far. FindMark, by contrast, needs the exact case.
        m.ForEachMatchingMark("QUIET", [&](COverlayMark *x) { found.push_back(x->name); });
        m.ForEachMatchingMark("FAR", [&](COverlayMark *x) { found.push_back(x->name); });
        QCOMPARE(found, (std::vector<std::string>{"Near", "far"}));
        QCOMPARE(m.FindMark("Near"), near);
        QVERIFY(!m.FindMark("near"));

        // The twin differs from near only in letter case and position. It counts as a duplicate at
        // 1.5e-5° north but not at 2e-5°, so the distance threshold lies between the two.
        COverlayMark twin;
        twin.name = "NEAR";
        twin.description = "A quiet anchorage";
        twin.lat = near->lat + 1.5e-5;
        twin.lon = near->lon;
        QVERIFY(m.alreadyHave(twin));
        twin.lat = near->lat + 2e-5;
        QVERIFY(!m.alreadyHave(twin));

        CSimpleGrid grid;
        grid.SetOrigin(50, -1);
        // The list line for r, computed with a grid at (50,−1), must end with its waypoint count.
        const std::string line = r->getSubText(grid);
        QVERIFY2(QString::fromStdString(line).endsWith(", 2 points"), line.c_str());
    }

    // Drawing by taps without a chart: append, insert one, undo, Done.
    void drawingByTaps()
    {
        CMarkManager &m = g_mark_manager;
        // A route started without a chart is named R1. Each accepted tap adds a waypoint named
        // from the route name and a count.
        m.CreateNewRoute(OV_HWND());
        COverlayRoute *r = m.drawing_route;
        QVERIFY(r);
        QCOMPARE(r->name, std::string("R1"));
        // DblPoint holds longitude first, as the later check of waypoints[1]->lon against −1.005
        // shows.
        for (int i = 0; i < 3; ++i)
            QVERIFY(r->onTap(nullptr, FPoint{0, 0}, DblPoint{-1.0 - i * 0.01, 50.0}));
        QCOMPARE(namesOf(r), (std::vector<std::string>{"R1P1", "R1P2", "R1P3"}));
        // Undo removes the last tap, R1P3.
        QVERIFY(r->deleteJustAddedWaypoint());
        QCOMPARE(r->waypoints.size(), size_t(2));
        // Done ends drawing, after which the route refuses taps.
        doneButton().InvokeDoneButtonCallback();
        QVERIFY(!m.drawing_route);
        QVERIFY(!r->onTap(nullptr, FPoint{0, 0}, DblPoint{0, 0}));

        // Insertion after the first waypoint adds exactly one by a tap.
        r->InsertWPAfter(r->waypoints[0]);
        // InsertWPAfter reopens drawing on r.
        QCOMPARE(m.drawing_route, r);
        QVERIFY(r->onTap(nullptr, FPoint{0, 0}, DblPoint{-1.005, 50.0}));
        QCOMPARE(r->waypoints.size(), size_t(3));
        QCOMPARE(r->waypoints[1]->lon, -1.005);
        QCOMPARE(r->waypoints[1]->name, std::string("R1P3")); // numbered by count
        // A single tap in insertion mode ends drawing again.
        QVERIFY(!m.drawing_route);

        // Undo on a route of two waypoints deletes the route.
        m.CreateRouteStartingAt(51, 1, "", nullptr);
        COverlayRoute *r2 = m.drawing_route;
        QVERIFY(r2->onTap(nullptr, FPoint{0, 0}, DblPoint{1.1, 51}));
        QVERIFY(r2->deleteJustAddedWaypoint());
        // The second undo may return false when it deletes the whole route; either way the route
        // must end up deleted.
        QVERIFY(r2->deleteJustAddedWaypoint() || r2->isDeleted());
        QVERIFY(r2->isDeleted());
        QVERIFY(!m.drawing_route);
    }

    // A route started from a point on a chart view shows its hint once, at
    // the view's window.
    void routeFromAPointHintsAtTheView()
    {
        CMarkManager &m = g_mark_manager;
        // The flag is cleared so that the first route started shows the hint.
        m.route_create_hint = false;
        QQuickItem window;
        CZentileView view{OV_HWND(&window)};
        std::vector<CMessageBoxRequest> boxes;
        // The presenter is swapped to capture boxes instead of showing them. It is restored before
        // any assertion, so a failing check cannot leave it installed.
        const MessageBoxPresenter previous =
            setMessageBoxPresenter([&boxes](CMessageBoxRequest &box) { boxes.push_back(box); });
        m.CreateRouteStartingAt(50, -1, "", &view);
        doneButton().InvokeDoneButtonCallback();
        m.CreateRouteStartingAt(50.1, -1, "", &view);
        doneButton().InvokeDoneButtonCallback();
        setMessageBoxPresenter(previous);
        // Two routes were started but only one box appeared, because the flag set by the first
        // suppresses the second.
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, std::string("Tap to add a series of waypoints. Tap \"Done\" to finish."));
        // The box is anchored to the view's window item, not to the view.
        QCOMPARE(boxes[0].anchor.data(), &window);
        QVERIFY(m.route_create_hint);
    }

    // A mark tapped while drawing becomes a waypoint exactly there, keeping
    // what the user gave it; names that the program made do not carry over.
    void markTappedWhileDrawing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("waypointName");
        QTest::addColumn<bool>("markStays");
        // "P" followed by digits counts as a program-made name. A mark named P12 tapped as the
        // second point becomes R1P2. "Pier", a non-ASCII byte after P, and a lone "P" all keep
        // their names.
        QTest::newRow("named") << "Harbour" << false << "Harbour" << false;
        QTest::newRow("locked stays") << "Harbour" << true << "Harbour" << true;
        QTest::newRow("automatic") << "P12" << false << "R1P2" << false;
        QTest::newRow("P and a letter") << "Pier" << false << "Pier" << false;
        QTest::newRow("P and a non-ASCII byte") << "P\xC3\xA9ninsule" << false << "P\xC3\xA9ninsule" << false;
        QTest::newRow("one byte") << "P" << false << "P" << false;
    }
    void markTappedWhileDrawing()
    {
        QFETCH(QString, name);
        QFETCH(bool, locked);
        QFETCH(QString, waypointName);
        QFETCH(bool, markStays);
        CMarkManager &m = g_mark_manager;
        // The mark is pushed straight onto m.marks rather than made by CreateNewMark.
        COverlayMark *mark = new COverlayMark;
        mark->lat = 50.5;
        mark->lon = -1.5;
        mark->name = name.toStdString();
        mark->description = "visitors' pontoon";
        mark->link = "https://example.org/h";
        mark->icon = "Anchor";
        mark->color = GraphicsColor(0, 0.5f, 0, 1);
        mark->locked = locked ? 2 : 0;
        m.marks.push_back(mark);
        m.CreateRouteStartingAt(50, -1, "", nullptr);
        COverlayRoute *r = m.drawing_route;
        // The tap position passed is (0,0), yet the new waypoint must sit at the mark's own
        // position.
        QVERIFY(mark->onTap(nullptr, FPoint{0, 0}, DblPoint{0, 0}));
        QCOMPARE(r->waypoints.size(), size_t(2));
        COverlayMark *wp = r->waypoints[1];
        QCOMPARE(wp->lat, 50.5);
        QCOMPARE(wp->lon, -1.5);
        QCOMPARE(QString::fromStdString(wp->name), waypointName);
        // The user-given fields are checked only in rows where the name carried over.
        if (waypointName == name) {
            QCOMPARE(wp->description, std::string("visitors' pontoon"));
            QCOMPARE(wp->link, std::string("https://example.org/h"));
            QCOMPARE(wp->icon, std::string("Anchor"));
            QCOMPARE(wp->color, GraphicsColor(0, 0.5f, 0, 1));
        }
        // The route is named from its first and last waypoint names.
        QCOMPARE(r->name, "R1P1 to " + wp->name);
        // An unlocked mark is expected to be used up (deleted); a locked one stays.
        QCOMPARE(!mark->isDeleted(), markStays);
    }

    // A freehand stroke thinned between the press point and the last point.
    void compactPointsBetween()
    {
        // Eleven points along latitude 50 at 0.0001° steps, then a corner 0.001° north of the last
        // one.
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i <= 10; ++i)
            points.emplace_back(50.0, -1.0 + i * 0.0001); // a straight line
        points.emplace_back(50.001, -1.0 + 10 * 0.0001);  // a corner
        COverlayRoute *r = routeOfRouteEditing(points);
        const COverlayMark *corner = r->waypoints.back();
        // With tolerance 1.0, only W1, the end of the straight run (W11) and the corner (W12) are
        // expected to survive. The call returns true because points were removed.
        QVERIFY(r->compactPointsBetween(r->waypoints[0], corner, 1.0));
        QCOMPARE(namesOf(r), (std::vector<std::string>{"W1", "W11", "W12"}));
        QVERIFY(!r->compactPointsBetween(r->waypoints[0], corner, 1.0)); // nothing more
        QVERIFY(!r->compactPointsBetween(corner, r->waypoints[0], 1.0)); // wrong order
    }

    void doCompactOnePass_data()
    {
        QTest::addColumn<QVector<double>>("ys");
        QTest::addColumn<QVector<int>>("kept");
        // Points along x = 0, 1, 2, ...; y as given; tolerance 0.01.
        QTest::newRow("straight: every second goes") << QVector<double>{0, 0, 0, 0, 0} << QVector<int>{0, 2, 4};
        QTest::newRow("corner stays") << QVector<double>{0, 5, 0} << QVector<int>{0, 1, 2};
        QTest::newRow("two points") << QVector<double>{0, 0} << QVector<int>{0, 1};
        QTest::newRow("even count keeps tail") << QVector<double>{0, 0, 0, 0} << QVector<int>{0, 2, 3};
    }
    void doCompactOnePass()
    {
        QFETCH(QVector<double>, ys);
        QFETCH(QVector<int>, kept);
        // out gets one slot per input point. Each vertex carries its index so the survivors can be
        // identified.
        std::vector<VertexI> in, out(size_t(ys.size()));
        for (int i = 0; i < ys.size(); ++i)
            in.push_back(VertexI{double(i), ys[i], i});
        // One pass with tolerance 0.01; it returns how many points were written to out. With four
        // collinear points, 0 and 2 are kept and then the tail point, 3.
        const int n = do_compact(in.data(), out.data(), int(in.size()), 0.01);
        QVector<int> got;
        for (int i = 0; i < n; ++i)
            got.push_back(out[size_t(i)].index);
        QCOMPARE(got, kept);
    }

    // The syncable base's rules.
    void parseObjectId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qulonglong>("id");
        QTest::newRow("none") << "1F" << qulonglong(0);
        // The "ovid:" marker may appear anywhere in the text and is followed by hexadecimal
        // digits. Without the marker, or without digits, the result is 0. Lower-case digits are
        // accepted.
        QTest::newRow("anywhere") << "see ovid:1F here" << qulonglong(0x1F);
        QTest::newRow("no number") << "ovid:" << qulonglong(0);
        QTest::newRow("lower case") << "ovid:abc" << qulonglong(0xABC);
    }
    void parseObjectId()
    {
        QFETCH(QString, text);
        QFETCH(qulonglong, id);
        QCOMPARE(qulonglong(CSyncable::ParseObjectID(text.toStdString())), id);
        COverlayMark mark;
        // Formatting writes the id in upper-case hexadecimal after "ovid:".
        mark.SetObjectID(0xBEEF);
        QCOMPARE(mark.GetObjectIDstr(), std::string("ovid:BEEF"));
    }

    void categoryPaths_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<QString>("result");
        // Category paths are colon-separated levels. A prefix equal to oldPath is replaced by
        // newPath, or removed along with its separator when newPath is empty. Per the "elsewhere"
        // row, a category outside oldPath is set to newPath.
        QTest::newRow("renamed") << "Walks:2024" << "Hikes" << "Walks" << "Hikes:2024";
        QTest::newRow("removed level") << "Walks:2024" << "" << "Walks" << "2024";
        QTest::newRow("removed whole") << "Walks" << "" << "Walks" << "";
        QTest::newRow("elsewhere") << "Boats" << "Hikes" << "Walks" << "Hikes";
        QTest::newRow("same name") << "Walks:2024" << "Walks" << "Walks" << "Walks:2024";
        QTest::newRow("already there") << "Hikes" << "Hikes" << "Walks" << "Hikes";
    }
    void categoryPaths()
    {
        QFETCH(QString, category);
        QFETCH(QString, newPath);
        QFETCH(QString, oldPath);
        QFETCH(QString, result);
        COverlayMark mark;
        mark.category = category.toStdString();
        // A baseline of 1 lets a new stamp show up as anything greater.
        mark.modified_time = 1;
        // Only a change of the path is stamped (and reported).
        const bool changed = mark.changeCategoryPath(newPath.toStdString(), oldPath.toStdString());
        QCOMPARE(QString::fromStdString(mark.category), result);
        QCOMPARE(changed, result != category);
        QCOMPARE(mark.modified_time > 1, changed);
    }

    void tombstoneRules()
    {
        COverlayMark mark;
        // The mark is deleted before it ever gets an id.
        mark.DeleteSyncItem();
        QVERIFY(!mark.NeedsSyncToCloud(0)); // no id yet: never sent
        mark.modified_time = 5;
        // On a tombstone these setters are expected to do nothing: the flags stay 0 and
        // modified_time stays 5. setCategory, by contrast, still stamps the time.
        mark.setLocked(true);
        mark.setVisible(true);
        mark.setDoNotSync(false);
        QCOMPARE(mark.locked, uint8_t(0));
        QCOMPARE(mark.visible, uint8_t(0));
        QCOMPARE(mark.modified_time, 5.0);
        mark.setCategory("x");
        QVERIFY(mark.modified_time > 5);

        // A sync block read: created after modified ends equal; a tombstone
        // stored visible reads invisible.
        CSerializable::OutStream out;
        // A round trip through memory: write one sync block, then read it into a fresh mark.
        out.OpenMemory();
        COverlayMark w;
        w.deleted = 1;
        w.visible = 2;
        w.modified_time = 100;
        // created_time is later than modified_time, so after the read it is expected to equal
        // modified_time, 100.
        w.created_time = 200;
        w.SerializeSyncable(out);
        out.Finish(false);
        CSerializable::InStream in;
        in.Open(out.bytes().data(), out.bytes().size());
        COverlayMark r;
        r.SerializeSyncable(in);
        QCOMPARE(r.created_time, 100.0);
        QCOMPARE(r.visible, uint8_t(0));
        QCOMPARE(r.deleted, uint8_t(1));
    }
};

int main(int argc, char **argv)
{
    // Called before the application object exists, and so before any test loads persisted data.
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_RouteEditing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RouteEditing.moc"
