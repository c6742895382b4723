/*
 * Reads a CSV export of marks, notes, routes and tracks and adds them to the overlay managers.
 * ReadCSV parses the whole buffer into a CSVDocument in one pass, choosing a record by the two
 * letters that start each line. RP and TP lines count only as the children of the RT or TK line
 * before them, and icon numbers resolve only against IC lines already read. ImportCSVFile imports
 * the custom icons first, then builds notes, routes and tracks in file order, and last the
 * standalone marks in key order. For each key an accepted route used, the first mark under that
 * key is not imported again on its own.
 */
#include "overlays/CSVImport.h"
#include "overlays/SyncableList.h"

#include "core/Attributes.h"
#include "core/file_utils.h"
#include "core/utils.h"
#include "overlays/IconManager.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/TrackManager.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// A WP icon field from 0 to 31 indexes this table; any other number is looked up among the IC
// lines.
const char *const builtin_icon_names[32] = {
    "Dot",   "House",    "Fuel",  "Car",       "Fish",         "Boat",     "Anchor",         "Wreck",
    "Exit",  "Skull",    "Flag",  "Tent",      "MOB",          "Deer",     "First_aid",      "Trackback",
    "TinyDot", "Triangle", "Square", "Circle", "Buoy_can", "Buoy_conical", "Buoy_round", "Geocache",
    "Buoy_cardinal", "Person", "Pin", "Warning", "X",          "G_Pin",    "Foot",           "Water"};

// The lines of the file as the line reader gives them: CR and NUL dropped,
// blank and "#" lines and lines under 3 characters skipped.
class Lines
{
public:
    explicit Lines(std::string_view bytes) : m_rest(bytes) {}
    // Yields the next kept line in `line` and returns false once the bytes are used up; `line` is
    // overwritten even for skipped lines.
    bool next(std::string &line)
    {
        while (!m_rest.empty()) {
            const size_t end = m_rest.find('\n');
            const std::string_view raw = m_rest.substr(0, end);
            // A last line without '\n' is still read, and the view is emptied so the loop ends.
            m_rest = end == std::string_view::npos ? std::string_view() : m_rest.substr(end + 1);
            line.clear();
            for (const char c : raw)
                if (c != '\r' && c != '\0')
                    line += c;
            const size_t first = line.find_first_not_of(" \t");
            // The length test counts leading blanks, so "  x" is kept while "ab" is skipped.
            if (first == std::string::npos || line[first] == '#' || line.size() < 3)
                continue;
            return true;
        }
        return false;
    }

private:
    std::string_view m_rest;
};

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> f;
    break_string_csv(line, f);
    return f;
}

// Accepts only a whole finite decimal after trimming blanks, so "12abc", "inf" and "" fail.
bool number(const std::string &text, double &v)
{
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    // from_chars rejects a leading '+', so one is dropped here: " +12.5 " gives 12.5.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    if (t.empty())
        return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(v);
}

// Whole values only, written any way number() accepts: "3.0" and "1e3" give 3 and 1000, while
// "2.5" fails.
bool integer(const std::string &text, long long &v)
{
    double d;
    // The 1e15 bound keeps the cast below in range and the value exact in a double.
    if (!number(text, d) || d != std::floor(d) || std::fabs(d) > 1e15)
        return false;
    v = (long long)d;
    return true;
}

