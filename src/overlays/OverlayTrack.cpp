/*
 * Stores and measures GPS tracks. A COverlayTrack owns CTrackSections, each a fixed array of at
 * most kMaxPoints points. When a section fills, the next one starts with a copy of its last point,
 * so neighbouring sections share one point; point counts and repackaging allow for that. Distances
 * come from trackStepDistance on the WGS84 ellipsoid. Each section caches its length, ascent and
 * descent, and invalidateCaches resets them on every change. A static TrackType gives the
 * serialisation a factory for kTypeId, and COverlayTrack::Serialize reads the sections and then
 * restores their back pointers.
 */
#include "overlays/OverlayTrack.h"
#include "overlays/OverlayServices.h"
#include "core/InterfaceSlot.h"

#include "charts/OverlayTool.h"
#include "core/Heartbeat.h"
#include "core/utils.h"
#include "elevation/gxelevationdata.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/SyncableList.h"
#include "overlays/Thinning.h"
#include "overlays/TrackManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The factory that makes an empty COverlayTrack for records of kTypeId; s_trackType is its only
// instance.
struct TrackType : CSerializable::Type
{
    TrackType() : Type(COverlayTrack::kTypeId) {}
    CSerializable *Create() override { return new COverlayTrack; }
};
TrackType s_trackType;

// In getStats, a step faster than kMovingSpeed counts as moving time. A step of kMinStepTime or
// less gives no speed.
constexpr double kMovingSpeed = 0.447;     // m/s
constexpr double kMinStepTime = 0.1;       // s
// Squared because it is compared with a squared step distance.
constexpr double kAltitudeStepSq = 400.0;  // m²: altitude changes between points 20 m apart
constexpr double kKnots = 0.5144444444444445;

// WGS84.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.00669437999014;
constexpr double kDegree = M_PI / 180.0;

// Brings a longitude difference into [-180, 180]. For example, a step from 179.9 to -179.9 gives
// -359.8, which becomes 0.2.
double wrap180(double d)
{
    while (d > 180)
        d -= 360;
    while (d < -180)
        d += 360;
    return d;
}

double squared(double x) { return x * x; }

} // namespace

// Treats the step as flat at the mean latitude φ. With W = sqrt(1 - e² sin²φ), the meridian radius
// is a(1 - e²)/W³ and the prime vertical radius is a/W. For example, at the equator 0.001° of
// latitude gives 1.745e-5 rad × 6335439 m ≈ 110.6 m.
double trackStepDistance(double lat1, double lon1, double lat2, double lon2)
{
    const double phi = 0.5 * (lat1 + lat2) * kDegree;
    const double s = std::sin(phi);
    const double w2 = 1.0 - kE2 * s * s;
    const double w = std::sqrt(w2);
    const double meridian = kA * (1.0 - kE2) / (w2 * w); // metres per radian of latitude
    const double normal = kA / w;                        // prime vertical radius
    const double dy = (lat2 - lat1) * kDegree * meridian;
    const double dx = wrap180(lon2 - lon1) * kDegree * normal * std::cos(phi);
    return std::sqrt(dx * dx + dy * dy);
}

// ---- Sections -----------------------------------------------------------------------------------

CTrackSection::CTrackSection(COverlayTrack *owner) : COverlayObject(TRACK_SECTION_PREFIX, TRACK_SECTION), track(owner)
{
}

// Listeners are told the section is going.
CTrackSection::~CTrackSection() { COverlayObject::Dispatch(DELETED); }

// -1 marks a cache as not yet computed; the drawn form is dropped as well.
void CTrackSection::invalidateCaches()
{
    m_drawn.clear();
    distance_cache = -1;
    ascent_cache = -1;
    descent_cache = -1;
}

// A full section refuses the point with false; COverlayTrack::addPoint opens a new section before
// that happens. Padding is zeroed so saved bytes depend only on the point data.
bool CTrackSection::addPoint(const CTrackPoint &point, bool dispatch)
{
    if (count >= kMaxPoints)
        return false;
    points[count] = point;
    points[count].padding = 0;
    ++count;
    if (dispatch)
        COverlayObject::Dispatch(ADDED_OR_MOVED);
    invalidateCaches();
    return true;
}

