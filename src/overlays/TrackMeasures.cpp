// What is measured on a track (lengths, times, climb, profiles) and the
// operations that change its shape (split, join, thinning, conversion to a
// route).
#include "overlays/OverlayTrack.h"

#include "charts/OverlayTool.h"
#include "core/Geometry.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/TrackManager.h"

#include <algorithm>
#include <cmath>

namespace {
double measureSquared(double x) { return x * x; }
} // namespace

namespace {

constexpr double kMeasureMovingSpeed = 0.447;
constexpr double kMeasureKnots = 0.5144444444444445;

// Recording into `track` now: the last track, recording on, the own ship
// has a fix.
bool recordingNow(const COverlayTrack &track)
{
    // While recording into this track with a fix, the measures below run on to the latest fix
    // instead of stopping at the last stored point.
    return track.isRecording() && COverlayGPSPosition::theLatestPosition.fix_status != 0;
}

} // namespace

double COverlayTrack::getTotalDistance()
{
    // SetGridOrigin fails on a track that cannot give the grid an origin, and the distance is then
    // 0.
    if (!SetGridOrigin())
        return 0;
    double total = 0;
    for (CTrackSection *s : sections)
        total += s->getDistance(grid);
    return total;
}

double COverlayTrack::getStats(double &moving, double &maxSpeed)
{
    // Reset first, so that on failure the caller gets zeros.
    moving = 0;
    maxSpeed = 0;
    if (!SetGridOrigin())
        return 0;
    double total = 0;
    // Each section adds its moving time and may raise maxSpeed in the shared outputs.
    for (const CTrackSection *s : sections)
        total += s->getStats(grid, moving, maxSpeed);
    return total;
}

double COverlayTrack::getElapsedTime() const
{
    const CTrackPoint *first = firstPoint();
    const CTrackPoint *last = lastPoint();
    if (!first || !last)
        return 0;
    // Needs a first time above 0; while recording, the span runs to the latest fix.
    if (recordingNow(*this) && first->time > 0)
        return COverlayGPSPosition::theLatestPosition.fix_time - first->time;
    // First time 1000 and last time 4600 give 3600; a missing time gives 0.
    return first->time > 0 && last->time > 0 ? last->time - first->time : 0;
}

double COverlayTrack::getMovingTime() const
{
    double t = moving_time;
    const CTrackPoint *last = lastPoint();
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // While recording and moving, the time since the last point is counted as moving even though
    // no point holds it yet.
    if (last && recordingNow(*this) && own.get_speed() * kMeasureKnots > kMeasureMovingSpeed)
        t += own.fix_time - last->time;
    return t;
}

double COverlayTrack::getStoppedTime() const
{
    const CTrackPoint *first = firstPoint();
    const CTrackPoint *last = lastPoint();
    if (!first || !last)
        return 0;
    // Stopped time is the whole span minus the stored moving time.
    double t = last->time - first->time - moving_time;
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    if (recordingNow(*this) && own.get_speed() * kMeasureKnots <= kMeasureMovingSpeed)
        t += own.fix_time - last->time;
    return t;
}

double COverlayTrack::getDistanceToPoint(const CSimpleGrid &g, const CTrackSection *section, int n)
{
    double total = 0;
    for (CTrackSection *s : sections) {
        // The distance to point n is the full length of every earlier section plus the distance
        // within the target section.
        if (s == section)
            return total + s->getDistanceToPoint(g, n);
        total += s->getDistance(g);
    }
    // A section that is not in this track gives 0.
    return 0;
}

bool COverlayTrack::getAltitudeMetrics(double &ascent, double &descent, double &high)
{
    ascent = descent = 0;
    // A floor value that any valid altitude raises.
    high = -9999;
    if (!SetGridOrigin())
        return false;
    bool ok = true;
    for (CTrackSection *s : sections)
        ok = s->addAltitudeMetrics(grid, ascent, descent, high) && ok;
    return ok;
}