// WP: false drops the line.
bool readMark(const std::string &line, const std::map<long long, std::string> &icons, CSVMark &m)
{
    // The fields are kept whole, because applyMark reads them again at import.
    m.fields = split(line);
    const auto &f = m.fields;
    long long n;
    // The WP number after the first two characters of field 0 must be an integer, but its value is
    // not used.
    if (f.size() < 3 || !integer(f[0].substr(2), n) || !number(f[1], m.lat) || !number(f[2], m.lon))
        return false;
    // Latitude must lie strictly inside ±90, while notes and track points accept ±90 itself.
    if (!(m.lat > -90 && m.lat < 90) || !(m.lon > -370 && m.lon < 370))
        return false;
    if (f.size() > 3 && !f[3].empty()) {
        long long icon;
        if (!integer(f[3], icon))
            return false;
        // A number with no entry in either table leaves the icon as it is, and the line is still
        // kept.
        if (icon >= 0 && icon < 32)
            m.icon = builtin_icon_names[icon];
        else if (const auto it = icons.find(icon); it != icons.end())
            m.icon = it->second;
    }
    // Field 4 is the name, and applyMark reads it without a size check.
    if (f.size() < 5)
        return false;
    long long v;
    double alarm;
    // These values are only checked here; applyMark reads them again with atoi and atoll.
    if (f.size() > 13 && (!number(f[7], alarm) || !integer(f[13], v)))
        return false;
    if (f.size() > 10 && !integer(f[10], v))
        return false;
    if (f.size() > 11 && !integer(f[11], v))
        return false;
    return true;
}

// Fields 1 to 5 hold name, category, visible, locked and the count of child lines; the count must
// be from 2 to maxCount.
bool readCsvPath(const std::vector<std::string> &f, CSVPath &p, long long maxCount, long long &n)
{
    long long vis, lock;
    if (f.size() < 6 || !integer(f[3], vis) || !integer(f[4], lock) || !integer(f[5], n))
        return false;
    p.name = f[1];
    p.category = f[2];
    p.visible = vis != 0;
    p.locked = lock != 0;
    return n >= 2 && n <= maxCount;
}

} // namespace

void ReadCSV(std::string_view bytes, CSVDocument &doc)
{
    // Clearing first means no record of an earlier call survives into the new document.
    doc = CSVDocument();
    std::map<long long, std::string> icons;
    Lines lines(bytes);
    std::string line;
    while (lines.next(line)) {
        const std::string kind = line.substr(0, 2);
        if (kind == "WP") {
            CSVMark m;
            if (readMark(line, icons, m)) {
                // Field 9 is the key that RP lines refer to; marks with nine or fewer fields share
                // the empty key.
                const std::string key = m.fields.size() > 9 ? m.fields[9] : std::string();
                doc.marks.emplace(key, std::move(m)); // after equal keys: file order
            }
        } else if (kind == "TX") {
            const auto f = split(line);
            CSVNote note;
            long long vis, lock, rgb = 0;
            if (f.size() < 15 || !integer(f[3], vis) || !integer(f[4], lock) || !number(f[5], note.lat) ||
                !number(f[6], note.lon) || (!f[14].empty() && !integer(f[14], rgb)))
                continue;
            if (!(note.lat >= -90 && note.lat <= 90) || !(note.lon > -370 && note.lon < 370))
                continue;
            note.name = f[1];
            note.category = f[2];
            note.visible = vis != 0;
            note.locked = lock != 0;
            note.description = unescape_string(f[7]);
            note.hasColor = !f[14].empty();
            // Only the low 24 bits are kept: 16711680 gives 0xFF0000, and -1 gives 0xFFFFFF.
            note.rgb = uint32_t(rgb) & 0xFFFFFF;
            doc.notes.push_back(std::move(note));
            doc.order.emplace_back(CSVDocument::Note, doc.notes.size() - 1);
        } else if (kind == "RT") {
            CSVRoute route;
            long long n = 0;
            if (!readCsvPath(split(line), route, 99999, n))
                continue;
            bool ok = true;
            std::vector<std::string> used;
            for (long long i = 0; i < n && ok; ++i) {
                // Running out of lines ends the loop without failing, so a route keeps the
                // waypoints read so far.
                if (!lines.next(line))
                    continue;
                auto f = split(line);
                // A line that is not RP rejects the whole route, and that line is consumed here
                // rather than read as a record of its own.
                if (line.compare(0, 2, "RP") != 0) {
                    ok = false;
                    break;
                }
                const std::string key = f.size() >= 2 ? f[1] : std::string();
                // Among marks with equal keys this finds the earliest in the file; a key with no
                // mark read so far is skipped.
                const auto it = doc.marks.lower_bound(key); // the first under the key
                if (it == doc.marks.end() || it->first != key)
                    continue;
                route.waypoints.push_back(it->second);
                used.push_back(key);
            }
            if (!ok)
                continue;
            // Keys are recorded only for a route that is kept, so marks of a rejected route are
            // still imported on their own.
            doc.usedKeys.insert(used.begin(), used.end());
            doc.routes.push_back(std::move(route));
            doc.order.emplace_back(CSVDocument::Route, doc.routes.size() - 1);
        } else if (kind == "TK") {
            CSVTrack track;
            long long n = 0;
            if (!readCsvPath(split(line), track, 999999, n))
                continue;
            bool ok = true;
            for (long long i = 0; i < n && ok; ++i) {
                if (!lines.next(line))
                    continue;
                const auto f = split(line);
                CTrackPoint p;
                double alt = 0, time = 0;
                // One bad point rejects the whole track; altitude and time are optional.
                if (f.size() < 3 || line.compare(0, 2, "TP") != 0 || !number(f[1], p.lat) || !number(f[2], p.lon) ||
                    (f.size() > 3 && !number(f[3], alt)) || (f.size() > 4 && !number(f[4], time)) ||
                    !(p.lat >= -90 && p.lat <= 90) || !(p.lon > -370 && p.lon < 370)) {
                    ok = false;
                    break;
                }
                // An altitude of 0 counts as none, as does one validAltitude refuses.
                p.altitude = alt == 0 || !CTrackPoint::validAltitude(float(alt)) ? CTrackPoint::kNoAltitude : float(alt);
                p.time = time;
                track.points.push_back(p);
            }
            if (!ok)
                continue;
            doc.tracks.push_back(std::move(track));
            doc.order.emplace_back(CSVDocument::Track, doc.tracks.size() - 1);
        } else if (kind == "IC") {
            const auto f = split(line);
            if (f.size() < 3)
                continue;
            // An IC line whose number field is not an integer maps icon 0; a later IC line with
            // the same number replaces the earlier one.
            long long number = 0;
            if (!integer(f[1], number))
                number = 0;
            const std::string name = CIconManager::to_file_name(basename(f[2]));
            icons[number] = name;
            doc.customIcons.push_back(name);
        }
    }
}

