/*
 * Opens ZTL chart files and shares one object per path. Create counts callers in a registry and
 * queues them while the first open runs. CreateNew reads the magic and version words to choose the
 * subclass by kind byte. Open maps a first view and validates the header's magic, revision, size,
 * tile counts, tile index extent and centre scale before Open2 hands over to the subclass's
 * OnOpen. File bytes are reached through get_addr, which serves the first view or a sliding second
 * view under a mutex held until unlock_addr, and strings, datum-shifted coordinates and the
 * boundary polygon are built on that.
 */
#include "charts/Zentile.h"

#include "charts/ChartsLog.h"
#include "charts/Zentile1.h"
#include "charts/Zentile3.h"
#include "charts/ZentileView.h"
#include "core/MessageBox.h"
#include "core/file_utils.h"
#include "core/utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcCharts, "ov.charts")

std::map<std::string, CZentile::sharedZTL> CZentile::sharedZTLs;

namespace {

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

// Kinds of chart object by the kind byte of the version word. A kind that is
// not listed is not opened.
struct KindEntry
{
    uint32_t kind;
    CZentile *(*make)();
};
// Each kind byte maps to a factory for its subclass. A single-file chart and both chunked kinds
// have entries.
const KindEntry kKinds[] = {
    {ZentileHeader::SingleFile, []() -> CZentile * { return new CZentile1; }},
    {ZentileHeader::Chunked, []() -> CZentile * { return new CZentile3; }},
    {ZentileHeader::ChunkedAlt, []() -> CZentile * { return new CZentile3; }},
};

} // namespace

CZentile::~CZentile()
{
    Close();
}

// ---------------------------------------------------------------------------
// Sharing

void CZentile::Create(OV_HWND anchor, const std::string &path, const std::function<void(CZentile *, bool)> &done)
{
    if (access(path.c_str(), F_OK) != 0) {
        done(nullptr, false);
        return;
    }
    // Looking up the path creates its entry. The count grows for every caller, including those
    // left waiting for the first open.
    sharedZTL &entry = sharedZTLs[path];
    ++entry.count;
    if (entry.chart) {
        // An already shared object is answered at once with its current open state.
        done(entry.chart, entry.chart->m_open);
        return;
    }
    const bool first = entry.waiting.empty();
    entry.waiting.push_back(done);
    // Only the first waiter starts an open; later callers are answered from its completion.
    if (!first)
        return;
    CreateNew(anchor, path, [path](CZentile *chart, bool ok) {
        sharedZTL &e = sharedZTLs[path];
        e.chart = chart;
        // The waiters are moved out before any is called, so a callback may start a new Create for
        // this path safely.
        auto waiters = std::move(e.waiting);
        e.waiting.clear();
        // Callers that receive no chart have nothing to give back: their
        // references go with the entry, so that a chart made by a later
        // Create for this path is counted from its own callers only.
        if (!chart)
            sharedZTLs.erase(path);
        for (auto &w : waiters)
            w(chart, ok);
    });
}

void CZentile::Destroy()
{
    sharedZTL &entry = sharedZTLs[m_path];
    // Post-decrement: a count of 1 means this caller held the last reference. The entry and the
    // object then go together. Example: a count of 2 only drops to 1.
    if (entry.count-- == 1) {
        sharedZTLs.erase(m_path);
        delete this;
    }
}

void CZentile::CreateNew(OV_HWND anchor, const std::string &path, const std::function<void(CZentile *, bool)> &done)
{
    // The file is opened only to read its first 8 bytes: the magic word, then the version word
    // carrying the kind.
    const int fd = CreateFileA(path.c_str(), 2, 1, nullptr, 3, 0, 0);
    if (fd < 0) {
        done(nullptr, false);
        return;
    }
    unsigned char first[8];
    unsigned int got = 0;
    const bool read = ReadFile(fd, first, sizeof first, &got, nullptr);
    CloseHandle(fd);
    if (!read || got < sizeof first || !ZentileHeader::isMagic(ZentileHeader::u32(first))) {
        done(nullptr, false);
        return;
    }
    const uint32_t kind = ZentileHeader::kindOf(ZentileHeader::u32(first + 4));
    const auto it =
        std::find_if(std::begin(kKinds), std::end(kKinds), [kind](const KindEntry &k) { return k.kind == kind; });
    if (it == std::end(kKinds)) {
        qCDebug(lcCharts) << "chart kind" << Qt::hex << kind << "not opened:" << path.c_str();
        done(nullptr, false);
        return;
    }
    CZentile *chart = it->make();
    // The chart is passed to done whether or not Open succeeds, together with Open's result.
    chart->Open(anchor, path.c_str(), [chart, done](bool ok) { done(chart, ok); });
}