bool COverlayTrack::getAltitudeMetricsToPoint(const CSimpleGrid &g, double &ascent, double &descent,
                                              const CTrackSection *section, int n)
{
    ascent = descent = 0;
    double high = -9999;
    for (CTrackSection *s : sections) {
        if (s == section)
            return s->addAltitudeMetricsToPoint(g, ascent, descent, n);
        // An earlier section that fails ends the walk with false.
        if (!s->addAltitudeMetrics(g, ascent, descent, high))
            return false;
    }
    // Reached only when the section is not in this track.
    return false;
}

void COverlayTrack::FindAdjacentSections(CTrackSection *section, CTrackSection *&previous, CTrackSection *&next) const
{
    previous = next = nullptr;
    const auto it = std::find(sections.begin(), sections.end(), section);
    if (it == sections.end())
        return;
    if (it != sections.begin())
        previous = *(it - 1);
    if (it + 1 != sections.end())
        next = *(it + 1);
}

int COverlayTrack::FindClosestPointAnywhere(const CSimpleGrid &g, double lat, double lon,
                                            CTrackSection *&section) const
{
    // best is handed to each section in turn, and the section that last reports an index gives the
    // result.
    double best = 1e100;
    int found = -1;
    for (CTrackSection *s : sections) {
        const int i = s->FindClosestPoint(g, lat, lon, best);
        if (i >= 0) {
            found = i;
            section = s;
        }
    }
    return found;
}

int COverlayTrack::FindClosestPoint(const CSimpleGrid &g, double lat, double lon, CTrackSection *&section) const
{
    if (sections.empty())
        return -1;
    // Only the given section and its two neighbours are searched; with no section given, the first
    // one is used, and section receives the section holding the result.
    CTrackSection *centre = section ? section : sections.front();
    CTrackSection *previous, *next;
    FindAdjacentSections(centre, previous, next);
    double best = 1e100;
    int found = -1;
    for (CTrackSection *s : {centre, previous, next}) {
        if (!s)
            continue;
        const int i = s->FindClosestPoint(g, lat, lon, best);
        if (i >= 0) {
            found = i;
            section = s;
        }
    }
    return found;
}

// ---- Profiles -----------------------------------------------------------------------------------

namespace {

// Walks the points of the sections holding two or more, each shared point
// once, with the distance of each from the track's start; `fromSecond`
// skips the very first point too.
template <class Fn> void walkPoints(std::vector<CTrackSection *> &sections, const CSimpleGrid &grid, bool fromSecond,
                                    Fn fn)
{
    // start is the distance of the track before the current section; d adds the steps within it.
    double start = 0;
    bool first = true;
    for (CTrackSection *s : sections) {
        // Sections with fewer than two points add nothing and do not clear first.
        if (s->count < 2)
            continue;
        double d = start;
        for (int i = 0; i < s->count; ++i) {
            if (i > 0)
                d += trackStepDistance(s->points[i - 1].lat, s->points[i - 1].lon, s->points[i].lat,
                                       s->points[i].lon);
            // Index 0 of a later section is skipped because it repeats the previous section's last
            // point; a false from fn ends the walk.
            if ((i > 0 || (first && !fromSecond)) && !fn(s, i, d))
                return;
        }
        first = false;
        // The section's grid length is added to start, so distances continue across sections.
        start += s->getDistance(grid);
    }
}

} // namespace

void COverlayTrack::getAltitudeProfile(std::vector<ProfilePointData> &profile)
{
    // The caller sets the profile's size to the number of samples wanted; fewer may come back.
    const size_t wanted = profile.size();
    if (wanted <= 1)
        return;
    const double total = getTotalDistance();
    // getTotalDistance has set the grid origin; if it could not, the profile comes back empty.
    if (!grid.isValid()) {
        profile.clear();
        return;
    }
    // With a total of 1000 and 5 samples wanted, step is 250.
    const double step = total / double(wanted - 1);
    size_t made = 0;
    double due = 0, sum = 0;
    int n = 0;
    walkPoints(sections, grid, false, [&](CTrackSection *s, int i, double d) {
        const float a = s->points[i].altitude;
        if (!CTrackPoint::validAltitude(a))
            return true;
        // Each sample holds the average of the valid altitudes since the previous sample; invalid
        // altitudes are ignored.
        sum += a;
        ++n;
        if (d >= due) {
            profile[made++] = ProfilePointData{s, d, i, float(sum / n)};
            sum = 0;
            n = 0;
            // The next sample falls due one step after this sample's own distance, not at a fixed
            // multiple of step.
            due = d + step;
        }
        return made < wanted;
    });
    // Trimmed to the samples made.
    profile.resize(made);
}

