/*
 * Edits several marks, routes or tracks through one dialog. A combined object is built from the
 * first item, and each field where the items disagree is set to a sentinel: "-" text, a
 * transparent colour, -1, style 5, an empty icon or kDiffering. The ordinary single-object editor
 * is then opened on it. On result code 0, applyMultiEdit copies back only the fields that no
 * longer hold a sentinel and renumbers names through CTemplateNamer. The heap-allocated combined
 * object is deleted after the caller's done callback, or at once if the dialog fails to open.
 */
#include "dialogs/MultiEdit.h"

#include "core/utils.h"
#include "dialogs/Dlg_edit_mark.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_edit_track.h"
#include "dialogs/Dlg_line_appearance.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include <QTimer>

#include <memory>

namespace {

// combine_syncable writes this value when flags disagree, and syncable_changed's copy leaves the
// target flag alone when it meets it.
constexpr uint8_t kDiffering = 1; // the partly-checked state of a flag

const char *const kDifferingText = "-";

// Stands for a colour that differs across the items; for marks, applyMultiEdit copies a colour
// only when its packed value is non-zero.
GraphicsColor differingColour() { return GraphicsColor(0, 0, 0, 0); }

// Packed 32-bit ARGB, which is zero only for fully transparent black.
uint32_t argb(const GraphicsColor &color) { return color.toQColor().rgba(); }

// The names of every object of a kind, for numbering.
template <class List> std::vector<std::string> namesOf(const List &list)
{
    std::vector<std::string> names;
    names.reserve(list.size());
    for (const auto *object : list)
        names.push_back(object->name);
    return names;
}

// The line colour a multi-edit gives one line: the chosen palette colour,
// or the line's own colour with an opacity chosen while colours differed.
bool copyLineColour(const GraphicsColor &combined, float opacity, GraphicsColor &line)
{
    // Starting from the line's own colour means a differing colour with no opacity chosen (opacity
    // 0) gives wanted == line, so nothing changes.
    GraphicsColor wanted = line;
    if (!isDifferingColour(combined))
        wanted = combined;
    else if (opacity > 0)
        wanted.set(line.red(), line.green(), line.blue(), opacity);
    // Reports no change when the result equals the current colour, so finish neither stamps nor
    // dispatches.
    if (wanted == line)
        return false;
    line = wanted;
    return true;
}

template <class T> bool copyIfSet(T &target, const T &value, bool isSet)
{
    // True only when the field is set in the combined object and actually differs from the target.
    if (!isSet || target == value)
        return false;
    target = value;
    return true;
}

void finish(CSyncable &object, bool changed)
{
    // Unchanged objects keep their modified time and send no notice.
    if (!changed)
        return;
    object.SetModifiedNow();
    // Only the first matching overlay type dispatches APPEARANCE; a syncable of none of these
    // types only gets its modified time.
    if (auto *mark = dynamic_cast<COverlayMark *>(&object))
        mark->Dispatch(COverlayObject::APPEARANCE);
    else if (auto *route = dynamic_cast<COverlayRoute *>(&object))
        route->Dispatch(COverlayObject::APPEARANCE);
    else if (auto *track = dynamic_cast<COverlayTrack *>(&object))
        track->Dispatch(COverlayObject::APPEARANCE);
}

// Empties the names to be replaced, so that the numbering does not count
// them.
template <class T> void clearNamesFor(const CSyncable &combined, const std::vector<T *> &list)
{
    // When the names differ they stay as they are, so the numbering still counts them.
    if (combined.name == kDifferingText)
        return;
    for (T *object : list)
        object->name.clear();
}

// The result callback's end: the caller's callback, then the combined
// object goes on the next turn of the event loop.
template <class T> void endMultiEdit(T *combined, int code, const std::function<void(int)> &done)
{
    // done runs for every result code, including cancel.
    if (done)
        done(code);
    // The dialog was opened on this pointer, so deletion waits until the callback and the dialog's
    // own handling have returned.
    QTimer::singleShot(0, [combined] { delete combined; });
}

} // namespace

