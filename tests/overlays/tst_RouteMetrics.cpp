// A route's measures: lengths against GeodSolve's geodesics, climb and
// descent and the elevation profile over height tiles of analytic terrains
// read by the elevation service, and the fly-through's steps.
#include "core/ExternalTool.h"
#include "core/DownloadPolicy.h"
#include "core/PersistantData.h"
#include "elevation/gxelevationdata.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/OverlayTrack.h"

#include "support/TerrainTiles.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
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

// The elevation service for the life of a test, on height tiles of an
// analytic terrain written at one level over a box round `area` (a tile with
// a NaN height is left out: no level answers there). Nothing is downloaded.
struct Terrain
{
    QTemporaryDir dir;
    GXElevationData *service = nullptr;

    Terrain(const QList<LatLon> &area, int level, const std::function<double(double lat, double lon)> &height)
    {
        double south = 90, north = -90, west = 180, east = -180;
        for (const LatLon &p : area) {
            south = std::min(south, p.lat);
            north = std::max(north, p.lat);
            west = std::min(west, p.lon);
            east = std::max(east, p.lon);
        }
        ovtest::writeHeightTiles(dir.path(), level, south, west, north, east, height);
        CDownloadPolicy::automatic_download = [] { return false; };
        GXElevationData::create(dir.path().toStdString());
        service = GXElevationData::g_elevation;
    }
    ~Terrain()
    {
        GXElevationData::release();
        CDownloadPolicy::automatic_download = nullptr;
    }
    float at(const LatLon &p, int level) const
    {
        float h = NAN;
        service->elevationAtBestLevel(p.lat, p.lon, h, level, true, false);
        return h;
    }
};

// Metres per degree of latitude and of longitude at a latitude (WGS84).
std::pair<double, double> metresPerDegree(double lat)
{
    const double a = 6378137, e2 = 0.0066943799901413165, r = lat * M_PI / 180;
    const double w = 1 - e2 * std::sin(r) * std::sin(r);
    return {a * (1 - e2) / std::pow(w, 1.5) * M_PI / 180, a / std::sqrt(w) * std::cos(r) * M_PI / 180};
}

