#pragma once
// The on-chart selection tools' common base: the map view draws, moves and
// ends the one current tool through it. The tools themselves (mark, route
// drawing and track tools) derive from it.
// GUI thread only.
#include "charts/OverlayObject.h"

class QPainter;
class CZentileView;

// The marker of the profile item (altitude, speed and route graphs), which
// lives above this area: the selection tools move it to the selected
// waypoint or track point, and a deselection clears it. The profile item
// installs the hook; without one nothing is marked.
class IProfileMarker
{
public:
    virtual ~IProfileMarker() = default;
    // The point `distance` metres along `object` (a route or a track), of
    // `total` metres, is the one selected.
    virtual void highlightProfilePoint(const COverlayObject *object, double distance, double total) = 0;
    // No point is selected.
    virtual void clearTheClickPoint() = 0;
};
IProfileMarker *profileMarker();
IProfileMarker *setProfileMarker(IProfileMarker *next);

// The one on-chart selection at a time (mark, route drawing or track tool).
// A tool belongs to one chart view; `x`, `y` is its current point in screen
// pixels, the origin of drag deltas.
class COverlayTool
{
public:
    COverlayTool(CZentileView *view, COverlayObject *mark, COverlayObject *route);
    virtual ~COverlayTool();
    COverlayTool(const COverlayTool &) = delete;
    COverlayTool &operator=(const COverlayTool &) = delete;

    static COverlayTool *the_tool;

    // Ends the selection when the current tool belongs to another view.
    static void UsingView(CZentileView *view);
    static bool isUsingView(CZentileView *view);
    // The selected mark, else the selected route, else none.
    static COverlayObject *GetSelectedObject();
    static void Deselect();
    // The keys N and Insert: when the selected mark is a route waypoint,
    // starts inserting waypoints after it and returns true; else false.
    static bool OnInsertKeyPressed();

    virtual void onDraw(QPainter *painter, COverlayObject::CMapping &mapping) {}
    virtual void Move(double dx, double dy) {}
    virtual void onScroll(double dx, double dy)
    {
        x += dx;
        y += dy;
    }
    virtual COverlayObject *GetSelectedMark() { return m_mark; }
    virtual COverlayObject *GetSelectedTrackSection(COverlayObject **track)
    {
        if (track)
            *track = nullptr;
        return nullptr;
    }

    double x = 0;
    double y = 0;

protected:
    CZentileView *m_view;
    COverlayObject *m_mark;
    COverlayObject *m_route;
};

// While the route-drawing tool is current, a tap on its object is not passed
// to the objects below it.
class CRouteDrawingTool : public COverlayTool
{
public:
    using COverlayTool::COverlayTool;
};