bool CZentile::kindOpens(uint32_t kind)
{
    return std::any_of(std::begin(kKinds), std::end(kKinds), [kind](const KindEntry &k) { return k.kind == kind; });
}

// ---------------------------------------------------------------------------
// Opening

void CZentile::refuse(const OV_HWND &anchor, const std::string &message, const std::function<void(bool)> &done)
{
    qCDebug(lcCharts).noquote() << "chart refused:" << message.c_str();
    // An empty message closes the chart without showing a dialog.
    if (!message.empty())
        MessageBoxOK(anchor, "Problem", message);
    Close();
    done(false);
}

void CZentile::Open(OV_HWND anchor, const char *path, const std::function<void(bool)> &done)
{
    m_path = path;
    m_open = false;
    m_fd = m_mapFd = -1;
    m_view1 = m_view2 = nullptr;
    struct stat st;
    // The size comes from stat, or 0 when stat fails; every later range check compares against it.
    m_fileSize = stat(path, &st) == 0 ? int64_t(st.st_size) : 0;

    const int fd = CreateFileA(path, 2, 1, nullptr, 3, 0, 0);
    if (fd < 0) {
        done(false);
        return;
    }
    m_fd = m_mapFd = fd;

    const std::string mapFailed = "Failed to open map: " + quoted(m_path) + "\nTry rebooting...";
    const std::string indexFailed = "Failed to open map: " + quoted(m_path) + "\n. Try Rebooting...";

    // The first view covers at most kViewLength bytes from offset 0. Example: a 10 MB file is
    // mapped whole.
    m_view1Length = uint32_t(std::min<int64_t>(m_fileSize, int64_t(kViewLength)));
    m_view1 = static_cast<const unsigned char *>(MapViewOfFile(m_mapFd, 4, 0, 0, int(m_view1Length)));
    if (!m_view1) {
        m_view1Length = 0;
        refuse(anchor, mapFailed, done);
        return;
    }
    m_header = m_view1;

    // The header words lie in the first page, which is mapped whenever the
    // file is not empty; anything further is checked against the file size.
    if (!ZentileHeader::isMagic(headerWord(ZentileHeader::Magic))) {
        refuse(anchor, "Not a Zentile: " + quoted(m_path), done);
        return;
    }
    const uint32_t version = headerWord(ZentileHeader::Version);
    if (ZentileHeader::revisionOf(version) > ZentileHeader::kMaxRevision) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", version);
        refuse(anchor,
               "To open this map you need a newer version of your software.\n\n" + m_path + " is version " + hex +
                   ".",
               done);
        return;
    }
    // The file must reach at least the tile index offset.
    if (m_fileSize < int64_t(ZentileHeader::TileIndex)) {
        qCDebug(lcCharts) << "file shorter than the chart header:" << m_fileSize;
        refuse(anchor, mapFailed, done);
        return;
    }
    const int32_t w = int32_t(headerWord(ZentileHeader::WidthTiles));
    const int32_t h = int32_t(headerWord(ZentileHeader::HeightTiles));
    // Each bound keeps kTileSize times the tile count within an int, since m_width and m_height
    // are stored as ints.
    if (w <= 0 || h <= 0 || w > INT_MAX / ZentileHeader::kTileSize || h > INT_MAX / ZentileHeader::kTileSize) {
        qCDebug(lcCharts) << "chart size out of range:" << w << h;
        refuse(anchor, indexFailed, done);
        return;
    }
    const uint32_t kind = ZentileHeader::kindOf(version);
    if (kind == ZentileHeader::SingleFile) {
        // The first view must hold the tile index and 8 bytes more, as far
        // as the file reaches: the index itself must lie inside the file.
        const uint64_t indexEnd = ZentileHeader::singleFileIndexEnd(w, h);
        // The view length is an int, so an index ending past INT_MAX cannot be mapped.
        if (indexEnd - 8 > uint64_t(m_fileSize) || indexEnd > uint64_t(INT_MAX)) {
            qCDebug(lcCharts) << "tile index ends past the file:" << indexEnd - 8 << m_fileSize;
            refuse(anchor, indexFailed, done);
            return;
        }
        // The first view is remapped larger only when it stops short of both the index end and the
        // file end.
        if (m_view1Length < indexEnd && m_view1Length < uint64_t(m_fileSize)) {
            UnmapViewOfFile(m_view1, int(m_view1Length));
            m_view1Length = uint32_t(std::min<uint64_t>(indexEnd, uint64_t(m_fileSize)));
            m_view1 = static_cast<const unsigned char *>(MapViewOfFile(m_mapFd, 4, 0, 0, int(m_view1Length)));
            m_header = m_view1;
            if (!m_view1) {
                m_view1Length = 0;
                refuse(anchor, indexFailed, done);
                return;
            }
        }
    }

    std::memset(m_extended, 0, sizeof m_extended);
    std::memset(m_downloadRecord, 0, sizeof m_downloadRecord);
    if (const uint32_t ext = headerWord(ZentileHeader::ExtendedBlock))
        readRecord(ext, m_extended, sizeof m_extended);
    if (const uint32_t rec = m_extended[ZentileHeader::DownloadAddress]) {
        uint32_t size = 0;
        // The record's first word is its size. At most 8 bytes are copied, so a shorter record
        // leaves the address word 0.
        if (readRecord(rec, &size, 4))
            readRecord(rec, m_downloadRecord, std::min<uint32_t>(size, 8));
    }

    m_width = ZentileHeader::kTileSize * w;
    m_height = ZentileHeader::kTileSize * h;
    GetHeaderString(m_extended[ZentileHeader::AssociatedName], m_assocName);
    for (int i = 0; i < ZentileHeader::kPaletteSize; ++i) {
        m_palette[i] = AdjustMapRGB(ZentileHeader::u32(m_header + ZentileHeader::Palette + 4 * i));
        m_palette[i + ZentileHeader::kPaletteSize] = m_palette[i];
    }
    std::memcpy(&m_georef, m_header + ZentileHeader::GeoReference, sizeof m_georef);

    if (kind == ZentileHeader::SingleFile && headerWord(ZentileHeader::TileIndex) == 0) {
        refuse(anchor, "This map is a catalog header and has not been completely converted.", done);
        return;
    }
    // The scale at the centre orders the catalogue and every scale step: a
    // georeference that gives no finite, positive scale there is damaged.
    if (const double scale = m_georef.get_scale(m_width / 2.0, m_height / 2.0);
        !(scale > 0) || !std::isfinite(scale)) {
        qCDebug(lcCharts) << "no usable scale at the chart centre:" << scale;
        refuse(anchor, indexFailed, done);
        return;
    }

    m_latShift = m_lonShift = 0;
    m_shiftPresent = false;
    if (const uint32_t shift = m_extended[ZentileHeader::DatumShift]) {
        double values[2];
        // The shift is only applied when both doubles can be read.
        if (readRecord(shift, values, sizeof values)) {
            m_latShift = values[0];
            m_lonShift = values[1];
            m_shiftPresent = true;
        }
    }

    double lat, lon;
    // The centre longitude includes the datum shift. It is the reference used to unwrap longitudes
    // when converting to chart pixels and in doesContain.
    xy_to_latlong(m_width / 2, m_height / 2, lat, lon);
    m_centreLon = lon;

    Open2(done);
}

