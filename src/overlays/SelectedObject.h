#pragma once
// The current on-chart selection in terms of marks, routes and tracks: which
// object the one selection tool holds, announcing any user object by its
// kind, and the Delete key's rule for the selected mark or the route being
// drawn.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/OV_HWND.h"

#include <functional>

class COverlayMark;
class COverlayRoute;
class COverlayTrack;
class CSyncable;
class CTrackSection;

// The user object behind the selection: the route of a selected waypoint,
// else the selected mark, else the track of a selected track section; none
// without a selection.
CSyncable *GetSelectedSyncable();
COverlayMark *selectedMark();
CTrackSection *selectedTrackSection();
bool isSelected(const COverlayMark *mark);
// The route is the one being drawn by the current tool.
bool isSelected(const COverlayRoute *route);
bool isSelected(const CTrackSection *section);
// A section of the track is selected.
bool isSelected(const COverlayTrack *track);

// Publishes `action` for a mark, a route or a track, chosen by its type id;
// anything else is left alone.
void DispatchSyncable(CSyncable *syncable, COverlayObject::update_action action);

// The clock of the Delete key's rule, in seconds since 1970 (the heartbeat's
// time stamp unless a test sets its own).
extern std::function<double()> selection_clock;

// The keys Delete and Backspace. A selected mark is deleted at once when it
// is unlocked and was made at most 60 s ago; otherwise the user is asked
// first, at `anchor` ("Delete Mark"). The result is then false. Without a
// selected mark, the last waypoint added to the route being drawn (the
// tool's, or the mark manager's when there is no tool) is removed, and the
// result tells whether one was. A selected track is never deleted here.
bool DeleteSelectedMarkOrLastWaypoint(OV_HWND anchor);
