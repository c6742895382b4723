/*
 * Builds the catalogue entry for one chart file from positioned reads of its header, extended
 * block, strings and outline points. It rejects files that are too short, lack the magic word or
 * hold offsets past the end. Read fills scale, title, map type, edition date and lat/long bounds,
 * and fills the polygon only when the file has no outline points. Otherwise getPolygon calls
 * ReadPolygon the first time a containment or overlap test needs the outline, and caches the
 * result in the mutable polygon. is_newer_than chooses between copies of a chart, and
 * CSortedPointer orders the map list by the static sort_by, using the shared grid for the distance
 * order.
 */
#include "catalogue/ChartOutline.h"

#include "catalogue/CatalogueLog.h"
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/PolynomialProjection.h"
#include "charts/Zentile.h"
#include "charts/ZentileHeader.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 416; // header words and georeference
constexpr uint64_t kMinimumFileSize = 17832;
// Base for finding the last tile index entry: adding 4 bytes per tile gives TileIndex + 4*(w*h -
// 1), the final entry. For example, 3 by 2 tiles gives TileIndex + 20, the sixth entry.
constexpr uint64_t kLastIndexEntryBase = ZentileHeader::TileIndex - 4;

// An open chart file, closed when it goes out of scope.
struct ChartFile
{
    // Callers test fd < 0 for a failed open before any read.
    explicit ChartFile(const std::string &path) : fd(CreateFileA(path.c_str(), 2, 1, nullptr, 3, 0, 0)) {}
    ~ChartFile()
    {
        if (fd >= 0)
            CloseHandle(fd);
    }
    // Copying is deleted so that only one object ever closes the handle.
    ChartFile(const ChartFile &) = delete;
    ChartFile &operator=(const ChartFile &) = delete;

    // Exactly `n` bytes at `offset`.
    bool readAt(uint64_t offset, void *out, size_t n) const
    {
        // Seeks first; a seek that lands anywhere else fails the whole read.
        if (SetFilePointer32(fd, offset) != int64_t(offset))
            return false;
        auto *p = static_cast<unsigned char *>(out);
        while (n > 0) {
            unsigned int got = 0;
            // Reads at most 0x40000000 bytes per call so the count fits ReadFile's unsigned int. A
            // zero or oversized return ends with false rather than looping forever.
            const unsigned int want = n > 0x40000000 ? 0x40000000u : unsigned(n);
            if (!ReadFile(fd, p, want, &got, nullptr) || got == 0 || got > want)
                return false;
            p += got;
            n -= got;
        }
        return true;
    }

    int fd;
};

// Copies the georeference out of the byte buffer rather than casting it, since the buffer gives
// the struct no alignment; the copy is also returned.
const Geo_ref_coeff_t &georefOf(const unsigned char *header, Geo_ref_coeff_t &copy)
{
    std::memcpy(&copy, header + ZentileHeader::GeoReference, sizeof copy);
    return copy;
}

// The 32-bit header word at a byte offset, read through ZentileHeader::u32.
uint32_t word(const unsigned char *header, uint32_t offset) { return ZentileHeader::u32(header + offset); }

// Brings a longitude within 180 degrees of `centre`.
double nearCentre(double lon, double centre)
{
    // At most one turn is added or taken. For example, centre 170 with lon -175 gives 185, so a
    // chart across the 180th meridian keeps its points on one side and its bounds stay narrow.
    if (lon < centre - 180)
        return lon + 360;
    if (lon > centre + 180)
        return lon - 360;
    return lon;
}

// The number a folder carries at the end of its name, looked for from the
// chart's own name upwards: "maps12/a.ztl" has 12.
long long folderNumber(const std::string &text)
{
    // A one-character text gives 0; this also ends the upward walk.
    if (text.size() < 2)
        return 0;
    if (std::isdigit(static_cast<unsigned char>(text.back()))) {
        // Walks back to the first digit of the trailing run; for "maps12" start stops on the '1'.
        size_t start = text.size();
        while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
            --start;
        long long value = 0;
        for (size_t i = start; i < text.size(); ++i) {
            // Stops before value * 10 could overflow long long, and keeps the digits read so far.
            if (value > 100000000000000000LL)
                break; // a digit run this long is no folder number
            value = value * 10 + (text[i] - '0');
        }
        return value;
    }
    // No trailing digit, so the parent is tried next. When dirname returns the text unchanged the
    // top is reached and the result is 0; "maps12/a.ztl" ends in 'l' and its parent "maps12" gives
    // 12.
    const std::string up = dirname(text);
    return up == text ? 0 : folderNumber(up);
}

} // namespace