// When writing, the slots past count are cleared and padding zeroed. Then the record is the int32
// count, count points as one array, and a one-byte end marker.
bool CTrackSection::Serialize(IOStream &stream)
{
    Section section(stream);
    if (stream.isWriting()) {
        for (int i = count; i < kMaxPoints; ++i)
            points[i] = CTrackPoint{};
        for (int i = 0; i < count; ++i)
            points[i].padding = 0;
        uint8_t marker = kEndMarker;
        return section.declare_fblock(&count, 4) && section.declare_array(points, sizeof(CTrackPoint), count) &&
               section.declare_fblock(&marker, 1);
    }
    // A section that has no count or a count outside 0..kMaxPoints fails, and the points are left
    // as they were.
    int32_t stored = 0;
    if (stream.position() >= section.end() || !section.declare_fblock(&stored, 4))
        return false;
    if (stored < 0 || stored > kMaxPoints)
        return false; // refused; the list reader goes on with the next record
    // Points are read into a local buffer first, so a failed array read leaves count and points
    // unchanged.
    CTrackPoint read[kMaxPoints];
    if (!section.declare_array(read, sizeof(CTrackPoint), stored))
        return false;
    // Older records end right after the points and have no marker. In them, an altitude of 0 meant
    // none, so it becomes kNoAltitude.
    const bool older = stream.position() >= section.end();
    if (!older) {
        uint8_t marker = 0;
        section.declare_fblock(&marker, 1);
    }
    count = stored;
    for (int i = 0; i < kMaxPoints; ++i) {
        points[i] = i < count ? read[i] : CTrackPoint{};
        points[i].padding = 0;
        if (older && i < count && points[i].altitude == 0)
            points[i].altitude = CTrackPoint::kNoAltitude;
    }
    invalidateCaches();
    // highest is reset here; addAltitudeMetrics sets it again from the points.
    highest = -9000;
    return true;
}

// Fewer than 2 points give 0 without caching. Otherwise the sum of the steps is cached until the
// next invalidateCaches.
double CTrackSection::getDistance(const CSimpleGrid &)
{
    if (count < 2)
        return 0;
    if (distance_cache >= 0)
        return distance_cache;
    double total = 0;
    for (int i = 1; i < count; ++i)
        total += trackStepDistance(points[i - 1].lat, points[i - 1].lon, points[i].lat, points[i].lon);
    distance_cache = total;
    return total;
}

// n is clamped to the last index; the sum is over steps up to point n and is not cached.
double CTrackSection::getDistanceToPoint(const CSimpleGrid &, int n) const
{
    if (n <= 0 || count < 2)
        return 0;
    n = std::min(n, count - 1);
    double total = 0;
    for (int i = 1; i <= n; ++i)
        total += trackStepDistance(points[i - 1].lat, points[i - 1].lon, points[i].lat, points[i].lon);
    return total;
}

// Returns the length. Moving time and the top speed are added through the references, so callers
// can carry them across sections.
double CTrackSection::getStats(const CSimpleGrid &, double &moving, double &maxSpeed) const
{
    double length = 0;
    double average = 0;
    for (int i = 1; i < count; ++i) {
        const CTrackPoint &a = points[i - 1];
        const CTrackPoint &b = points[i];
        const double s = trackStepDistance(a.lat, a.lon, b.lat, b.lon);
        const double dt = b.time - a.time;
        if (dt > kMinStepTime) {
            const double v = s / dt;
            if (v > kMovingSpeed)
                moving += dt;
            // A step much faster than the running average is a GPS spike.
            if (v < 1.25 * average && v > maxSpeed)
                maxSpeed = v;
            average = 0.5 * v + 0.5 * average;
        }
        length += s;
    }
    return length;
}

// The first point with a valid altitude is the reference. A later valid point closes a step only
// when it is more than 20 m from the reference, or when it is the last point. The altitude change
// then goes to up or down and the point becomes the reference. For example, points at 0, 10 and 25
// m with altitudes 100, 103 and 101 give +1; the 103 never counts. Results are cached. With no
// valid altitude, the method adds nothing and returns false.
bool CTrackSection::addAltitudeMetrics(const CSimpleGrid &, double &ascent, double &descent, double &high)
{
    if (ascent_cache < 0) {
        m_noAltitude = false;
        double up = 0, down = 0;
        if (count >= 2) {
            int r = 0;
            while (r < count && !CTrackPoint::validAltitude(points[r].altitude))
                ++r;
            if (r == count) {
                m_noAltitude = true;
            } else {
                highest = points[r].altitude;
                for (int i = r + 1; i < count; ++i) {
                    const CTrackPoint &p = points[i];
                    if (!CTrackPoint::validAltitude(p.altitude))
                        continue;
                    highest = std::max(highest, double(p.altitude));
                    const CTrackPoint &ref = points[r];
                    if (squared(trackStepDistance(ref.lat, ref.lon, p.lat, p.lon)) > kAltitudeStepSq ||
                        i == count - 1) {
                        const float change = p.altitude - ref.altitude;
                        if (change >= 0)
                            up += change;
                        else
                            down -= change;
                        r = i;
                    }
                }
            }
        }
        ascent_cache = up;
        descent_cache = down;
    }
    if (m_noAltitude)
        return false;
    ascent += ascent_cache;
    descent += descent_cache;
    high = std::max(high, highest);
    return true;
}