void COverlayTrack::getSpeedProfile(std::vector<ProfilePointData> &profile)
{
    const size_t wanted = profile.size();
    if (wanted <= 1)
        return;
    const double total = getTotalDistance();
    const CTrackPoint *first = firstPoint();
    if (!grid.isValid() || !first) {
        profile.clear();
        return;
    }
    const double step = total / double(wanted - 1);
    size_t made = 0;
    // The first sample falls due one step in, because a speed needs a span of distance and time.
    double due = step, sum = 0, reference = first->time;
    walkPoints(sections, grid, true, [&](CTrackSection *s, int i, double d) {
        const CTrackPoint &p = s->points[i];
        sum += trackStepDistance(s->points[i - 1].lat, s->points[i - 1].lon, p.lat, p.lon);
        // A sample also needs at least 10 of time since the previous one; its speed is the
        // distance covered divided by that time.
        if (d >= due && p.time >= reference + 10) {
            profile[made++] = ProfilePointData{s, d, i, float(sum / (p.time - reference))};
            sum = 0;
            due = d + step;
            reference = p.time;
        }
        return made < wanted;
    });
    profile.resize(made);
}

void COverlayTrack::getDirectionProfile(std::vector<ProfilePointData> &profile)
{
    const size_t wanted = profile.size();
    if (wanted <= 1)
        return;
    const double total = getTotalDistance();
    const CTrackPoint *first = firstPoint();
    if (!grid.isValid() || !first) {
        profile.clear();
        return;
    }
    const double step = total / double(wanted - 1);
    size_t made = 0;
    double due = step;
    // Each heading is measured from the previous sample's point, starting at the track's first
    // point.
    CTrackPoint anchor = *first;
    walkPoints(sections, grid, true, [&](CTrackSection *s, int i, double d) {
        if (d < due)
            return true;
        const CTrackPoint &p = s->points[i];
        double ax, ay, px, py;
        grid.latlon_to_xy(anchor.lat, anchor.lon, ax, ay);
        grid.latlon_to_xy(p.lat, p.lon, px, py);
        const double east = px - ax, north = py - ay;
        const double length = std::sqrt(east * east + north * north);
        // A displacement of 25 or less gives no sample, and the following points are tried
        // instead.
        if (length <= 25)
            return true;
        // The displacement is normalised to unit length before the angle is taken.
        const float heading = fast_atan2(float(north / length), float(east / length));
        profile[made++] = ProfilePointData{s, d, i, heading};
        anchor = p;
        due = d + step;
        return made < wanted;
    });
    profile.resize(made);
}

// ---- Shape ----------------------------------------------------------------------------------------