void CZentile::Open2(const std::function<void(bool)> &done)
{
    if (!m_header) {
        done(false);
        return;
    }
    // m_open is already true while OnOpen runs. If OnOpen fails, Close clears it again.
    m_open = true;
    if (OnOpen()) {
        done(true);
        return;
    }
    Close();
    done(false);
}

void CZentile::Close()
{
    // Taking the mapping mutex makes Close wait for any reader that has not yet called
    // unlock_addr.
    std::lock_guard<std::mutex> lock(m_mapMutex);
    if (m_view2)
        UnmapViewOfFile(m_view2, int(m_view2Length));
    if (m_view1)
        UnmapViewOfFile(m_view1, int(m_view1Length));
    m_view1 = m_view2 = nullptr;
    m_view1Length = m_view2Length = 0;
    if (m_fd >= 0)
        CloseHandle(m_fd);
    m_fd = m_mapFd = -1;
    m_open = false;
    m_shiftPresent = false;
    m_header = nullptr;
    m_view2Offset = -1;
}

// ---------------------------------------------------------------------------
// Mapped windows

const unsigned char *CZentile::get_addr(uint64_t offset, size_t *available)
{
    // The mutex stays locked on every return, including nullptr, so each caller must call
    // unlock_addr.
    m_mapMutex.lock();
    if (available)
        *available = 0;
    if (!m_view1 || offset >= uint64_t(m_fileSize))
        return nullptr;
    // Offsets below kWindow are served from the first view alone and fail past its length.
    if (offset < kWindow) {
        if (offset >= m_view1Length)
            return nullptr;
        if (available)
            *available = m_view1Length - offset;
        return m_view1 + offset;
    }
    // The second view starts at the window boundary at or below offset. Its extra length beyond
    // kWindow lets a record that starts near the window's end still be read contiguously. Example:
    // offset 0x2001000 maps from 0x2000000 and returns the pointer 0x1000 into that view.
    const uint64_t start = offset & ~(kWindow - 1);
    if (!m_view2 || uint64_t(m_view2Offset) != start) {
        if (m_view2)
            UnmapViewOfFile(m_view2, int(m_view2Length));
        m_view2 = nullptr;
        m_view2Offset = -1;
        // The view is clipped at the end of the file.
        m_view2Length = uint32_t(std::min<uint64_t>(kViewLength, uint64_t(m_fileSize) - start));
        m_view2 = static_cast<const unsigned char *>(
            MapViewOfFile(m_mapFd, 4, uint32_t(start >> 32), uint32_t(start), int(m_view2Length)));
        if (!m_view2) {
            m_view2Length = 0;
            return nullptr;
        }
        m_view2Offset = int64_t(start);
    }
    if (available)
        *available = m_view2Length - (offset - start);
    return m_view2 + (offset - start);
}