void combine_syncable(CSyncable &combined, const CSyncable &object)
{
    // Once set to "-", the text stays "-" for every later item whose text is not exactly "-".
    if (combined.name != object.name)
        combined.name = kDifferingText;
    if (combined.category != object.category)
        combined.category = kDifferingText;
    // Flags are compared only by zero versus non-zero; any mismatch sets kDiffering.
    const auto fold = [](uint8_t &into, uint8_t flag) {
        if ((into == 0) != (flag == 0))
            into = kDiffering;
    };
    fold(combined.visible, object.visible);
    fold(combined.locked, object.locked);
    fold(combined.do_not_sync, object.do_not_sync);
}

bool syncable_changed(const CSyncable &combined, CSyncable &object, CTemplateNamer &namer)
{
    bool changed = false;
    // A set name renames every object, even to the same text, through the namer so that each gets
    // its own numbered name, and it always counts as a change.
    if (combined.name != kDifferingText) {
        // Each object's creation time goes to the namer with the typed name.
        object.name = namer.next(combined.name, object.created_time);
        changed = true;
    }
    // The category is expanded separately for each object against its own creation time, so one
    // typed category can give different texts.
    if (combined.category != kDifferingText && combined.category != object.category) {
        std::string category = combined.category;
        ExpandDateAndTime(category, object.created_time);
        object.category = category;
        changed = true;
    }
    // A kDiffering flag leaves the target unchanged; only a decided value that differs is written.
    const auto copy = [&changed](uint8_t from, uint8_t &to) {
        if (from != kDiffering && from != to) {
            to = from;
            changed = true;
        }
    };
    copy(combined.visible, object.visible);
    copy(combined.locked, object.locked);
    copy(combined.do_not_sync, object.do_not_sync);
    return changed;
}

// ---- Marks -------------------------------------------------------------------------------------

void applyMultiEdit(const COverlayMark &combined, const std::vector<COverlayMark *> &list)
{
    clearNamesFor(combined, list);
    // Built after clearNamesFor, so marks about to be renamed appear with empty names.
    CTemplateNamer namer(namesOf(g_mark_manager.marks));
    for (COverlayMark *mark : list) {
        bool changed = syncable_changed(combined, *mark, namer);
        changed |= copyIfSet(mark->link, combined.link, combined.link != kDifferingText);
        // Both a colour change and an icon change clear icon_cache, which depends on the look of
        // the mark.
        if (copyIfSet(mark->color, combined.color, argb(combined.color) != 0)) {
            mark->icon_cache = nullptr;
            changed = true;
        }
        if (copyIfSet(mark->icon, combined.icon, !combined.icon.empty())) {
            mark->icon_cache = nullptr;
            changed = true;
        }
        // -1 means the radii differed; only non-negative values are copied. The result is kept
        // because the proximity adjustment below needs it.
        const bool anchorSet = copyIfSet(mark->anchor_radius, combined.anchor_radius, combined.anchor_radius >= 0);
        changed |= anchorSet;
        changed |= copyIfSet(mark->proximity_radius, combined.proximity_radius, combined.proximity_radius >= 0);
        // A typed anchor radius with each mark's own proximity radius: the
        // proximity stays outside the anchor circle, as in the editor.
        if (anchorSet && combined.proximity_radius < 0 && mark->proximity_radius > 0 &&
            mark->anchor_radius > mark->proximity_radius)
            mark->proximity_radius = 2 * mark->anchor_radius + 1000;
        // Called once per mark, after every field is settled.
        finish(*mark, changed);
    }
}

