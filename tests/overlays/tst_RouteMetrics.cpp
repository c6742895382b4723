// A route's measures: lengths against GeodSolve's geodesics, climb and
// descent and the elevation profile over analytic terrain served by the
// elevation service's height function, and the fly-through's steps.
#include "core/ExternalTool.h"
#include "core/PersistantData.h"
#include "elevation/gxelevationdata.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/OverlayTrack.h"

#include "support/TestSupport.h"

#include <QTest>

#include <cmath>
#include <memory>

namespace {

struct LatLon
{
    double lat, lon;
};

COverlayRoute *routeOf(const QList<LatLon> &points)
{
    auto *route = new COverlayRoute;
    route->name = "R";
    for (const LatLon &p : points) {
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = p.lat;
        wp->lon = p.lon;
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    return route;
}

// Walks from `start` by (azimuth, metres) steps on the ellipsoid (GeodSolve's
// direct problem).
QList<LatLon> walk(LatLon start, const QList<std::pair<double, double>> &steps)
{
    QList<LatLon> points{start};
    for (const auto &[azimuth, metres] : steps) {
        const LatLon &from = points.back();
        const auto rows = ovtest::toolLines(ovtest::runTool(
            "GeodSolve", {"-p", "9"}, QString("%1 %2 %3 %4\n").arg(from.lat, 0, 'f', 12).arg(from.lon, 0, 'f', 12)
                                          .arg(azimuth).arg(metres, 0, 'f', 6)));
        if (rows.size() != 1)
            return {};
        points.append({rows[0][0].toDouble(), rows[0][1].toDouble()});
    }
    return points;
}

// Geodesic distances from points[i] to points[i + 1] (inverse problem).
QList<double> geodesics(const QList<std::pair<LatLon, LatLon>> &pairs)
{
    QString input;
    for (const auto &[a, b] : pairs)
        input += QString("%1 %2 %3 %4\n").arg(a.lat, 0, 'f', 12).arg(a.lon, 0, 'f', 12).arg(b.lat, 0, 'f', 12)
                     .arg(b.lon, 0, 'f', 12);
    QList<double> out;
    for (const QStringList &row : ovtest::toolLines(ovtest::runTool("GeodSolve", {"-i", "-p", "9"}, input)))
        out.append(row.value(2).toDouble());
    return out;
}

double geodesicLength(const QList<LatLon> &points)
{
    QList<std::pair<LatLon, LatLon>> pairs;
    for (int i = 1; i < points.size(); ++i)
        pairs.append({points[i - 1], points[i]});
    double total = 0;
    for (double d : geodesics(pairs))
        total += d;
    return total;
}

// The elevation service with a height function for the life of a test;
// records every position and level asked.
struct Terrain
{
    struct Query
    {
        double lat, lon;
        int level;
    };
    std::unique_ptr<GXElevationData> service = std::make_unique<GXElevationData>("elev", 10);
    QList<Query> queries;

    explicit Terrain(std::function<double(double lat, double lon)> height)
    {
        service->heights = [this, height](double lat, double lon, int level, float &metres) {
            queries.append({lat, lon, level});
            const double h = height(lat, lon);
            if (std::isnan(h))
                return false;
            metres = float(h);
            return true;
        };
        GXElevationData::g_elevation = service.get();
    }
    ~Terrain() { GXElevationData::g_elevation = nullptr; }
};

} // namespace

class tst_RouteMetrics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PersistantData::LoadAll("routemetrics"); }
    void init() { g_mark_manager.ClearAll(); }

    // The polyline's length and the legs' length against the sum of the
    // geodesics, for routes built by GeodSolve: short and long steps, high
    // latitude, and a route across the antimeridian, whose legs must not run
    // round the world.
    void lengthsAgainstGeodSolve_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QList<double>>("azimuthsAndMetres");
        // Relative bounds: the polyline is measured on a grid at the first
        // waypoint, the legs on one at the centre of the route, so a long
        // leg's polyline carries the grid's scale error further.
        QTest::addColumn<double>("polylineTolerance");
        QTest::addColumn<double>("legsTolerance");
        QTest::newRow("walk of 1 km") << 51.5 << -1.0 << QList<double>{10, 300, 100, 400, 200, 300} << 1e-3 << 1e-3;
        QTest::newRow("60 km leg") << 43.0 << 5.0 << QList<double>{45, 60000} << 2e-3 << 1e-3;
        QTest::newRow("zigzag 30 km at 65°N") << 65.0 << 25.0 << QList<double>{0, 10000, 90, 10000, 180, 10000}
                                              << 2e-3 << 2e-3;
        QTest::newRow("across 180° near Fiji") << -17.0 << 179.95 << QList<double>{80, 8000, 100, 8000, 170, 3000}
                                               << 1e-3 << 1e-3;
    }
    void lengthsAgainstGeodSolve()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QList<double>, azimuthsAndMetres);
        QFETCH(double, polylineTolerance);
        QFETCH(double, legsTolerance);
        QList<std::pair<double, double>> steps;
        for (int i = 0; i + 1 < azimuthsAndMetres.size(); i += 2)
            steps.append({azimuthsAndMetres[i], azimuthsAndMetres[i + 1]});
        const QList<LatLon> points = walk({lat, lon}, steps);
        QCOMPARE(points.size(), steps.size() + 1);
        const double exact = geodesicLength(points);
        COverlayRoute *route = routeOf(points);
        QCOMPARE(route->TotalLengthofSegments(), 0.0); // nothing built yet
        const double polyline = route->getTotalLengthMeters();
        route->checkSegments();
        const double legs = route->TotalLengthofSegments();
        QVERIFY2(std::fabs(polyline - exact) <= polylineTolerance * exact,
                 qPrintable(QString("%1 vs %2").arg(polyline).arg(exact)));
        QVERIFY2(std::fabs(legs - exact) <= legsTolerance * exact, qPrintable(QString("%1 vs %2").arg(legs).arg(exact)));
        QCOMPARE(route->getDistanceUpToWaypoint(route->waypoints.back()), legs);
        route->ClearSegments();
        QCOMPARE(route->TotalLengthofSegments(), 0.0);
    }

    // Distances up to a waypoint follow the legs: a waypoint within 5 m of
    // the one before ends no leg.
    void distanceUpToWaypoint()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({40, 10}, {{90, 100}, {90, 3}, {0, 200}});
        COverlayRoute *route = routeOf(points);
        const auto &w = route->waypoints;
        QCOMPARE(route->getDistanceUpToWaypoint(w[0]), 0.0);
        QCOMPARE(route->getDistanceUpToWaypoint(w[2]), 0.0); // 3 m after w[1]: no leg
        QVERIFY(std::fabs(route->getDistanceUpToWaypoint(w[1]) - 100) < 0.1);
        const double exact = geodesicLength({points[0], points[1], points[3]}) + 0; // the kept legs
        const double upTo3 = route->getDistanceUpToWaypoint(w[3]);
        QVERIFY2(std::fabs(upTo3 - exact) < 0.3, qPrintable(QString::number(upTo3)));
        QCOMPARE(int(route->segments.size()), 2);
        auto *other = routeOf(points);
        QCOMPARE(route->getDistanceUpToWaypoint(other->waypoints[3]), 0.0);
    }

    // A 120 m leg is sampled at 40, 80 and 120 m (steps of at most 50 m): a
    // ridge at 40 m counts as climb and descent, which the two ends alone
    // would miss.
    void ascentSamplesALegAtEvenSteps()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({45, 7}, {{0, 120}});
        const double metresPerDegree = 120 / (points[1].lat - points[0].lat);
        Terrain terrain([&](double lat, double) {
            const double s = (lat - 45) * metresPerDegree;
            return std::fabs(s - 40) < 5 ? 130.0 : 100.0;
        });
        COverlayRoute *route = routeOf(points);
        double ascent = -1, descent = -1, highest = -1;
        QVERIFY(route->getAscentDescent(ascent, descent, highest));
        QCOMPARE(ascent, 30.0);
        QCOMPARE(descent, 30.0);
        QCOMPARE(highest, 130.0);
        // Start, end waypoint, then the cut points at 40 and 80 m (the third
        // is the end); distances by GeodSolve.
        QCOMPARE(terrain.queries.size(), 4);
        QList<std::pair<LatLon, LatLon>> pairs;
        for (int i : {2, 3, 1})
            pairs.append({points[0], {terrain.queries[i].lat, terrain.queries[i].lon}});
        const QList<double> d = geodesics(pairs);
        QCOMPARE(d.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::fabs(d[i] - 40 * (i + 1)) < 0.05, qPrintable(QString::number(d[i])));
        for (const auto &q : terrain.queries)
            QCOMPARE(q.level, GXElevationData::levelForSpacing(45, 50.0 / 3));
    }

    // A 60 km route is sampled every 60 m at the level for 20 m spacing; on
    // a tent terrain (up to the middle waypoint, then down) the climb is the
    // tent's height each way. Limiting at the middle waypoint stops there.
    void ascentOfALongRoute()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({0.5, 20}, {{0, 30000}, {0, 30000}});
        const double top = points[1].lat;
        Terrain terrain([&](double lat, double) { return 1000 - 2000 * std::fabs(lat - top); });
        COverlayRoute *route = routeOf(points);
        double ascent, descent, highest;
        QVERIFY(route->getAscentDescent(ascent, descent, highest));
        const double rise = 2000 * (top - points[0].lat), fall = 2000 * (points[2].lat - top);
        QVERIFY(std::fabs(ascent - rise) < 1e-3 * rise);
        QVERIFY(std::fabs(descent - fall) < 1e-3 * fall);
        QCOMPARE(highest, 1000.0);
        const int level = GXElevationData::levelForSpacing(0.5, 20);
        QCOMPARE(level, 13);
        // About 1000 samples at most 60 m apart (each leg cut into about 500
        // equal parts).
        QVERIFY2(std::abs(terrain.queries.size() - 1003) <= 2, qPrintable(QString::number(terrain.queries.size())));
        for (const auto &q : terrain.queries)
            QCOMPARE(q.level, level);
        const QList<double> spacing = geodesics({{{terrain.queries[2].lat, terrain.queries[2].lon},
                                                  {terrain.queries[3].lat, terrain.queries[3].lon}}});
        QCOMPARE(spacing.size(), 1);
        QVERIFY2(spacing[0] > 59.5 && spacing[0] <= 60, qPrintable(QString::number(spacing[0]))); // 500 parts of a leg just under 30 km
        const qsizetype firstLeg = terrain.queries.size();
        terrain.queries.clear();
        QVERIFY(route->getAscentDescent(ascent, descent, highest, route->waypoints[1]));
        QVERIFY(std::fabs(ascent - rise) < 1e-3 * rise);
        QCOMPARE(descent, 0.0);
        QVERIFY(std::abs(terrain.queries.size() - firstLeg / 2) <= 1);
        // A limit that ends no leg of this route measures the whole route.
        COverlayRoute *other = routeOf(points);
        QVERIFY(route->getAscentDescent(ascent, descent, highest, other->waypoints[1]));
        QVERIFY(std::fabs(descent - fall) < 1e-3 * fall);
    }

    // No terrain, a route too short, the first waypoint as the limit, and a
    // waypoint whose height is unknown give no figures; an unknown sample
    // between waypoints is left out.
    void ascentFailures()
    {
        COverlayRoute *route = routeOf({{10, 10}, {10.001, 10}, {10.002, 10}});
        double ascent, descent, highest;
        QVERIFY(!route->getAscentDescent(ascent, descent, highest));
        {
            Terrain terrain([](double lat, double) { return lat > 10.0015 ? NAN : 5.0; });
            QVERIFY(!route->getAscentDescent(ascent, descent, highest));
            QVERIFY(!route->getAscentDescent(ascent, descent, highest, route->waypoints.front()));
            QVERIFY(route->getAscentDescent(ascent, descent, highest, route->waypoints[1]));
            QCOMPARE(ascent, 0.0);
        }
        {
            // A hole between the waypoints: the samples round it still count.
            Terrain terrain([](double lat, double) {
                return lat > 10.0006 && lat < 10.0007 ? NAN : (lat - 10) * 1e5;
            });
            QVERIFY(route->getAscentDescent(ascent, descent, highest));
            QVERIFY(std::fabs(ascent - 200) < 0.5);
            QCOMPARE(descent, 0.0);
            QVERIFY(!routeOf({{10, 10}})->getAscentDescent(ascent, descent, highest));
        }
    }

    // 101 samples of a 1000 m route: every 10 m, at the terrain's height
    // there, the last one on the last waypoint at 1000 m.
    void profileAtEvenSteps()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({-33.9, 18.4}, {{60, 400}, {150, 600}});
        COverlayRoute *route = routeOf(points);
        route->checkSegments();
        const double length = route->TotalLengthofSegments();
        // Heights rise with the distance from the start (GeodSolve's).
        Terrain terrain([&](double lat, double lon) {
            const QList<double> d = geodesics({{points[0], {lat, lon}}});
            return d.size() == 1 ? d[0] / 10 : NAN;
        });
        std::vector<COverlayRoute::ProfilePointData> profile(101);
        route->getElevationProfile(profile);
        QCOMPARE(profile.size(), size_t(101));
        for (size_t i = 0; i < profile.size(); ++i)
            QVERIFY2(std::fabs(profile[i].distance - double(i) * length / 100) < 1e-6, qPrintable(QString::number(i)));
        QVERIFY(std::fabs(length - 1000) < 2);
        QCOMPARE(profile.back().lat, points.back().lat);
        QCOMPARE(profile.back().lon, points.back().lon);
        // Along the first leg the straight-line distance is the distance
        // along the route.
        for (size_t i = 0; i <= 40; ++i)
            QVERIFY2(std::fabs(profile[i].elevation - double(i)) < 0.05,
                     qPrintable(QString("%1: %2").arg(i).arg(profile[i].elevation)));
        for (const auto &q : terrain.queries)
            QCOMPARE(q.level, GXElevationData::levelForSpacing(-33.9, length / 100 / 4));
    }

    // Without terrain or waypoints the profile is empty; beyond the tile
    // pyramid (level 0) too; a route without legs gives its last waypoint at
    // 0 m; fewer than 2 samples wanted change nothing.
    void profileEdges()
    {
        std::vector<COverlayRoute::ProfilePointData> profile(5);
        COverlayRoute *route = routeOf({{10, 10}, {10.01, 10}});
        route->getElevationProfile(profile);
        QVERIFY(profile.empty());
        Terrain terrain([](double, double) { return 7.0; });
        profile.resize(5);
        routeOf({{10, 10}})->getElevationProfile(profile);
        QVERIFY(profile.empty());
        profile.resize(5);
        routeOf({{86, 10}, {86.01, 10}})->getElevationProfile(profile);
        QVERIFY(profile.empty());
        profile.assign(1, {1, 2, 3, 4});
        route->getElevationProfile(profile);
        QCOMPARE(profile[0].distance, 3.0);
        profile.assign(3, {1, 2, 3, 4});
        routeOf({{10, 10}, {10.00002, 10}})->getElevationProfile(profile);
        QCOMPARE(profile[0].lat, 10.00002);
        QCOMPARE(profile[0].distance, 0.0);
        QCOMPARE(profile[0].elevation, 7.0);
        QCOMPARE(profile[1].distance, 3.0); // untouched
    }

    // A 4800 m route flies in 480 steps of 10 m along the legs, heading
    // along each leg; the next step ends it. Another object, or a route
    // without legs, ends at once.
    void flyThroughSteps()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({50, -4}, {{90, 2400}, {0, 2400}});
        COverlayRoute *route = routeOf(points);
        route->checkSegments();
        const double length = route->TotalLengthofSegments();
        QVERIFY(std::fabs(length - 4800) < 5);
        FlyThroughProgress progress;
        progress.object = route;
        QList<LatLon> visited;
        QList<double> headings;
        while (route->flyThroughStep(progress) && visited.size() < 1000) {
            visited.append({progress.latitude, progress.longitude});
            headings.append(progress.heading);
        }
        QCOMPARE(visited.size(), 480);
        QCOMPARE(headings.first(), 90.0);
        QCOMPARE(headings.last(), 0.0);
        QList<std::pair<LatLon, LatLon>> pairs{{points[0], visited[0]}, {visited[100], visited[101]},
                                               {visited[300], visited[301]}, {visited[479], points[2]}};
        const QList<double> d = geodesics(pairs);
        QCOMPARE(d.size(), 4);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::fabs(d[i] - length / 480) < 0.05, qPrintable(QString::number(d[i])));
        QVERIFY(d[3] < 0.05);

        FlyThroughProgress other;
        COverlayRoute *another = routeOf(points);
        other.object = another;
        QVERIFY(!route->flyThroughStep(other));
        FlyThroughProgress still;
        COverlayRoute *tiny = routeOf({{1, 1}, {1.00001, 1}});
        still.object = tiny;
        QVERIFY(!tiny->flyThroughStep(still));
    }

    // Routes and tracks fly through the one installed fly-through, each
    // with a step function bound to itself that ends for any other object;
    // with none installed nothing starts.
    void oneFlightForRoutesAndTracks()
    {
        struct Flight : IFlyThrough
        {
            QList<const CSyncable *> flown;
            QList<FlyThroughFunction> steps;
            void FlyThrough(CSyncable *object, FlyThroughFunction progress, OV_HWND) override
            {
                flown << object;
                steps << std::move(progress);
            }
            void EndFlyThrough() override {}
        } flight;
        COverlayRoute *route = routeOf({{10, 10}, {10.01, 10}});
        COverlayTrack track;
        for (int i = 0; i < 20; ++i)
            track.addPoint(CTrackPoint{20 + i * 0.001, 20, 0, -9999, 0}, false);
        route->on3DFlyThrough();
        track.on3DFlyThrough();
        IFlyThrough *before = setFlyThrough(&flight);
        route->on3DFlyThrough();
        track.on3DFlyThrough();
        setFlyThrough(before);
        QCOMPARE(flight.flown, (QList<const CSyncable *>{route, &track}));
        for (int i = 0; i < 2; ++i) {
            FlyThroughProgress own;
            own.object = flight.flown[i];
            QVERIFY(flight.steps[i](own));
            const double start = i == 0 ? 10 : 20;
            QVERIFY2(own.latitude >= start && own.latitude < start + 0.02, qPrintable(QString::number(own.latitude)));
            FlyThroughProgress other;
            other.object = flight.flown[1 - i];
            QVERIFY(!flight.steps[i](other));
        }
    }

    // Levels of the tile pyramid for a spacing (the Web Mercator levels).
    void levelForSpacing_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<int>("level");
        QTest::newRow("10 m at 0°: capped") << 0.0 << 10.0 << 13;
        QTest::newRow("1000 m at 0°") << 0.0 << 1000.0 << 7;
        QTest::newRow("30 m at 0°") << 0.0 << 30.0 << 12;
        QTest::newRow("1000 m at 60°") << 60.0 << 1000.0 << 6;
        QTest::newRow("beyond the pyramid") << 86.0 << 100.0 << 0;
        QTest::newRow("huge spacing") << 0.0 << 1e7 << 1;
    }
    void levelForSpacing()
    {
        QFETCH(double, lat);
        QFETCH(double, spacing);
        QFETCH(int, level);
        QCOMPARE(GXElevationData::levelForSpacing(lat, spacing), level);
    }
};

QTEST_GUILESS_MAIN(tst_RouteMetrics)
#include "tst_RouteMetrics.moc"
