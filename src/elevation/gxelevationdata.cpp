/*
 * Holds the single elevation service: a height-tile cache fed by its downloader, and a normal-tile
 * cache made on first use. create, release and acquire keep a raw pointer g_elevation and an
 * owning shared_ptr under g_serviceMutex, so holders from acquire keep the object alive past
 * release; its deleter destroys it on the object's own thread. A lookup turns degrees into a pixel
 * at a level, wraps the longitude, then reads one sample or interpolates four;
 * elevationAtBestLevel steps down to coarser levels until one answers.
 */
#include "elevation/gxelevationdata.h"

#include "core/DataSource.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unistd.h>

GXElevationData *GXElevationData::g_elevation = nullptr;

namespace {
// The owning pointer behind g_elevation; lookups on other threads copy it.
std::mutex g_serviceMutex;
std::shared_ptr<GXElevationData> g_service;
} // namespace

GXNormalData::GXNormalData(const std::string &root, QObject *context)
    : CLRUcache(kCacheSize, &factory), factory(root, context, [this] { Listener<GXNormalData>::Publish(*this); })
{
}

GXElevationData::GXElevationData(const std::string &folder)
    : CLRUcache(kCacheSize, &m_heightFactory), m_heightFactory(folder, this, [this] {
          // A service already released announces nothing.
          if (g_elevation == this)
              Listener<GXElevationData>::Publish(*this);
      })
{
}

// The normal cache is owned through the atomic pointer; the exchange leaves it null once deleted.
GXElevationData::~GXElevationData() { delete m_normals.exchange(nullptr); }

void GXElevationData::create(const std::string &folder)
{
    // A second create while a service exists does nothing.
    if (g_elevation)
        return;
    std::shared_ptr<GXElevationData> service(new GXElevationData(folder), [](GXElevationData *s) {
        // The last holder may be a mesh thread: the object, its timers and
        // its downloads belong to the GUI thread.
        if (QThread::currentThread() == s->thread())
            delete s;
        else
            s->deleteLater();
    });
    g_elevation = service.get();
    std::lock_guard lock(g_serviceMutex);
    g_service = std::move(service);
}

void GXElevationData::release()
{
    std::shared_ptr<GXElevationData> last;
    {
        std::lock_guard lock(g_serviceMutex);
        // The owner leaves the lock's scope first, so a deleter that runs when this function
        // returns does so without g_serviceMutex held.
        last = std::move(g_service);
        g_service.reset();
    }
    g_elevation = nullptr;
}

std::shared_ptr<GXElevationData> GXElevationData::acquire()
{
    std::lock_guard lock(g_serviceMutex);
    return g_service;
}

int GXElevationData::elevationAtBestLevel(double latitude, double longitude, float &metres, int level,
                                          bool interpolate, bool download)
{
    if (level <= 0)
        return level;
    // From the asked level, capped at kMaxLevel, down to 1; the first level whose tile answers is
    // returned, e.g. 11 when asked for 12 and that tile is not there yet.
    for (int l = std::min(level, kMaxLevel); l >= 1; --l) {
        float h = 0;
        if (elevationAtLevel(latitude, longitude, l, h, interpolate, download)) {
            metres = h;
            return l;
        }
    }
    return 0;
}