namespace {

// Expects fields already checked by readMark, with at least five of them.
void applyMark(const CSVMark &m, COverlayMark &mark)
{
    const auto &f = m.fields;
    mark.lat = m.lat;
    mark.lon = m.lon;
    if (!m.icon.empty())
        mark.icon = m.icon;
    mark.name = f[4];
    if (f.size() > 5)
        mark.description = unescape_string(f[5]);
    if (f.size() > 6)
        mark.link = f[6];
    double alarm = 0;
    // Field 13 gives the alarm type: with an alarm of 50, type 2 sets a proximity radius of 50.
    if (f.size() > 13 && number(f[7], alarm) && alarm > 0) {
        if (std::atoi(f[13].c_str()) == 2) {
            mark.proximity_radius = float(alarm);
        } else if (std::atoi(f[13].c_str()) == 3) {
            mark.anchor_radius = float(alarm);
            // With type 3 and an alarm of 50, the anchor radius is 50 and the proximity radius
            // 10*50+1000 = 1500.
            mark.proximity_radius = float(10 * alarm + 1000);
        }
    }
    if (f.size() > 10)
        mark.setVisible(std::atoll(f[10].c_str()) != 0);
    if (f.size() > 11)
        mark.setLocked(std::atoll(f[11].c_str()) != 0);
    if (f.size() > 12)
        mark.category = f[12];
    if (f.size() > 14)
        mark.color.SetHash(f[14]);
}

} // namespace