// Copies a fixed-size record found through an offset; false (and nothing
// copied) when it does not lie wholly inside the file.
bool CZentile::readRecord(uint32_t offset, void *out, size_t length)
{
    size_t available = 0;
    const unsigned char *p = get_addr(offset, &available);
    const bool ok = p && available >= length;
    if (ok)
        std::memcpy(out, p, length);
    unlock_addr();
    if (!ok)
        qCDebug(lcCharts) << "record at" << offset << "of" << length << "bytes lies outside the file";
    return ok;
}

uint32_t CZentile::headerWord(uint32_t offset) const
{
    // While closed, every header word reads as 0.
    return m_header ? ZentileHeader::u32(m_header + offset) : 0;
}

// ---------------------------------------------------------------------------
// Strings

void CZentile::GetHeaderString(unsigned int offset, std::string &out)
{
    out.clear();
    // Offset 0 means the chart has no such string.
    if (offset == 0)
        return;
    size_t available = 0;
    if (const unsigned char *p = get_addr(offset, &available)) {
        // A string is read only as far as the view reaches.
        const size_t length = strnlen(reinterpret_cast<const char *>(p), available);
        const std::string latin(reinterpret_cast<const char *>(p), length);
        out = Latin_to_UTF8(latin.c_str());
    }
    unlock_addr();
}

void CZentile::GetString(int fd, unsigned int offset, std::string &out)
{
    out.clear();
    if (offset == 0 || SetFilePointer32(fd, uint64_t(offset)) != int64_t(offset))
        return;
    char buffer[1024];
    unsigned int got = 0;
    // At most 1023 bytes are read and terminated, so a longer string is cut there.
    if (!ReadFile(fd, buffer, 1023, &got, nullptr) || got == 0 || got > 1023)
        return;
    buffer[got] = 0;
    out = Latin_to_UTF8(buffer);
}

std::string CZentile::GetTitle()
{
    if (!m_header)
        return {};
    std::string title;
    // The first non-empty field among the two titles and the identifier is used. The file name is
    // the fallback.
    for (uint32_t field : {ZentileHeader::TitleFirst, ZentileHeader::TitleSecond, ZentileHeader::Identifier}) {
        GetHeaderString(headerWord(field), title);
        if (!title.empty())
            break;
    }
    if (title.empty())
        title = filename(m_path);
    const std::string type = GetMapType();
    const uint32_t depths = headerWord(ZentileHeader::DepthUnits);
    // Depth units are added only for map types naming a nautical, marine or hydrographic chart.
    if (depths && (type.find("Nautical") != std::string::npos || type.find("Marine") != std::string::npos ||
                   type.find("Hydro") != std::string::npos)) {
        std::string units;
        GetHeaderString(depths, units);
        title += ". Soundings in " + units;
    }
    return title;
}

std::string CZentile::GetCopyright()
{
    std::string text;
    if (m_header)
        GetHeaderString(headerWord(ZentileHeader::Copyright), text);
    return text;
}

std::string CZentile::GetMapType()
{
    std::string text;
    if (m_header)
        GetHeaderString(m_extended[ZentileHeader::MapType], text);
    return text;
}

// ---------------------------------------------------------------------------
// Coordinates

