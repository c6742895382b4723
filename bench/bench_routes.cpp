// A route's terrain figures on the elevation service, over height tiles of an
// analytic terrain in its cache folder: the 1,000-sample elevation profile of a
// 60 km route of ten legs, and the route's climb and descent (about 1,000
// samples too).
//
// Target: the profile <= 5 ms. Its reference beside it: the same 1,000
// height lookups at the profile's own points with nothing else, the floor
// any profile pays on this service.
#include "core/DownloadPolicy.h"
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"
#include "elevation/gxelevationdata.h"
#include "overlays/MarkManager.h"
#include "support/TerrainTiles.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

COverlayRoute *g_route = nullptr;

// Rolling hills of a few hundred metres.
double hills(double lat, double lon)
{
    return 400 + 250 * std::sin(lat * 300) * std::cos(lon * 210) + 40 * std::sin(lat * 2100);
}

// Ten legs of 6 km zigzagging north-east from 46°N 7°E.
COverlayRoute *makeRoute()
{
    auto *route = new COverlayRoute;
    CSimpleGrid grid;
    grid.SetOrigin(46, 7);
    for (int i = 0; i <= 10; ++i) {
        double lat, lon;
        grid.xy_to_latlon(i * 4007.0 + (i % 2) * 1417, i * 4007.0 - (i % 2) * 1417, lat, lon);
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = lat;
        wp->lon = lon;
        route->addWaypoint(wp);
    }
    g_mark_manager.routes.push_back(route);
    return route;
}

void BM_ElevationProfile1000Of60km(benchmark::State &state)
{
    std::vector<COverlayRoute::ProfilePointData> profile;
    for (auto _ : state) {
        profile.resize(1000);
        g_route->getElevationProfile(profile);
        benchmark::DoNotOptimize(profile.data());
    }
    g_route->checkSegments();
    state.counters["route_km"] = g_route->TotalLengthofSegments() / 1000;
    state.counters["samples"] = double(profile.size());
}
BENCHMARK(BM_ElevationProfile1000Of60km)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Reference_HeightLookupsOnly(benchmark::State &state)
{
    std::vector<COverlayRoute::ProfilePointData> profile(1000);
    g_route->getElevationProfile(profile);
    GXElevationData &terrain = *GXElevationData::g_elevation;
    for (auto _ : state) {
        float sum = 0;
        for (const auto &p : profile) {
            float h = 0;
            terrain.elevationAtBestLevel(p.lat, p.lon, h, 13, true, true);
            sum += h;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Reference_HeightLookupsOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AscentDescentOf60km(benchmark::State &state)
{
    double ascent = 0, descent = 0, highest = 0;
    for (auto _ : state) {
        if (!g_route->getAscentDescent(ascent, descent, highest))
            state.SkipWithError("no terrain figures");
        benchmark::DoNotOptimize(ascent);
    }
    state.counters["ascent_m"] = ascent;
}
BENCHMARK(BM_AscentDescentOf60km)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_mark_manager.folder = dir.path().toStdString();
    PersistantData::LoadAll("bench_routes");
    g_route = makeRoute();
    // The levels of the profile (samples 60 m apart, level 13) and of the
    // climb (20 m, level 12) over the route's box; nothing is downloaded.
    double south = 90, north = -90, west = 180, east = -180;
    for (const COverlayMark *w : g_route->waypoints) {
        south = std::min(south, w->lat);
        north = std::max(north, w->lat);
        west = std::min(west, w->lon);
        east = std::max(east, w->lon);
    }
    const QString cache = dir.path() + "/elev";
    for (const double spacing : {15.0, 20.0})
        ovtest::writeHeightTiles(cache, GXElevationData::levelForSpacing(46, spacing), south, west, north, east, hills);
    CDownloadPolicy::automatic_download = [] { return false; };
    GXElevationData::create(cache.toStdString());
    const int result = runBenchmarks(argc, argv);
    GXElevationData::release();
    g_mark_manager.ClearAll();
    return result;
}
