// Navigation and alarms per own-ship fix: a followed route of 1,000
// waypoints, 100,000 marks of which 1,000 have an alarm radius, and 100
// routes with a geofence or exclusion alarm; the navigation record is read
// by a listener as the instruments do. Target: <= 100 µs per fix.
// Beside it, the same fix with nothing to navigate and no alarm armed.
#include "core/DataRecords.h"
#include "core/SimpleGrid.h"
#include "overlays/MarkManager.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cmath>

namespace {

// Listens for the navigation record and sums its distance and cross-track on each update, so every
// fix's record is actually read; the sum goes to DoNotOptimize at the end.
struct Reader : Listener<CDataGotoMark>
{
    float sum = 0;
    void OnUpdate(CDataGotoMark &g) override { sum += g.distance + g.cross_track; }
};

constexpr double kLat = 50.0, kLon = -1.0;

COverlayMark *waypointAt(double lat, double lon)
{
    // The static flag is raised only around the constructor and lowered straight after, so the
    // plain marks made in fill are built with it false.
    COverlayMark::creating_route = true;
    auto *wp = new COverlayMark;
    COverlayMark::creating_route = false;
    wp->lat = lat;
    wp->lon = lon;
    return wp;
}

// The route: 1,000 waypoints 200 m apart, zigzagging north.
COverlayRoute *fill()
{
    CMarkManager &m = g_mark_manager;
    // Emptied first, so a second run does not pile its objects onto the first run's.
    m.ClearAll();
    // Fixed seed: every run places the same marks and fences.
    QRandomGenerator rng(11);
    CSimpleGrid grid;
    grid.SetOrigin(kLat, kLon);
    for (int i = 0; i < 100000; ++i) {
        auto *mark = new COverlayMark;
        mark->lat = kLat - 0.5 + rng.bounded(1.0);
        mark->lon = kLon - 0.5 + rng.bounded(1.0);
        mark->name = "Mark " + std::to_string(i);
        // Every hundredth mark, 1,000 of the 100,000, gets an alarm radius of 50 to 549.
        if (i % 100 == 0)
            mark->proximity_radius = 50 + float(rng.bounded(500));
        m.marks.push_back(mark);
    }
    for (int r = 0; r < 100; ++r) {
        auto *fence = new COverlayRoute;
        fence->name = "Fence " + std::to_string(r);
        const double lat = kLat - 0.5 + rng.bounded(1.0), lon = kLon - 0.5 + rng.bounded(1.0);
        for (int k = 0; k < 12; ++k) {
            // k steps 30°, so the 12 waypoints ring a random centre on an ellipse 0.01° of
            // latitude by 0.015° of longitude.
            const double a = k * M_PI / 6;
            fence->addWaypoint(waypointAt(lat + 0.01 * std::sin(a), lon + 0.015 * std::cos(a)));
        }
        (r % 2 ? fence->geofence_alarm : fence->exclusion_alarm) = 1;
        // Odd r arms the geofence alarm and even r the exclusion alarm, 50 fences of each.
        m.routes.push_back(fence);
    }
    auto *route = new COverlayRoute;
    route->name = "Long way";
    for (int i = 0; i < 1000; ++i) {
        double lat, lon;
        // x swings between +150 and -150 m, and y runs from -100,000 at i = 0 to 99,800 at i =
        // 999.
        grid.xy_to_latlon(i % 2 ? 150 : -150, i * 200.0 - 100000, lat, lon);
        route->addWaypoint(waypointAt(lat, lon));
    }
    m.routes.push_back(route);
    for (COverlayRoute *r : m.routes)
        r->Dispatch(COverlayObject::ADDED_OR_MOVED);
    m.marks.front()->Dispatch(COverlayObject::ADDED_OR_MOVED);
    return route;
}

void BM_FixWithNavigationAndAlarms(benchmark::State &state)
{
    COverlayRoute *route = fill();
    Reader reader;
    CMarkManager &m = g_mark_manager;
    m.cross_track_alarm = 50;
    m.SetFollowRoute(route);
    CSimpleGrid grid;
    grid.SetOrigin(kLat, kLon);
    CDataGPSPosition fix;
    fix.fix_status = 1;
    fix.avg_north = 1;
    fix.averaged_speed = 6;
    fix.gps_course = 0;
    int step = 0;
    for (auto _ : state) {
        CMarkManager::enable_alarm_notifications = true;
        // The fix moves 190 m north per step at x = 20 and wraps after 1,000 steps, e.g. step 500
        // gives y = -5,000 and step 1,000 returns to -100,000.
        grid.xy_to_latlon(20, (step++ % 1000) * 190.0 - 100000, fix.latitude, fix.longitude);
        fix.grid.SetOrigin(fix.latitude, fix.longitude);
        Listener<CDataGPSPosition>::Publish(fix);
    }
    benchmark::DoNotOptimize(reader.sum);
    // Navigation and the cross-track alarm are undone, so the next benchmark starts with nothing
    // followed.
    m.CancelNavigation();
    m.cross_track_alarm = 0;
}
BENCHMARK(BM_FixWithNavigationAndAlarms)->Unit(benchmark::kMicrosecond);

void BM_FixWithNothingArmed(benchmark::State &state)
{
    // The marks and routes are dropped, leaving the fix nothing to navigate or alarm on; this is
    // the baseline.
    g_mark_manager.ClearAll();
    CDataGPSPosition fix;
    fix.fix_status = 1;
    fix.latitude = kLat;
    fix.longitude = kLon;
    fix.grid.SetOrigin(kLat, kLon);
    for (auto _ : state)
        Listener<CDataGPSPosition>::Publish(fix);
}
BENCHMARK(BM_FixWithNothingArmed)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