bool EditMultipleMarks(OV_HWND anchor, const std::vector<COverlayMark *> &list, std::function<void(int)> done)
{
    // An empty list opens nothing and returns false without calling done.
    if (list.empty())
        return false;
    const COverlayMark &first = *list.front();
    // A copy of the first mark, so fields not folded below keep the first mark's values.
    auto *combined = new COverlayMark(first);
    combined->name = first.name;
    combined->category = first.category;
    combined->visible = first.visible;
    for (const COverlayMark *mark : list) {
        combine_syncable(*combined, *mark);
        if (combined->link != mark->link)
            combined->link = kDifferingText;
        if (!(combined->color == mark->color))
            combined->color = differingColour();
        if (combined->icon != mark->icon)
            combined->icon.clear();
        if (combined->anchor_radius != mark->anchor_radius)
            combined->anchor_radius = -1;
        if (combined->proximity_radius != mark->proximity_radius)
            combined->proximity_radius = -1;
    }
    // The list is captured by value, but the marks it points to must still exist when the dialog
    // closes.
    auto result = [combined, list, done](int code) {
        if (code == 0)
            applyMultiEdit(*combined, list);
        endMultiEdit(combined, code, done);
    };
    // If the editor does not open, the combined object is freed here; result never runs and done
    // is not called.
    if (CDlg_edit_mark::open(combined, anchor.data(), true, result))
        return true;
    delete combined;
    return false;
}

// ---- Routes ------------------------------------------------------------------------------------

void applyMultiEdit(const CCombinedRoute &combined, const std::vector<COverlayRoute *> &list)
{
    clearNamesFor(combined, list);
    CTemplateNamer namer(namesOf(g_mark_manager.routes));
    // The combined route's only waypoint carries the waypoint colour and icon shared by all
    // routes.
    const COverlayMark *sample = combined.waypoints.empty() ? nullptr : combined.waypoints.front();
    for (COverlayRoute *route : list) {
        bool changed = syncable_changed(combined, *route, namer);
        changed |= copyLineColour(combined.color, combined.opacity, route->color);
        changed |= copyIfSet(route->line_width, combined.line_width, combined.line_width >= 0);
        // 5 marks differing styles; only styles 0 to 4 are copied.
        changed |= copyIfSet(route->line_style, combined.line_style, combined.line_style <= 4);
        // A decided waypoint colour is written to every waypoint and marks the route changed, even
        // when the colours were already equal.
        if (sample && argb(sample->color) != 0) {
            for (COverlayMark *waypoint : route->waypoints) {
                waypoint->color = sample->color;
                waypoint->icon_cache = nullptr;
            }
            changed = true;
        }
        if (sample && !sample->icon.empty()) {
            for (COverlayMark *waypoint : route->waypoints) {
                waypoint->icon = sample->icon;
                waypoint->icon_cache = nullptr;
            }
            changed = true;
        }
        // The alarms are copied unless the *_differs flags were raised while combining.
        changed |= copyIfSet(route->geofence_alarm, combined.geofence_alarm, !combined.geofence_differs);
        changed |= copyIfSet(route->exclusion_alarm, combined.exclusion_alarm, !combined.exclusion_differs);
        finish(*route, changed);
    }
}