bool GXElevationData::elevationAtLevel(double latitude, double longitude, int level, float &metres,
                                       bool interpolate, bool download)
{
    // At or beyond 80 degrees the answer is 0 metres, found at every level.
    if (std::fabs(latitude) >= 80) {
        metres = 0;
        return true;
    }
    // One turn of wrapping: 190 becomes -170.
    if (longitude > 180)
        longitude -= 360;
    if (longitude < -180)
        longitude += 360;
    const Google_Grid grid(level);
    double px, py;
    grid.LatLongToPixelXY(latitude, longitude, px, py);
    // x equal to the image width (180 E) passes and is wrapped to column 0 below.
    if (!std::isfinite(px) || !std::isfinite(py) || px < 0 || px > grid.size())
        return false;
    // The world wraps at 180 degrees: x of 180 E is 180 W's column 0, and the
    // right-hand neighbour of the last column is column 0.
    const int size = int(grid.size());
    int ix = int(px);
    const int iy = int(py);
    if (ix >= size)
        ix -= size;
    if (!interpolate)
        return elevationFromTile(level, ix, iy, metres, download);

    const int ix1 = ix + 1 < size ? ix + 1 : 0;
    const int iy1 = iy + 1;
    // px = 300.25 gives ix 300 and fx 0.25: tile column 1, x 44 inside it.
    const double fx = px - std::floor(px);
    const double fy = py - std::floor(py);
    float h00 = 0, h10 = 0, h01 = 0, h11 = 0;
    const int row = iy / elevation_tiles::kSide, column = ix / elevation_tiles::kSide;
    // A sample at x or y 255 of its tile has neighbours in the next tile, read one by one below.
    if (ix1 / elevation_tiles::kSide == column && iy1 / elevation_tiles::kSide == row) {
        // All four samples in one tile: one look-up.
        bool found = false;
        accessLoadedTile(level, row, column, download, [&](const float *data) {
            if (!data)
                return;
            const int x = ix - column * elevation_tiles::kSide, y = iy - row * elevation_tiles::kSide;
            const float *p = data + y * elevation_tiles::kSide + x;
            h00 = p[0];
            h10 = p[1];
            h01 = p[elevation_tiles::kSide];
            h11 = p[elevation_tiles::kSide + 1];
            found = true;
        });
        if (!found)
            return false;
    } else {
        // Only the first sample may queue a download; the neighbours are read without one.
        if (!elevationFromTile(level, ix, iy, h00, download))
            return false;
        if (!elevationFromTile(level, ix1, iy, h10, false) || !elevationFromTile(level, ix, iy1, h01, false) ||
            !elevationFromTile(level, ix1, iy1, h11, false))
            return false;
    }
    // Bilinear: with h00 = 10, h10 = 20 and fx = 0.25 the top edge is 12.5; top and bottom then
    // mix by fy.
    const float top = float(h10 * fx + h00 * (1 - fx));
    const float bottom = float(h01 * (1 - fx) + h11 * fx);
    metres = float(top * (1 - fy) + bottom * fy);
    return true;
}

bool GXElevationData::elevationFromTile(int level, int x, int y, float &metres, bool download)
{
    if (x < 0 || y < 0)
        return false;
    const int row = y / elevation_tiles::kSide, column = x / elevation_tiles::kSide;
    bool found = false;
    accessLoadedTile(level, row, column, download, [&](const float *data) {
        if (!data)
            return;
        metres = data[(y - elevation_tiles::kSide * row) * elevation_tiles::kSide + (x - elevation_tiles::kSide * column)];
        found = true;
    });
    return found;
}

GXNormalData *GXElevationData::getNormalData()
{
    GXNormalData *normals = m_normals.load(std::memory_order_acquire);
    if (!normals) {
        normals = new GXNormalData(m_heightFactory.rootFolder(), this);
        m_normals.store(normals, std::memory_order_release);
    }
    return normals;
}

bool GXElevationData::tileIsDownloaded(int level, int row, int column) const
{
    // Only that the file exists, not that it reads.
    const std::string path = m_heightFactory.rootFolder() + m_heightFactory.getDownloadPath(level, row, column);
    return ::access(path.c_str(), F_OK) == 0;
}

void GXElevationData::clearDownloadFailureList()
{
    m_heightFactory.clearDownloadFailureList();
    // The normal downloader only once the normal cache has been made.
    if (GXNormalData *normals = m_normals.load(std::memory_order_acquire))
        normals->factory.clearDownloadFailureList();
}

int GXElevationData::levelForSpacing(double latitude, double spacing)
{
    // Spacings below 1 m give 20, capped here to kMaxLevel.
    return std::min(Google_Grid::levelForResolution(latitude, spacing), kMaxLevel);
}