COverlayTrack *COverlayTrack::SplitTrack(CTrackSection *section, int index)
{
    const auto at = std::find(sections.begin(), sections.end(), section);
    // An unknown section or an index outside it returns null and changes nothing.
    if (at == sections.end() || index < 0 || index >= section->count)
        return nullptr;
    // Nothing stays selected while sections move between tracks.
    COverlayTool::Deselect();
    CTrackManager &m = g_track_manager;
    auto *other = new COverlayTrack;
    other->name = name + "-split";
    other->line_appearance = line_appearance;
    other->category = category;
    // When this track is recording, the new track takes the tail and goes to the end, so recording
    // continues into it; otherwise it goes to the front.
    if (isRecording())
        m.push_back(other);
    else
        m.insert(m.begin(), other);
    std::vector<CTrackSection *> moved;
    // Every section after the split section moves to the new track, in order.
    while (sections.back() != section) {
        moved.insert(moved.begin(), sections.back());
        sections.pop_back();
    }
    // Index 0 moves the whole section; an inner index splits it; the last index keeps it whole
    // here. With 10 points and index 4, splitSection(4, part) makes the new part.
    if (index < 1) {
        moved.insert(moved.begin(), section);
        sections.pop_back();
    } else if (index < section->count - 1) {
        auto *part = new CTrackSection(other);
        section->splitSection(index, part);
        moved.insert(moved.begin(), part);
    }
    for (CTrackSection *s : moved)
        s->track = other;
    other->sections = std::move(moved);
    // A first point with a time of 0 leaves created_time unchanged.
    if (const CTrackPoint *p = other->firstPoint(); p && p->time != 0)
        other->created_time = p->time;
    // Both distances are reset, so they are computed again when next used.
    distance = 0;
    other->distance = 0;
    SetModifiedNow();
    Dispatch(COverlayObject::ADDED_OR_MOVED);
    other->Dispatch(COverlayObject::ADDED_OR_MOVED);
    return other;
}

void COverlayTrack::JoinTrack(COverlayTrack *other)
{
    if (!other || other == this)
        return;
    SetModifiedNow();
    const CTrackPoint *last = lastPoint();
    const CTrackPoint *first = other->firstPoint();
    if (!last || !first)
        return;
    // When the ends differ by more than 1e-12 in squared degrees, the other track's first point is
    // appended here, so the joined line has no gap.
    if (measureSquared(last->lat - first->lat) + measureSquared(last->lon - first->lon) > 1e-12)
        addPoint(*first, false);
    for (CTrackSection *s : other->sections) {
        s->track = this;
        sections.push_back(s);
    }
    // Cleared before the other track is tombstoned, so each moved section belongs to this track
    // only.
    other->sections.clear();
    CTrackManager &m = g_track_manager;
    // Read before DeleteTrack, which turns recording off.
    const bool recorded = other->isRecording();
    m.DeleteTrack(other);
    // Recording continues into the joined track: it moves to the end of the list and the current
    // position is appended.
    if (recorded)
        m.ResumeRecording(*this);
    distance = 0;
    Dispatch(COverlayObject::ADDED_OR_MOVED);
}

bool COverlayTrack::CompactData(double tolerance)
{
    if (!SetGridOrigin() || sections.empty())
        return false;
    bool any = false;
    for (CTrackSection *s : sections)
        any = s->CompactData(grid, tolerance) || any;
    // Sections are repackaged only when thinning removed points.
    if (any)
        CTrackSection::repackageSections(sections);
    return any;
}

size_t COverlayTrack::TrackToRoute(double tolerance, COverlayRoute &route)
{
    // Returns the index of the first waypoint this call adds.
    const size_t start = route.waypoints.size();
    if (!SetGridOrigin())
        return start;
    // The global flag is set for the marks made here and then restored to its earlier value.
    const bool previous = COverlayMark::creating_route;
    COverlayMark::creating_route = true;
    bool firstSection = true;
    for (const CTrackSection *s : sections) {
        // Thinning works on a copy, so the track's own points stay unchanged.
        CTrackPoint copy[CTrackSection::kMaxPoints];
        int n = s->count;
        std::copy(s->points, s->points + n, copy);
        CTrackSection::thinPoints(grid, copy, n, tolerance);
        // After the first section holding points, index 0 is skipped, because it repeats the
        // previous section's last point.
        for (int i = firstSection ? 0 : 1; i < n; ++i) {
            auto *mark = new COverlayMark;
            mark->lat = copy[i].lat;
            mark->lon = copy[i].lon;
            route.addWaypoint(mark);
        }
        if (n > 0)
            firstSection = false;
    }
    COverlayMark::creating_route = previous;
    return start;
}