bool EditMultipleRoutes(OV_HWND anchor, const std::vector<COverlayRoute *> &list, std::function<void(int)> done)
{
    if (list.empty())
        return false;
    auto *combined = new CCombinedRoute;
    // creating_route is true only while sample is constructed and is reset immediately afterwards.
    COverlayMark::creating_route = true;
    auto *sample = new COverlayMark;
    COverlayMark::creating_route = false;
    // Ties the sample to the combined route as its waypoint, which the route editor edits.
    sample->setRoute(combined);
    combined->waypoints.push_back(sample);

    const COverlayRoute &first = *list.front();
    combined->name = first.name;
    combined->category = first.category;
    combined->color = first.color;
    combined->line_width = first.line_width;
    combined->line_style = first.line_style;
    combined->visible = first.visible;
    combined->locked = first.locked;
    combined->do_not_sync = first.do_not_sync;
    combined->geofence_alarm = first.geofence_alarm;
    combined->exclusion_alarm = first.exclusion_alarm;
    // The sample starts from the first waypoint of the first route that has any. If no route has
    // waypoints, the sample keeps its default colour and icon.
    for (const COverlayRoute *route : list)
        if (!route->waypoints.empty()) {
            sample->color = route->waypoints.front()->color;
            sample->icon = route->waypoints.front()->icon;
            break;
        }
    for (const COverlayRoute *route : list) {
        combine_syncable(*combined, *route);
        if (!(combined->color == route->color))
            combined->color = differingColour();
        if (combined->line_width != route->line_width)
            combined->line_width = -1;
        if (combined->line_style != route->line_style)
            combined->line_style = 5;
        // The alarms are compared by truth value, so two different non-zero values count as equal
        // and the first route's value stays.
        if (bool(combined->geofence_alarm) != bool(route->geofence_alarm)) {
            combined->geofence_alarm = 0;
            combined->geofence_differs = true;
        }
        if (bool(combined->exclusion_alarm) != bool(route->exclusion_alarm)) {
            combined->exclusion_alarm = 0;
            combined->exclusion_differs = true;
        }
        // Folds over every waypoint of every route, so a single mismatch anywhere makes the colour
        // or icon differ.
        for (const COverlayMark *waypoint : route->waypoints) {
            if (!(sample->color == waypoint->color))
                sample->color = differingColour();
            if (sample->icon != waypoint->icon)
                sample->icon.clear();
        }
    }
    auto result = [combined, list, done](int code) {
        if (code == 0)
            applyMultiEdit(*combined, list);
        endMultiEdit(combined, code, done);
    };
    // As with marks, a failed open frees combined here, and done is not called.
    if (CDlg_edit_route::open(combined, anchor.data(), true, result))
        return true;
    delete combined;
    return false;
}

// ---- Tracks ------------------------------------------------------------------------------------

void applyMultiEdit(const CCombinedTrack &combined, const std::vector<COverlayTrack *> &list)
{
    clearNamesFor(combined, list);
    // The namer is seeded with every track held by g_track_manager, after clearing the names of
    // the tracks being renamed.
    CTemplateNamer namer(namesOf(g_track_manager));
    const CLineAppearance &look = combined.line_appearance;
    for (COverlayTrack *track : list) {
        CLineAppearance &own = track->line_appearance;
        bool changed = syncable_changed(combined, *track, namer);
        // combined.opacity lets a differing colour keep each track's own hue while taking a new
        // opacity.
        changed |= copyLineColour(look.color, combined.opacity, own.color);
        changed |= copyIfSet(own.width, look.width, look.width >= 0);
        // Style 5 is the differing sentinel, so only styles 0 to 4 are copied.
        changed |= copyIfSet(own.style, look.style, look.style <= 4);
        finish(*track, changed);
    }
}

bool EditMultipleTracks(OV_HWND anchor, const std::vector<COverlayTrack *> &list, std::function<void(int)> done)
{
    if (list.empty())
        return false;
    auto *combined = new CCombinedTrack;
    const COverlayTrack &first = *list.front();
    combined->name = first.name;
    combined->category = first.category;
    // The whole appearance comes from the first track; width and style fall to -1 and 5 on any
    // mismatch.
    combined->line_appearance = first.line_appearance;
    combined->visible = first.visible;
    combined->locked = first.locked;
    combined->do_not_sync = first.do_not_sync;
    CLineAppearance &look = combined->line_appearance;
    for (const COverlayTrack *track : list) {
        combine_syncable(*combined, *track);
        if (!(look.color == track->line_appearance.color))
            look.color = differingColour();
        if (look.width != track->line_appearance.width)
            look.width = -1;
        if (look.style != track->line_appearance.style)
            look.style = 5;
    }
    // Code 0 applies the edits; every code then calls done and deletes combined later.
    auto result = [combined, list, done](int code) {
        if (code == 0)
            applyMultiEdit(*combined, list);
        endMultiEdit(combined, code, done);
    };
    if (CDlg_edit_track::open(combined, anchor.data(), true, result))
        return true;
    // Reached only when the track editor fails to open.
    delete combined;
    return false;
}