// These statics are shared by every CSortedPointer comparison; sort_by and reverse_sort are saved
// and restored through persistor.
int32_t CChartOutline::CSortedPointer::sort_by = 1;
bool CChartOutline::CSortedPointer::reverse_sort = false;
CSimpleGrid CChartOutline::CSortedPointer::grid;
CChartOutline::CSortedPointer::Persistant CChartOutline::CSortedPointer::persistor;

void CChartOutline::CSortedPointer::Persistant::DeclareData()
{
    Declare("sort_by", sort_by);
    Declare("reverse_sort", reverse_sort);
}

// ---- Reading -----------------------------------------------------------------------

bool CChartOutline::Read(const std::string &file)
{
    // Scale is only set at the very end, so every rejection below leaves it 0, as the header
    // promises for false.
    scale = 0;
    is_chunked = false;
    path = file;

    const uint64_t size = getFileSize(file);
    // Files under the minimum size are rejected before they are opened.
    if (size < kMinimumFileSize)
        return false;
    ChartFile f(file);
    if (f.fd < 0)
        return false;
    unsigned char header[kHeaderBytes];
    if (!f.readAt(0, header, sizeof header))
        return false;
    if (!ZentileHeader::isMagic(word(header, ZentileHeader::Magic)))
        return false;
    const uint32_t version = word(header, ZentileHeader::Version);
    const uint32_t kind = ZentileHeader::kindOf(version);
    // Only kinds the chart reader opens are listed: a listed chart that then
    // fails to open would only puzzle the user.
    if (ZentileHeader::revisionOf(version) > ZentileHeader::kMaxRevision || !CZentile::kindOpens(kind)) {
        qCDebug(lcCatalogue) << "chart kind or revision not opened:" << Qt::hex << version << file.c_str();
        return false;
    }
    // Kind 0 is the unchunked layout, whose tile index is checked below. Every other kind that
    // opens counts as chunked and is judged by CZentile::appearsFullyDownloaded instead.
    is_chunked = kind != 0;
    // The title and outline offsets must lie inside the file before they are followed.
    if (word(header, ZentileHeader::TitleFirst) >= size || word(header, ZentileHeader::OutlineOffset) >= size)
        return false;

    // Zeroed so that with no extended block (offset 0) the map type and datum shift offsets stay 0
    // and are skipped.
    uint32_t extended[8] = {};
    if (const uint32_t at = word(header, ZentileHeader::ExtendedBlock); at != 0 && !f.readAt(at, extended, 32))
        return false;
    if (extended[ZentileHeader::MapType] >= size || extended[ZentileHeader::DatumShift] >= size)
        return false;

    const uint32_t w = word(header, ZentileHeader::WidthTiles);
    const uint32_t h = word(header, ZentileHeader::HeightTiles);
    if (is_chunked) {
        fully_downloaded = CZentile::appearsFullyDownloaded(file);
    } else {
        // The last tile index entry must point into the file: a short copy is
        // incomplete.
        uint32_t last = 0;
        // The 4ull keeps 4*w*h in 64 bits, so large tile counts cannot wrap the offset.
        if (!f.readAt(kLastIndexEntryBase + 4ull * w * h, &last, 4) || last >= size)
            return false;
    }

    std::string text;
    CZentile::GetString(f.fd, word(header, ZentileHeader::TitleFirst), text);
    // An empty title string falls back to the file path.
    title = text.empty() ? file : text;
    CZentile::GetString(f.fd, extended[ZentileHeader::MapType], map_type);

    Geo_ref_coeff_t georef;
    georefOf(header, georef);
    // Image centre in pixels; the corners below use 64 pixels per tile, so this is half the width
    // and height. For example, 10 by 8 tiles gives (320, 256).
    const double cx = 32.0 * w, cy = 32.0 * h;
    const double found_scale = georef.get_scale(cx, cy);
    // The scale orders the catalogue's set: a NaN would break its order, and
    // a chart without a finite, positive scale does not open anyway.
    if (!(found_scale > 0) || !std::isfinite(found_scale)) {
        qCDebug(lcCatalogue) << "no usable scale:" << found_scale << file.c_str();
        return false;
    }

    double shift[2] = {0, 0}; // latitude, longitude
    // The shift, when present, is 16 bytes that are added to every outline point.
    if (const uint32_t at = extended[ZentileHeader::DatumShift]; at != 0 && !f.readAt(at, shift, 16))
        return false;

    const uint32_t points = word(header, ZentileHeader::OutlineCount);
    if (points > 0) {
        const uint64_t at = word(header, ZentileHeader::OutlineOffset);
        // Checks the 16 bytes per point against the room left after the offset, in 64 bits. Since
        // at < size was checked above, size - at cannot wrap.
        if (uint64_t(points) * 16 > size - at)
            return false;
        std::vector<double> raw(size_t(points) * 2);
        if (!f.readAt(at, raw.data(), raw.size() * sizeof(double)))
            return false;
        double clat, clon;
        // Only the centre longitude is used: it is the reference that nearCentre pulls each point
        // towards.
        georef.xy_to_latlong(cx, cy, clat, clon);
        // Only the bounds are kept here; ReadPolygon rereads the points on demand, which keeps a
        // folder scan light.
        for (size_t i = 0; i < points; ++i) {
            const double lat = raw[2 * i] + shift[0];
            const double lon = nearCentre(raw[2 * i + 1], clon) + shift[1];
            bounds.min_x = std::min(bounds.min_x, lon);
            bounds.max_x = std::max(bounds.max_x, lon);
            bounds.min_y = std::min(bounds.min_y, lat);
            bounds.max_y = std::max(bounds.max_y, lat);
        }
    } else {
        polygon.polyline.clear();
        // Without outline points the polygon is the four image corners, filled here so getPolygon
        // never goes back to the file.
        const double corners[4][2] = {{0, 0}, {64.0 * w, 0}, {64.0 * w, 64.0 * h}, {0, 64.0 * h}};
        for (const auto &c : corners) {
            double lat, lon;
            georef.xy_to_latlong(c[0], c[1], lat, lon);
            polygon.polyline.emplace_back(lon, lat);
            bounds.min_x = std::min(bounds.min_x, lon);
            bounds.max_x = std::max(bounds.max_x, lon);
            bounds.min_y = std::min(bounds.min_y, lat);
            bounds.max_y = std::max(bounds.max_y, lat);
        }
    }

    edition_date = 0;
    std::string revision;
    CZentile::GetString(f.fd, word(header, ZentileHeader::RevisionText), revision);
    // The revision text is parsed as a date only when its fifth character from the end is '/'.
    // Otherwise, or when that parse gives 0, the edition text is parsed instead.
    if (revision.size() > 5 && revision[revision.size() - 5] == '/')
        edition_date = parse_date_for_comparison(revision);
    if (edition_date == 0) {
        std::string edition;
        CZentile::GetString(f.fd, word(header, ZentileHeader::Edition), edition);
        edition_date = parse_date_for_comparison(edition);
    }
    // Set last, so a chart counts as read only once every check has passed.
    scale = found_scale;
    return true;
}