// Returns false if the file cannot be opened or read, or if no object was imported; any new
// objects widen `bound`.
bool ImportCSVFile(const std::string &path, CBounds &bound)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string bytes;
    char buffer[65536];
    // The whole file is read in 64 KiB chunks before parsing.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    const bool readError = std::ferror(file);
    std::fclose(file);
    if (readError)
        return false;
    CSVDocument doc;
    ReadCSV(bytes, doc);
    // The raw bytes are released before the objects are built.
    bytes = std::string();

    const std::string folder = dirname(path);
    // Icons are imported before any object is built.
    for (const std::string &icon : doc.customIcons)
        CIconManager::importCustomIcon(icon, folder);

    CMarkManager &marks = g_mark_manager;
    int imported = 0;
    int cut = 0; // texts cut to what the files can hold
    // Notes, routes and tracks are built in the order of their lines; each is handed to its
    // manager, has overlong texts cut and counted, is dispatched and widens the bounds.
    for (const auto &[kind, index] : doc.order) {
        if (kind == CSVDocument::Note) {
            const CSVNote &n = doc.notes[index];
            auto *mark = new COverlayMark;
            mark->name = n.name;
            mark->category = n.category;
            // A note always becomes a mark with the "Notes" icon.
            mark->icon = "Notes";
            mark->setVisible(n.visible);
            mark->setLocked(n.locked);
            mark->lat = n.lat;
            mark->lon = n.lon;
            mark->description = n.description;
            if (n.hasColor)
                mark->color = GraphicsColor(((n.rgb >> 16) & 255) / 255.0f, ((n.rgb >> 8) & 255) / 255.0f,
                                            (n.rgb & 255) / 255.0f, 1.0f);
            marks.marks.push_back(mark);
            cut += mark->cutOverlongTexts();
            mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
            mark->getLonLatBounds(bound);
        } else if (kind == CSVDocument::Route) {
            const CSVRoute &r = doc.routes[index];
            auto *route = new COverlayRoute;
            route->name = r.name;
            route->category = r.category;
            route->setVisible(r.visible);
            route->setLocked(r.locked);
            for (const CSVMark &m : r.waypoints) {
                COverlayMark model;
                applyMark(m, model);
                // The static flag is set only for this copy construction and cleared straight
                // after.
                COverlayMark::creating_route = true;
                auto *wp = new COverlayMark(model);
                COverlayMark::creating_route = false;
                // Position is set again from the model after the copy.
                wp->lat = model.lat;
                wp->lon = model.lon;
                wp->setRoute(route);
                route->addWaypoint(wp);
            }
            marks.routes.push_back(route);
            cut += route->cutOverlongTexts();
            route->Dispatch(COverlayObject::ADDED_OR_MOVED);
            route->getLonLatBounds(bound);
        } else {
            const CSVTrack &t = doc.tracks[index];
            auto *track = new COverlayTrack;
            track->name = t.name;
            track->category = t.category;
            track->setVisible(t.visible);
            track->setLocked(t.locked);
            for (const CTrackPoint &p : t.points)
                track->addPoint(p, false);
            g_track_manager.push_back(track);
            cut += track->cutOverlongTexts();
            track->Dispatch(COverlayObject::ADDED_OR_MOVED);
            track->getLonLatBounds(bound);
        }
        ++imported;
    }
    // Only the first mark under each used key is removed; later marks with the same key are still
    // imported below.
    for (const std::string &key : doc.usedKeys)
        if (const auto it = doc.marks.lower_bound(key); it != doc.marks.end() && it->first == key)
            doc.marks.erase(it);
    // Standalone marks are created in key order, with file order among equal keys.
    for (const auto &[key, m] : doc.marks) {
        auto *mark = new COverlayMark;
        applyMark(m, *mark);
        marks.marks.push_back(mark);
        cut += mark->cutOverlongTexts();
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
        mark->getLonLatBounds(bound);
        ++imported;
    }
    TellImportOutcome("CSV Import", cut, true);
    // A file holding only IC lines imports its icons yet returns false.
    return imported > 0;
}