// Uses the same stepping as addAltitudeMetrics, up to point n (clamped) and uncached. It returns
// true even when no valid altitude lies before n, and then adds nothing.
bool CTrackSection::addAltitudeMetricsToPoint(const CSimpleGrid &, double &ascent, double &descent, int n) const
{
    n = std::min(n, count - 1);
    int r = 0;
    while (r < n && !CTrackPoint::validAltitude(points[r].altitude))
        ++r;
    if (r >= n)
        return true;
    for (int i = r + 1; i <= n; ++i) {
        const CTrackPoint &p = points[i];
        if (!CTrackPoint::validAltitude(p.altitude))
            continue;
        const CTrackPoint &ref = points[r];
        if (squared(trackStepDistance(ref.lat, ref.lon, p.lat, p.lon)) > kAltitudeStepSq || i == n) {
            const float change = p.altitude - ref.altitude;
            if (change >= 0)
                ascent += change;
            else
                descent -= change;
            r = i;
        }
    }
    return true;
}

// A centred speed, from the point before to the point after; at the ends the point itself stands
// in. The result is 0 when that span is 0.1 s or less.
double CTrackSection::SpeedAtPoint(const CSimpleGrid &, int i) const
{
    if (count < 2)
        return 0;
    const CTrackPoint &a = points[std::max(i - 1, 0)];
    const CTrackPoint &b = points[std::min(i + 1, count - 1)];
    const double dt = b.time - a.time;
    return dt > kMinStepTime ? trackStepDistance(a.lat, a.lon, b.lat, b.lon) / dt : 0;
}