// Rereads the header, extended block, shift and points, and builds the polygon exactly as Read
// builds its bounds. It uses the same centre longitude and shift, so the polygon and bounds agree.
bool CChartOutline::ReadPolygon() const
{
    const uint64_t size = getFileSize(path);
    ChartFile f(path);
    if (f.fd < 0)
        return false;
    unsigned char header[kHeaderBytes];
    if (!f.readAt(0, header, sizeof header) || !ZentileHeader::isMagic(word(header, ZentileHeader::Magic)))
        return false;
    uint32_t extended[8] = {};
    if (const uint32_t at = word(header, ZentileHeader::ExtendedBlock); at != 0 && !f.readAt(at, extended, 32))
        return false;
    double shift[2] = {0, 0};
    if (const uint32_t at = extended[ZentileHeader::DatumShift]; at != 0 && !f.readAt(at, shift, 16))
        return false;
    const uint32_t points = word(header, ZentileHeader::OutlineCount);
    const uint64_t at = word(header, ZentileHeader::OutlineOffset);
    // at > size is tested first so that size - at cannot wrap. Zero points passes and gives an
    // empty outline.
    if (at > size || uint64_t(points) * 16 > size - at)
        return false;
    std::vector<double> raw(size_t(points) * 2);
    if (points > 0 && !f.readAt(at, raw.data(), raw.size() * sizeof(double)))
        return false;
    Geo_ref_coeff_t georef;
    georefOf(header, georef);
    double clat, clon;
    georef.xy_to_latlong(32.0 * word(header, ZentileHeader::WidthTiles),
                         32.0 * word(header, ZentileHeader::HeightTiles), clat, clon);
    CPolyline outline;
    outline.reserve(points);
    for (size_t i = 0; i < points; ++i)
        outline.emplace_back(nearCentre(raw[2 * i + 1], clon) + shift[1], raw[2 * i] + shift[0]);
    // The cache is replaced only after every read succeeded, so a failure leaves it unchanged.
    polygon.polyline = std::move(outline);
    return true;
}