// The latitude of pixel row `y` (a tile row's north edge at y = 256 * row).
double pixelRowLatitude(int level, double y)
{
    double lat, lon;
    Google_Grid(level).PixelXYToLatLong(0, y, lat, lon);
    return lat;
}
double rowCentre(int level, int row) { return pixelRowLatitude(level, row * 256.0 + 128); }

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
    // would miss. The figures are those of the terrain at the points
    // GeodSolve puts 40, 80 and 120 m along the leg.
    void ascentSamplesALegAtEvenSteps()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({45, 7}, {{0, 40}, {0, 40}, {0, 40}});
        QCOMPARE(points.size(), 4);
        const double perDegree = metresPerDegree(45).first;
        const int level = GXElevationData::levelForSpacing(45, 50.0 / 3);
        QCOMPARE(level, 13);
        Terrain terrain(points, level, [&](double lat, double) {
            const double s = std::sin(M_PI * (lat - 45) * perDegree / 80);
            return 100 + 30 * s * s;
        });
        QList<double> h;
        for (const LatLon &p : points)
            h.append(terrain.at(p, level));
        QVERIFY2(h[1] > h[0] + 25 && h[2] < h[1] - 25, qPrintable(QString("%1 %2 %3").arg(h[0]).arg(h[1]).arg(h[2])));
        COverlayRoute *route = routeOf({points[0], points[3]});
        double ascent = -1, descent = -1, highest = -1;
        QVERIFY(route->getAscentDescent(ascent, descent, highest));
        const double up = (h[1] - h[0]) + (h[3] - h[2]), down = h[1] - h[2];
        QVERIFY2(std::fabs(ascent - up) < 0.05, qPrintable(QString("%1 vs %2").arg(ascent).arg(up)));
        QVERIFY2(std::fabs(descent - down) < 0.05, qPrintable(QString("%1 vs %2").arg(descent).arg(down)));
        QVERIFY2(std::fabs(highest - std::max(h[1], h[3])) < 0.05, qPrintable(QString::number(highest)));
    }

    // A 60 km route is sampled every 60 m at the level for 20 m spacing; on
    // a tent terrain (up to the middle waypoint, then down) the climb is the
    // tent's height each way. Limiting at the middle waypoint stops there.
    void ascentOfALongRoute()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({0.5, 20}, {{0, 30000}, {0, 30000}});
        const double top = points[1].lat;
        const int level = GXElevationData::levelForSpacing(0.5, 20);
        QCOMPARE(level, 13);
        Terrain terrain(points, level, [&](double lat, double) { return 1000 - 2000 * std::fabs(lat - top); });
        COverlayRoute *route = routeOf(points);
        double ascent, descent, highest;
        QVERIFY(route->getAscentDescent(ascent, descent, highest));
        const double rise = 2000 * (top - points[0].lat), fall = 2000 * (points[2].lat - top);
        QVERIFY2(std::fabs(ascent - rise) < 1e-3 * rise, qPrintable(QString("%1 vs %2").arg(ascent).arg(rise)));
        QVERIFY(std::fabs(descent - fall) < 1e-3 * fall);
        QVERIFY2(std::fabs(highest - 1000) < 0.2, qPrintable(QString::number(highest)));
        QVERIFY(route->getAscentDescent(ascent, descent, highest, route->waypoints[1]));
        QVERIFY(std::fabs(ascent - rise) < 1e-3 * rise);
        QCOMPARE(descent, 0.0);
        // A limit that ends no leg of this route measures the whole route.
        COverlayRoute *other = routeOf(points);
        QVERIFY(route->getAscentDescent(ascent, descent, highest, other->waypoints[1]));
        QVERIFY(std::fabs(descent - fall) < 1e-3 * fall);
    }

    // No terrain, a route too short, the first waypoint as the limit, and a
    // waypoint whose height is unknown (its tile missing) give no figures;
    // an unknown sample between waypoints is left out. Waypoints at the
    // centres of three tile rows of level 13, from south to north.
    void ascentFailures()
    {
        const int level = 13;
        double y, x;
        Google_Grid(level).LatLongToPixelXY(10, 10, x, y);
        const int north = int(y / 256) - 1;
        const QList<LatLon> points{{rowCentre(level, north + 2), 10}, {rowCentre(level, north + 1), 10},
                                   {rowCentre(level, north), 10}};
        // Heights north of the edge between the top two rows, or strictly
        // inside the middle row, are unknown.
        const double northEdge = pixelRowLatitude(level, (north + 1) * 256.0);
        const double middleSouthEdge = pixelRowLatitude(level, (north + 2) * 256.0);
        COverlayRoute *route = routeOf(points);
        double ascent, descent, highest;
        QVERIFY(!route->getAscentDescent(ascent, descent, highest));
        {
            Terrain terrain(points, level, [&](double lat, double) { return lat > northEdge + 1e-9 ? NAN : 5.0; });
            QVERIFY(!route->getAscentDescent(ascent, descent, highest));
            QVERIFY(!route->getAscentDescent(ascent, descent, highest, route->waypoints.front()));
            QVERIFY(route->getAscentDescent(ascent, descent, highest, route->waypoints[1]));
            QCOMPARE(ascent, 0.0);
        }
        {
            // The middle row missing: the samples round it still count.
            Terrain terrain(points, level, [&](double lat, double) {
                return lat > middleSouthEdge + 1e-9 && lat < northEdge + 1e-9 ? NAN : (lat - 10) * 1e4;
            });
            COverlayRoute *across = routeOf({points[0], points[2]});
            QVERIFY(across->getAscentDescent(ascent, descent, highest));
            const double rise = (points[2].lat - points[0].lat) * 1e4;
            QVERIFY2(std::fabs(ascent - rise) < 0.05, qPrintable(QString("%1 vs %2").arg(ascent).arg(rise)));
            QCOMPARE(descent, 0.0);
            QVERIFY(!routeOf({{10, 10}})->getAscentDescent(ascent, descent, highest));
        }
    }

    // 101 samples of a 1000 m route: every 10 m, at the terrain's height
    // there, the last one on the last waypoint at 1000 m. The terrain is a
    // plane rising 1 m per 10 m along the first leg.
    void profileAtEvenSteps()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QList<LatLon> points = walk({-33.9, 18.4}, {{60, 400}, {150, 600}});
        COverlayRoute *route = routeOf(points);
        route->checkSegments();
        const double length = route->TotalLengthofSegments();
        const auto [mLat, mLon] = metresPerDegree(-33.9);
        const double sinA = std::sin(M_PI / 3), cosA = std::cos(M_PI / 3);
        Terrain terrain(points, GXElevationData::levelForSpacing(-33.9, length / 100 / 4), [&](double lat, double lon) {
            return ((lat - points[0].lat) * mLat * cosA + (lon - points[0].lon) * mLon * sinA) / 10;
        });
        std::vector<COverlayRoute::ProfilePointData> profile(101);
        route->getElevationProfile(profile);
        QCOMPARE(profile.size(), size_t(101));
        for (size_t i = 0; i < profile.size(); ++i)
            QVERIFY2(std::fabs(profile[i].distance - double(i) * length / 100) < 1e-6, qPrintable(QString::number(i)));
        QVERIFY(std::fabs(length - 1000) < 2);
        QCOMPARE(profile.back().lat, points.back().lat);
        QCOMPARE(profile.back().lon, points.back().lon);
        // Along the first leg the height is the distance along the route.
        for (size_t i = 0; i <= 40; ++i)
            QVERIFY2(std::fabs(profile[i].elevation - double(i)) < 0.05,
                     qPrintable(QString("%1: %2").arg(i).arg(profile[i].elevation)));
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
        Terrain terrain({{10, 10}, {10.01, 10}}, 13, [](double, double) { return 7.0; });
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