// best is in and out, as a squared grid distance. Only a closer point replaces it, and -1 means
// none was closer. Callers can therefore search section after section and keep the overall
// nearest.
int CTrackSection::FindClosestPoint(const CSimpleGrid &grid, double lat, double lon, double &best) const
{
    double x, y;
    grid.latlon_to_xy(lat, lon, x, y);
    int found = -1;
    for (int i = 0; i < count; ++i) {
        double px, py;
        grid.latlon_to_xy(points[i].lat, points[i].lon, px, py);
        const double d = squared(px - x) + squared(py - y);
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

// Point `index` ends this section and also starts `into`, the same sharing as between full
// sections. An index out of range or a null `into` changes nothing.
void CTrackSection::splitSection(int index, CTrackSection *into)
{
    if (index < 0 || index >= count || !into)
        return;
    into->count = 0;
    for (int i = index; i < count; ++i)
        into->points[into->count++] = points[i];
    into->invalidateCaches();
    for (int i = index + 1; i < count; ++i)
        points[i] = CTrackPoint{};
    count = index + 1;
    invalidateCaches();
}

// Projects the points onto the grid and runs do_compact passes between two buffers until a pass
// removes nothing. The survivors are copied back in order and the freed tail cleared. Fewer than 3
// points, or more than kMaxPoints, give false and change nothing.
bool CTrackSection::thinPoints(const CSimpleGrid &grid, CTrackPoint *pts, int &n, double tolerance)
{
    if (n < 3 || n > kMaxPoints)
        return false;
    VertexI a[kMaxPoints];
    VertexI b[kMaxPoints];
    for (int i = 0; i < n; ++i) {
        grid.latlon_to_xy(pts[i].lat, pts[i].lon, a[i].x, a[i].y);
        a[i].index = i;
    }
    VertexI *in = a;
    VertexI *out = b;
    int left = n;
    for (;;) {
        const int kept = do_compact(in, out, left, tolerance);
        // The swap after each pass, the last one included, leaves `in` holding the newest
        // survivors.
        std::swap(in, out);
        if (kept == left)
            break;
        left = kept;
    }
    if (left == n)
        return false;
    for (int i = 0; i < left; ++i)
        pts[i] = pts[in[i].index]; // indices ascend: never overwrites one still needed
    for (int i = left; i < n; ++i)
        pts[i] = CTrackPoint{};
    n = left;
    return true;
}

bool CTrackSection::CompactData(const CSimpleGrid &grid, double tolerance)
{
    // count changes only when a point was removed.
    int n = count;
    if (!thinPoints(grid, points, n, tolerance))
        return false;
    count = n;
    invalidateCaches();
    return true;
}

// Refills the sections to kMaxPoints each. It takes the first point of the first section, then
// each section's points from index 1, because index 0 repeats the previous section's last point.
// New sections again share one point. The old sections are deleted after the swap, and the owner
// is taken from the first section.
void CTrackSection::repackageSections(std::vector<CTrackSection *> &list)
{
    if (list.empty() || list.front()->count < 1)
        return;
    COverlayTrack *owner = list.front()->track;
    std::vector<CTrackSection *> fresh;
    auto *current = new CTrackSection(owner);
    fresh.push_back(current);
    current->addPoint(list.front()->points[0], false);
    const auto append = [&](const CTrackPoint &p) {
        if (current->count == kMaxPoints) {
            auto *next = new CTrackSection(owner);
            next->addPoint(current->points[kMaxPoints - 1], false);
            fresh.push_back(next);
            current = next;
        }
        current->addPoint(p, false);
    };
    for (CTrackSection *s : list)
        for (int i = 1; i < s->count; ++i)
            append(s->points[i]);
    list.swap(fresh);
    for (CTrackSection *s : fresh)
        delete s;
}

// ---- Tracks ----------------------------------------------------------------------------------

COverlayTrack::COverlayTrack()
{
    // A new track copies appearance, category and the sync flag from the manager's default track.
    // The default track itself, being that member, skips this.
    CTrackManager &m = g_track_manager;
    if (this != &m.default_track) {
        const COverlayTrack &t = m.default_track;
        line_appearance = t.line_appearance;
        category = t.category;
        ExpandDateAndTime(category, 0);
        do_not_sync = t.do_not_sync;
    }
}

// Sections are told of the deletion before ClearData deletes them.
COverlayTrack::~COverlayTrack()
{
    for (CTrackSection *s : sections)
        s->COverlayObject::Dispatch(COverlayObject::DELETED);
    ClearData();
}

// Before the sections are freed, any fly-through of this track is ended and a tool holding one of
// its sections is deselected. The swap empties `sections` before the deletes; appearance settings
// are kept.
void COverlayTrack::ClearData()
{
    // Only an installed fly-through can be flying this; none is at exit.
    if (IFlyThrough *flight = InterfaceSlot<IFlyThrough>::current())
        flight->EndFlyThroughOf(this);
    if (COverlayTool::the_tool) {
        auto *held = dynamic_cast<CTrackSection *>(COverlayTool::the_tool->GetSelectedTrackSection(nullptr));
        if (held && held->track == this)
            COverlayTool::Deselect();
    }
    std::vector<CTrackSection *> old;
    old.swap(sections);
    for (CTrackSection *s : old)
        delete s;
    name.clear();
    description.clear();
    category.clear();
}

// Forwards the action to every section and reports the change to the manager.
void COverlayTrack::Dispatch(COverlayObject::update_action action)
{
    for (CTrackSection *s : sections)
        s->COverlayObject::Dispatch(action);
    g_track_manager.noteChange(false);
}

bool COverlayTrack::addPoint(const CTrackPoint &point, bool dispatch)
{
    // modified_time follows the newest point time.
    if (point.time > modified_time)
        modified_time = point.time;
    g_track_manager.noteChange(true);
    if (sections.empty())
        sections.push_back(new CTrackSection(this));
    CTrackSection *last = sections.back();
    // When the last section is full, a new one starts with a copy of its last point, so the line
    // has no gap. The result is the section's addPoint result.
    if (last->count >= CTrackSection::kMaxPoints) {
        auto *next = new CTrackSection(this);
        next->addPoint(last->points[CTrackSection::kMaxPoints - 1], false);
        sections.push_back(next);
        last = next;
    }
    return last->addPoint(point, dispatch);
}

const CTrackPoint *COverlayTrack::firstPoint() const
{
    return sections.empty() || sections.front()->count < 1 ? nullptr : &sections.front()->points[0];
}

const CTrackPoint *COverlayTrack::lastPoint() const
{
    return sections.empty() || sections.back()->count < 1 ? nullptr
                                                          : &sections.back()->points[sections.back()->count - 1];
}

bool COverlayTrack::hasTiming() const
{
    const CTrackPoint *p = firstPoint();
    return p && p->time > 0;
}

// Needs loaded elevation data and a valid altitude at the first or the last point.
bool COverlayTrack::hasAltitude() const
{
    if (!GXElevationData::g_elevation)
        return false;
    const CTrackPoint *first = firstPoint();
    const CTrackPoint *last = lastPoint();
    if (!first || !last)
        return false;
    return CTrackPoint::validAltitude(first->altitude) || CTrackPoint::validAltitude(last->altitude);
}

int COverlayTrack::getTotalPoints() const
{
    if (sections.empty())
        return 0;
    int total = 0;
    for (const CTrackSection *s : sections)
        total += s->count;
    // Each section after the first repeats one point. For example, sections of kMaxPoints and 10
    // points give kMaxPoints + 9.
    return total - int(sections.size() - 1);
}

double COverlayTrack::getTimeOfStart() const
{
    const CTrackPoint *p = firstPoint();
    return p ? p->time : 0;
}

bool COverlayTrack::isRecording() const
{
    const CTrackManager &m = g_track_manager;
    // Recording means recording is on and this is the manager's last track.
    return CTrackManager::doRecordTrack && !m.empty() && m.back() == this;
}

bool COverlayTrack::isTrivial() const
{
    // A track is never trivial while it is recording or has several sections. It is trivial with
    // no section, with fewer than 2 points, or with exactly 5 points and a category starting
    // "Chunk info".
    if (sections.size() > 1 || isRecording())
        return false;
    if (sections.empty())
        return true;
    const int n = sections.front()->count;
    if (n == 5 && category.compare(0, 10, "Chunk info") == 0)
        return true;
    return n < 2;
}

bool COverlayTrack::sameData(const COverlayTrack *other) const
{
    if (!other || !sameSyncableData(*other))
        return false;
    const CTrackPoint *mine = lastPoint();
    const CTrackPoint *theirs = other->lastPoint();
    if (!mine)
        return !theirs && other->getTotalPoints() == 0;
    if (!theirs)
        return false;
    // Last points match within 1.7e-5 degrees on each axis. A track with no last point matches
    // only one that has no points either.
    return std::fabs(mine->lat - theirs->lat) <= 1.7e-5 && std::fabs(mine->lon - theirs->lon) <= 1.7e-5;
}

void COverlayTrack::getPosnForDistanceSort(double &lat, double &lon) const
{
    const CTrackPoint *p = firstPoint();
    lat = p ? p->lat : 0;
    lon = p ? p->lon : 0;
}

// Widens the bounds the caller passes in; false, and untouched, when the last section has no
// point.
bool COverlayTrack::getLonLatBounds(CBounds &bounds) const
{
    if (!lastPoint())
        return false;
    for (const CTrackSection *s : sections)
        for (int i = 0; i < s->count; ++i) {
            bounds.min_x = std::min(bounds.min_x, s->points[i].lon);
            bounds.max_x = std::max(bounds.max_x, s->points[i].lon);
            bounds.min_y = std::min(bounds.min_y, s->points[i].lat);
            bounds.max_y = std::max(bounds.max_y, s->points[i].lat);
        }
    return true;
}

// The origin is set once, at the last point, and kept while valid; false only for a track with no
// point.
bool COverlayTrack::SetGridOrigin()
{
    if (grid.isValid())
        return true;
    const CTrackPoint *p = lastPoint();
    if (!p)
        return false;
    grid.SetOrigin(p->lat, p->lon);
    return true;
}

// The record holds name, colour, width, the sections, description and style. The sync block is
// read only when the record has more data; then comes category. The result reflects only the first
// chain. The dropped-section count is static, shared by all tracks, and reset once reported.
// Reading restores the section back pointers and takes created_time from the first point's time.
bool COverlayTrack::Serialize(IOStream &stream)
{
    static int s_droppedSections = 0;
    Section section(stream);
    const bool reading = stream.isReading();
    GraphicsColor &color = line_appearance.color;
    bool chain = section.declare(name) && section.declarecolor(color) &&
                 section.declare_fblock(&line_appearance.width, 4) &&
                 CSerializableDeclareStatic(section, sections, &s_droppedSections) && section.declare(description) &&
                 section.declare_fblock(&line_appearance.style, 4);
    if (!reading || stream.position() < section.end())
        SerializeSyncable(stream);
    section.declare(category);
    if (reading) {
        for (CTrackSection *s : sections)
            s->track = this;
        if (const CTrackPoint *p = firstPoint(); p && p->time != 0)
            created_time = p->time;
        distance = 0;
        if (s_droppedSections > 0) {
            s_droppedSections = 0;
            g_track_manager.noteDroppedRecord();
        }
    }
    return chain;
}