const CPolygon *CChartOutline::getPolygon() const
{
    // The file is read only while the cache is empty. An empty outline or a failed read gives
    // nullptr, and the file is read again on the next call.
    if (polygon.polyline.empty() && !ReadPolygon())
        return nullptr;
    return polygon.polyline.empty() ? nullptr : &polygon;
}

// ---- Tests on the area ------------------------------------------------------------

double CChartOutline::longitudeWithin(double lon) const
{
    // Below the bounds a longitude is moved east, above them west, whether or not it then lands
    // inside. For bounds 170..190, -175 becomes 185.
    if (lon < bounds.min_x)
        return lon + 360;
    if (lon > bounds.max_x)
        return lon - 360;
    return lon;
}

bool CChartOutline::doesContain(double lat, double lon) const
{
    // A chart across the 180th meridian counts its longitudes on past 180.
    lon = longitudeWithin(lon);
    // The cheap bounds test comes first, so the outline is fetched from the file only for points
    // inside the box.
    if (lon < bounds.min_x || lon > bounds.max_x || lat < bounds.min_y || lat > bounds.max_y)
        return false;
    const CPolygon *p = getPolygon();
    return p && p->polyline.doesContain(lon, lat);
}

bool CChartOutline::mightOverlap(const CBounds &box) const
{
    // The comparisons are strict, so boxes that only share an edge do not count as overlapping.
    return box.max_x > bounds.min_x && bounds.max_x > box.min_x && box.max_y > bounds.min_y &&
           bounds.max_y > box.min_y;
}

bool CChartOutline::doesOverlap(const CPolygon &area) const
{
    const CPolygon *p = getPolygon();
    return p && p->doesOverlap(area);
}

// ---- Copies and completeness ---------------------------------------------------------

bool CChartOutline::is_newer_than(const CChartOutline *other) const
{
    // Edition dates compare as unsigned 32-bit values, so a negative value ranks above every
    // positive one.
    if (edition_date != other->edition_date)
        return uint32_t(edition_date) > uint32_t(other->edition_date);
    long long a = 0, b = 0;
    if (p_chart_list) {
        a = folderNumber(p_chart_list->pathUnderMapsFolder(path));
        b = folderNumber(p_chart_list->pathUnderMapsFolder(other->path));
    }
    // Folder numbers decide only when both are positive and differ, and the higher number is newer
    // (maps12 beats maps9). Otherwise the file times decide; without a chart list both numbers
    // stay 0.
    if (b <= 0 || a <= 0 || a == b)
        return fileIsOlder(other->path, path);
    return b < a;
}

bool CChartOutline::appearsFullyDownloadedWithin(const CBounds &box) const
{
    // Unchunked charts and charts outside the box count as complete without being opened.
    if (!is_chunked || !mightOverlap(box))
        return true;
    bool ran = false, complete = false;
    // The answer is true only if the callback has run by the time Create returns and the opened
    // chart reports the box complete.
    CZentile::Create(OV_HWND(), path, [&](CZentile *chart, bool ok) {
        ran = true;
        if (chart && ok)
            complete = chart->appearsFullyDownloadedWithin(box);
        if (chart)
            chart->Destroy();
    });
    return ran && complete;
}