void CZentile::xy_to_latlong(int x, int y, double &lat, double &lon) const
{
    m_georef.xy_to_latlong(x, y, lat, lon);
    if (m_shiftPresent) {
        // The shift is added after the georeference conversion, and latlong_to_xy subtracts it
        // before converting back, so the two are inverses.
        lat += m_latShift;
        lon += m_lonShift;
    }
}

void CZentile::latlong_to_xy(double lat, double lon, double &x, double &y) const
{
    if (m_shiftPresent) {
        lat -= m_latShift;
        lon -= m_lonShift;
    }
    m_georef.latlong_to_xy(lat, lon, x, y, m_centreLon);
}

bool CZentile::latlong_to_xy(double lat, double lon, POINT &p) const
{
    double x, y;
    latlong_to_xy(lat, lon, x, y);
    // Squares below 4e18 mean both magnitudes are under 2e9, which fits in an int. Anything larger
    // gives (-1, -1) and false.
    if (x * x < 4e18 && y * y < 4e18) {
        p.x = int(x);
        p.y = int(y);
        return true;
    }
    p.x = -1;
    p.y = -1;
    return false;
}

bool CZentile::getBoundaryPolygon(CPolygon &out)
{
    const int32_t count = int32_t(headerWord(ZentileHeader::OutlineCount));
    const uint32_t offset = headerWord(ZentileHeader::OutlineOffset);
    std::vector<unsigned char> points;
    if (count > 0) {
        // Each outline point takes 16 bytes: a latitude double, then a longitude double.
        const uint64_t bytes = uint64_t(count) * 16;
        if (uint64_t(offset) + bytes <= uint64_t(m_fileSize)) {
            points.resize(size_t(bytes));
            size_t available = 0;
            const unsigned char *p = get_addr(offset, &available);
            // An outline that lies wholly within the mapped view is copied from it. Otherwise it
            // is read through the file in pieces of at most 1 MiB.
            if (p && available >= bytes) {
                std::memcpy(points.data(), p, size_t(bytes));
            } else {
                // Longer than the rest of the view: read it from the file.
                size_t done = 0;
                if (SetFilePointer32(m_fd, uint64_t(offset)) == int64_t(offset)) {
                    while (done < points.size()) {
                        unsigned int got = 0;
                        const unsigned int ask = unsigned(std::min<size_t>(points.size() - done, 1u << 20));
                        if (!ReadFile(m_fd, points.data() + done, ask, &got, nullptr) || got > ask)
                            break;
                        done += got;
                    }
                }
                // Any short read drops the whole outline, so the chart's rectangle is used
                // instead.
                if (done < points.size())
                    points.clear();
            }
            unlock_addr();
        }
        if (points.empty())
            qCDebug(lcCharts) << "outline of" << count << "points at" << offset << "lies outside the file";
    }

    if (points.empty()) {
        // The fallback outline is the chart's four pixel corners, converted through the
        // georeference alone.
        const double corners[4][2] = {
            {0, 0}, {double(m_width), 0}, {double(m_width), double(m_height)}, {0, double(m_height)}};
        for (const auto &c : corners) {
            double lat, lon;
            m_georef.xy_to_latlong(c[0], c[1], lat, lon);
            out.polyline.push_back(Vertex{lon, lat});
        }
        return true;
    }

    double centreLat, centre;
    m_georef.xy_to_latlong(m_width / 2, m_height / 2, centreLat, centre);
    for (size_t i = 0; i < points.size(); i += 16) {
        double lat = ZentileHeader::f64(points.data() + i);
        double lon = ZentileHeader::f64(points.data() + i + 8);
        // Longitudes are brought within half a turn of the chart centre. Example: centre 179 and
        // lon -179 gives 181.
        if (lon < centre - 180)
            lon += 360;
        else if (lon > centre + 180)
            lon -= 360;
        if (m_shiftPresent) {
            lon += m_lonShift;
            lat += m_latShift;
        }
        out.polyline.push_back(Vertex{lon, lat});
    }
    return true;
}

bool CZentile::doesContain(double lat, double lon)
{
    // The outline is built on the first call and kept for later ones.
    if (m_boundary.polyline.empty())
        getBoundaryPolygon(m_boundary);
    // The outline lies within half a turn of the chart's centre.
    if (lon < m_centreLon - 180)
        lon += 360;
    else if (lon > m_centreLon + 180)
        lon -= 360;
    // The polygon stores vertices as (lon, lat), so the arguments are passed in that order.
    return m_boundary.doesContain(lon, lat);
}
