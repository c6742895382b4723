#pragma once
// Editing several marks, routes or tracks at once (the overlay list's
// selection): one combined object holds every value the selected objects
// share and a marker where they differ ("-" for texts, check state 1 for
// flags, the colour of ARGB value 0, an empty icon name, -1 for radii and
// widths, style 5); the editor of the kind opens on it in template form, and
// OK copies into each object only what the user set to a definite value. A
// marked field the user leaves alone stays as each object had it.
// GUI thread only.
#include "core/OV_HWND.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"

#include <functional>
#include <vector>

class COverlayMark;
class CSyncable;
class CTemplateNamer;

// What a combined route or track keeps besides its fields: an opacity chosen
// while the lines differ in colour (given to each line's own colour; -1
// none), and which route alarm flags the routes differ in.
struct CMultiEditMarkers
{
    virtual ~CMultiEditMarkers() = default;
    float opacity = -1;
    bool geofence_differs = false;
    bool exclusion_differs = false;
};
class CCombinedRoute : public COverlayRoute, public CMultiEditMarkers
{
};
class CCombinedTrack : public COverlayTrack, public CMultiEditMarkers
{
};

// Open the editor of the kind on the combined object of the non-empty
// `list`; `done` gets the editor's end code after the copying. False (and
// `done` never runs) when the editor could not be opened.
bool EditMultipleMarks(OV_HWND anchor, const std::vector<COverlayMark *> &list, std::function<void(int)> done);
bool EditMultipleRoutes(OV_HWND anchor, const std::vector<COverlayRoute *> &list, std::function<void(int)> done);
bool EditMultipleTracks(OV_HWND anchor, const std::vector<COverlayTrack *> &list, std::function<void(int)> done);

// Folds one object's name, category and flags into the combined object.
void combine_syncable(CSyncable &combined, const CSyncable &object);
// Copies the combined name (numbered by `namer`), category and flags that
// are not markers into `object`; true when it changed it.
bool syncable_changed(const CSyncable &combined, CSyncable &object, CTemplateNamer &namer);

// The copying of OK, for each kind: the combined object's definite values
// into every object of `list`, which is stamped and published when changed.
void applyMultiEdit(const COverlayMark &combined, const std::vector<COverlayMark *> &list);
void applyMultiEdit(const CCombinedRoute &combined, const std::vector<COverlayRoute *> &list);
void applyMultiEdit(const CCombinedTrack &combined, const std::vector<COverlayTrack *> &list);