std::string CChartOutline::getMiscDetails() const
{
    ChartFile f(path);
    if (f.fd < 0)
        return "Can't open file";
    unsigned char header[kHeaderBytes];
    if (!f.readAt(0, header, sizeof header) || !ZentileHeader::isMagic(word(header, ZentileHeader::Magic)))
        return "Not a ztl file";
    // Captions appear in this order. Fields with empty strings are left out, and the rest are
    // joined as "Caption: value" separated by ". ".
    static const struct
    {
        const char *caption;
        uint32_t offset;
    } kFields[] = {
        {"Scale", ZentileHeader::ScaleText}, {"ID", ZentileHeader::Identifier},
        {"Ed", ZentileHeader::Edition},      {"Rev", ZentileHeader::RevisionText},
        {"(C)", ZentileHeader::Copyright},   {"Depths", ZentileHeader::DepthUnits},
        {"Heights", ZentileHeader::HeightUnits},
    };
    std::string text;
    for (const auto &field : kFields) {
        std::string value;
        CZentile::GetString(f.fd, word(header, field.offset), value);
        if (value.empty())
            continue;
        if (!text.empty())
            text += ". ";
        text += field.caption;
        text += ": ";
        text += value;
    }
    return text;
}

// ---- Map types and folders ------------------------------------------------------------

bool CChartOutline::typeIsSelected() const
{
    const auto &selected = CSelectMapTypes::map_types_selected;
    // With an empty selection no type shows. Otherwise the whole map type string must equal a
    // selected entry.
    return !selected.empty() && selected.count(map_type) != 0;
}

std::string CChartOutline::getPathForTree() const
{
    // Charts bundled with the app are listed under "Built-in" by file name alone.
    if (fileIsBundledWithApp(path))
        return "Built-in|" + filename(path);
    auto under = [this](const std::string &folder, const char *category, std::string &out) {
        // Matches when path starts with folder, and drops the folder and the separator after it.
        // Folder "/docs" with path "/docs/a/b.ztl" gives "Documents|a/b.ztl"; the min covers a
        // path equal to the folder.
        if (folder.empty() || path.compare(0, folder.size(), folder) != 0)
            return false;
        out = std::string(category) + "|" + path.substr(std::min(path.size(), folder.size() + 1));
        return true;
    };
    std::string result;
    if (!under(getAppDirectory(), "Internal", result) && !under(getDocsDirectory(), "Documents", result))
        result = path;
    // Separators become '|' from index 1 on, so a leading '/' of a path outside both folders is
    // kept. "Documents|a/b.ztl" becomes "Documents|a|b.ztl".
    for (size_t i = 1; i < result.size(); ++i)
        if (result[i] == '/' || result[i] == '\\')
            result[i] = '|';
    return result;
}

bool CChartOutline::inOVSFolder() const
{
    const std::string folder = CChartList::getOVSfolder();
    // The character after the folder must be '/', so a sibling folder whose name only starts with
    // the same text does not count.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// ---- Map list order ---------------------------------------------------------------------

bool CChartOutline::CSortedPointer::operator<(const CSortedPointer &other) const
{
    const CChartOutline *a = p, *b = other.p;
    switch (sort_by) {
    case 0:
        return a->title < b->title;
    case 1:
        return a->scale < b->scale;
    case 2: {
        // Without a valid grid the distance order falls back to scale.
        if (!grid.isValid())
            return a->scale < b->scale;
        const bool inA = a->doesContain(grid.origin_lat, grid.origin_lon);
        const bool inB = b->doesContain(grid.origin_lat, grid.origin_lon);
        // A chart that contains the grid origin sorts before one that does not; charts that both
        // contain it are ordered by scale.
        if (inA != inB)
            return inA;
        if (inA)
            return a->scale < b->scale;
        // Charts outside the origin are ordered by grid distance from the origin to the middle of
        // their bounds.
        auto centreDistance = [](const CChartOutline *c) {
            return grid.distance((c->bounds.min_y + c->bounds.max_y) / 2, (c->bounds.min_x + c->bounds.max_x) / 2);
        };
        return centreDistance(a) < centreDistance(b);
    }
    // Unknown sort_by values treat every pair as equivalent.
    default:
        return false;
    }
}
