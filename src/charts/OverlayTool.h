#pragma once
// The on-chart selection tools' common base: the map view draws, moves and
// ends the one current tool through it. The tools themselves (mark, route
// drawing and track tools) derive from it.
// GUI thread only.
#include "charts/OverlayObject.h"

#include <cstdint>
#include <functional>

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

// The one on-chart selection at a time (a mark, a track or a route being
// drawn). A tool belongs to one chart view; `x`, `y` is its anchor in screen
// pixels, the point its bubble sits on and the origin of drag deltas. The
// tools themselves, with their bubbles and labels, live in the areas above;
// the chart view only draws, scrolls, drags and ends the current one here.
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
    // The selected mark, else the selected track section, else the route
    // being drawn, else none.
    static COverlayObject *GetSelectedObject();
    static void Deselect();
    // Deselect from a chart's paint, which may run on the render thread (with
    // the GUI thread waiting): there the tool then current is deselected on
    // the GUI thread, unless another has taken its place meanwhile.
    static void DeselectFromPaint();
    // Runs `work` on the GUI thread: at once from it, else soon, and only
    // while the tool current now is still the current one.
    static void WhileCurrent(const std::function<void()> &work);
    // The keys N and Insert: when the selected mark is a route waypoint,
    // starts inserting waypoints after it and returns true; else false.
    static bool OnInsertKeyPressed();

    // The bubble's menu button.
    virtual void OnMenu() {}
    // Every redraw of the view with the selected object's screen mapping.
    virtual void onDraw(QPainter *painter, COverlayObject::CMapping &mapping) {}
    // Builds the label anew (the object or the own ship moved).
    virtual void SetLabel() {}
    // A drag by (dx, dy) screen pixels from the anchor.
    virtual void Move(double dx, double dy) {}
    // The end of a drag.
    virtual void onRelease() {}
    // The chart scrolled by (dx, dy) screen pixels.
    virtual void onScroll(double dx, double dy)
    {
        x += dx;
        y += dy;
    }
    virtual COverlayObject *GetSelectedMark() { return m_mark; }
    virtual COverlayObject *GetSelectedRoute() { return m_route; }
    virtual COverlayObject *GetSelectedTrackSection(COverlayObject **track)
    {
        if (track)
            *track = nullptr;
        return nullptr;
    }
    CZentileView *view() const { return m_view; }

    double x = -1000;
    double y = -1000;
    // Made by a press (route drawing, or a mark pressed to be dragged): the
    // view then does not offer a tap to the selected object first.
    bool by_press = false;
    // Tells tools apart over time (never reused).
    const uint64_t serial;

protected:
    CZentileView *m_view;
    COverlayObject *m_mark;
    COverlayObject *m_route;
};
