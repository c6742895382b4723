#pragma once
// The popup menu of marks, waypoints and routes: its plain-function actions
// and the watch that keeps a menu's objects from outliving them. The menu
// itself is built by COverlayMark::onMenuDown.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/DataSource.h"
#include "core/OV_HWND.h"

#include <initializer_list>
#include <vector>

class COverlayRoute;

// Pointers to map objects that become null when their object is deleted
// (or all objects are cleared); a tombstone reads as null too.
class CWatchedObjects : public Listener<COverlayObject>
{
public:
    explicit CWatchedObjects(std::initializer_list<COverlayObject *> objects);
    void OnUpdate(COverlayObject &object) override;
    COverlayObject *get(size_t i) const;

private:
    std::vector<COverlayObject *> m_objects;
};

// The actions given the mark (or waypoint) of the menu.
void onShowHide(void *mark);
void onToggleLock(void *mark);
// Deletes the waypoint after a question.
void onDeleteWP(void *mark);
// Deletes the mark, or the route of a waypoint: without a question only when
// unlocked and made less than 60 s ago.
void onDelete(void *mark);
// Ends any route drawing, shows the optimisation hint once and hands the
// route to the directions service.
void onOptimiseRoute(OV_HWND anchor, const char *mode, COverlayRoute *route);
