/*
 * Answers what the chart's overlay tool has selected, and acts on it. Marks and track sections
 * come from the tool and are narrowed to their types; a selected waypoint stands for its route and
 * a section for its track. DispatchSyncable passes an update to the concrete type chosen by its
 * type id. Deleting a mark asks first when the mark is older than a minute or locked, and checks
 * again that it still exists when the answer comes.
 */
#include "overlays/SelectedObject.h"

#include "charts/OverlayTool.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"

#include <algorithm>

// A global function object, so it can be reassigned to drive the one-minute rule from another time
// source.
std::function<double()> selection_clock = [] { return CHeartbeat::Timestamp(); };

COverlayMark *selectedMark()
{
    COverlayTool *tool = COverlayTool::the_tool;
    return tool ? dynamic_cast<COverlayMark *>(tool->GetSelectedMark()) : nullptr;
}

CTrackSection *selectedTrackSection()
{
    COverlayTool *tool = COverlayTool::the_tool;
    return tool ? dynamic_cast<CTrackSection *>(tool->GetSelectedTrackSection(nullptr)) : nullptr;
}

CSyncable *GetSelectedSyncable()
{
    if (COverlayMark *mark = selectedMark()) {
        // A waypoint stands for its route.
        if (mark->route)
            return mark->route;
        return mark;
    }
    if (CTrackSection *section = selectedTrackSection())
        return section->track;
    return nullptr;
}

bool isSelected(const COverlayMark *mark) { return mark && selectedMark() == mark; }

bool isSelected(const COverlayRoute *route)
{
    COverlayTool *tool = COverlayTool::the_tool;
    return route && tool && tool->GetSelectedRoute() == route;
}

bool isSelected(const CTrackSection *section) { return section && selectedTrackSection() == section; }

bool isSelected(const COverlayTrack *track)
{
    const CTrackSection *section = selectedTrackSection();
    return track && section && section->track == track;
}

void DispatchSyncable(CSyncable *syncable, COverlayObject::update_action action)
{
    if (!syncable)
        return;
    // The static casts rely on each type id belonging to one class; ids of other syncables are
    // ignored.
    switch (syncable->GetTypeId()) {
    case COverlayMark::kTypeId:
        static_cast<COverlayMark *>(syncable)->Dispatch(action);
        break;
    case COverlayRoute::kTypeId:
        static_cast<COverlayRoute *>(syncable)->Dispatch(action);
        break;
    case COverlayTrack::kTypeId:
        static_cast<COverlayTrack *>(syncable)->Dispatch(action);
        break;
    default:
        break;
    }
}

namespace {

// The mark is still one the user has: a free mark in the manager's list and
// not deleted, or a waypoint of a route in it.
bool stillThere(const COverlayMark *mark)
{
    const CMarkManager &m = g_mark_manager;
    // A mark found among the free marks counts only when not deleted; a mark found in a route
    // counts when that route is not deleted.
    if (std::find(m.marks.begin(), m.marks.end(), mark) != m.marks.end())
        return !mark->isDeleted();
    for (const COverlayRoute *route : m.routes)
        if (std::find(route->waypoints.begin(), route->waypoints.end(), mark) != route->waypoints.end())
            return !route->isDeleted();
    return false;
}

} // namespace

bool DeleteSelectedMarkOrLastWaypoint(OV_HWND anchor)
{
    COverlayTool *tool = COverlayTool::the_tool;
    if (COverlayMark *mark = selectedMark()) {
        // Seconds since creation: a mark made within the last minute and not locked is deleted
        // without asking.
        if (selection_clock() - mark->created_time > 60 || mark->isLocked()) {
            const std::string text =
                "Delete \"" + mark->name + "\"" + (mark->locked ? " (locked)" : "") + ".\nAre you sure?";
            MessageBoxYes(anchor, "Delete Mark", text, [mark] {
                // The answer comes later: the mark may have gone meanwhile.
                if (stillThere(mark))
                    g_mark_manager.DeleteMark(mark);
            });
        } else {
            g_mark_manager.DeleteMark(mark);
        }
        // Deleting a mark returns false; true comes only from removing a route's just-added
        // waypoint.
        return false;
    }
    // With no tool, the route being drawn is used instead.
    COverlayRoute *route = tool ? dynamic_cast<COverlayRoute *>(tool->GetSelectedRoute()) : g_mark_manager.drawing_route;
    return route && route->deleteJustAddedWaypoint();
}
