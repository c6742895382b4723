/*
 * Supplies the fallbacks behind the service accessors declared in the header. Each accessor asks
 * InterfaceSlot for the installed implementation and otherwise returns a function-local static
 * plain one. The plain editors, profiles and fly-through only log a warning under
 * lcOverlayServices. The plain Done button holds one pending std::function. The plain selection
 * tools make COverlayTool objects, and SelectedTrackPoint reads the track point back through
 * COverlayTool::the_tool.
 */
#include "overlays/OverlayServices.h"

#include "charts/OverlayTool.h"
#include "charts/ZentileView.h"
#include "core/GraphicsResolution.h"
#include "core/MessageBox.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/SelectedObject.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOverlayServices, "ov.overlays.services")

namespace {

class CPendingDoneAction : public IDoneButton
{
public:
    // The previous pending action runs before the new one is stored, so setting a new action never
    // drops an old one unrun.
    void SetDoneButtonCallback(std::function<void()> action) override
    {
        InvokeDoneButtonCallback();
        m_action = std::move(action);
    }
    void InvokeDoneButtonCallback() override
    {
        // The member is emptied before the call because a moved-from std::function has no
        // specified state. If the action sets a new pending action, that one survives. If the
        // action invokes again, it finds nothing to run.
        auto action = std::move(m_action);
        m_action = nullptr;
        if (action)
            action();
    }
    void ClearDoneButtonCallback() override { m_action = nullptr; }
    bool DoneButtonIsActive() const override { return bool(m_action); }

private:
    std::function<void()> m_action;
};

// Freehand drawing: each step longer than the pick distance adds a shaping
// point (no name, no symbol) to the route.
class CPlainRouteDrawingTool : public COverlayTool
{
public:
    CPlainRouteDrawingTool(CZentileView *view, COverlayRoute *route) : COverlayTool(view, nullptr, route)
    {
        by_press = true;
    }

    void Move(double dx, double dy) override
    {
        // The step is compared squared, against the squared pick distance. A short step, a closed
        // view, or a point that cannot be mapped returns early and leaves x and y at the last
        // accepted point.
        if (dx * dx + dy * dy <= graphicsClickPrecisionSq || !m_view)
            return;
        const double sx = x + dx, sy = y + dy;
        double lat, lon;
        if (!m_view->ScreenTolatlong(sx, sy, lat, lon))
            return;
        auto *route = static_cast<COverlayRoute *>(m_route);
        // A shaping point gets no name and no "None" symbol. The cached symbol is dropped so the
        // old one is not drawn. x and y advance even when no waypoint was made.
        if (COverlayMark *waypoint = route->addWaypointAt(m_view, FPoint{sx, sy}, DblPoint{lon, lat})) {
            waypoint->name.clear();
            waypoint->icon = "None";
            waypoint->icon_cache = nullptr;
        }
        x = sx;
        y = sy;
    }
};

// A point of a track, the one nearest where the track was tapped.
class CPlainTrackTool : public COverlayTool
{
public:
    CPlainTrackTool(CZentileView *view, CTrackSection *section, const DblPoint &position)
        : COverlayTool(view, nullptr, nullptr), section(section)
    {
        // index stays -1 when there is no track or the track has no point to set a grid origin
        // from. SelectedTrackPoint then reports no point.
        if (COverlayTrack *track = section->track; track && track->SetGridOrigin())
            index = track->FindClosestPoint(track->grid, position.y, position.x, this->section);
    }
    COverlayObject *GetSelectedMark() override { return nullptr; }
    // The section is both the selected object and, through `track`, the track it stands for.
    COverlayObject *GetSelectedTrackSection(COverlayObject **track) override
    {
        if (track)
            *track = section; // a section stands for its track
        return section;
    }

    CTrackSection *section;
    int index = -1;
};

class CPlainSelectionTools : public ISelectionTools
{
public:
    // The plain tool ignores whether a press or a tap made it.
    void SelectMark(CZentileView *view, COverlayMark *mark, bool) override { new COverlayTool(view, mark, nullptr); }
    void StartRouteDrawing(CZentileView *view, COverlayRoute *route, const FPoint &at) override
    {
        // The drawing tool starts at `at`, so its first Move measures from there.
        auto *tool = new CPlainRouteDrawingTool(view, route);
        tool->x = at.x;
        tool->y = at.y;
    }
    void RefreshLabel() override {}
    void SelectTrack(CZentileView *view, CTrackSection *section, const DblPoint &position) override
    {
        new CPlainTrackTool(view, section, position);
    }
    bool SelectedTrackPoint(CTrackSection *&section, int &index) override
    {
        // Only a current CPlainTrackTool that found a point answers. Any other tool, or none,
        // gives false.
        auto *tool = dynamic_cast<CPlainTrackTool *>(COverlayTool::the_tool);
        if (!tool || tool->index < 0)
            return false;
        section = tool->section;
        index = tool->index;
        return true;
    }
    // The plain tools have no bubble, so a default anchor is passed.
    bool OnDeleteKeyPressed() override { return DeleteSelectedMarkOrLastWaypoint(OV_HWND()); }
};

// Until the application installs its services (in the tests of the lower
// areas): nothing opens, and the log says so.
class CPlainOverlayServices : public IOverlayEditors, public ITrackServices, public IRouteServices, public IFlyThrough
{
public:
    void EditMarkProperties(COverlayMark *, OV_HWND, bool, std::function<void(int)>) override
    {
        notInstalled("mark editor");
    }
    void EditRouteProperties(COverlayRoute *, OV_HWND, bool, std::function<void(int)>) override
    {
        notInstalled("route editor");
    }
    void EditTrackProperties(COverlayTrack *, OV_HWND, bool, std::function<void(int)>) override
    {
        notInstalled("track editor");
    }
    void ShowAltitudeProfile(COverlayTrack *, OV_HWND) override { notInstalled("altitude profile"); }
    void ShowSpeedProfile(COverlayTrack *, OV_HWND) override { notInstalled("speed profile"); }
    void ShowRouteProfile(COverlayRoute *, OV_HWND) override { notInstalled("route profile"); }
    void FlyThrough(CSyncable *, FlyThroughFunction, OV_HWND) override { notInstalled("3D fly-through"); }
    void EndFlyThrough() override {}

private:
    // Only logs; unlike ShowNotAvailable, the user sees nothing.
    static void notInstalled(const char *what) { qCWarning(lcOverlayServices) << "Not installed:" << what; }
};

// One object serves all four interfaces.
CPlainOverlayServices &plainServices()
{
    static CPlainOverlayServices plain;
    return plain;
}

template <class Interface>
Interface &installedOrPlain()
{
    Interface *installed = InterfaceSlot<Interface>::current();
    // The static_cast picks the Interface base of the multiply-inheriting plain object.
    return installed ? *installed : static_cast<Interface &>(plainServices());
}

} // namespace

IOverlayEditors &overlayEditors() { return installedOrPlain<IOverlayEditors>(); }
ITrackServices &trackServices() { return installedOrPlain<ITrackServices>(); }
IRouteServices &routeServices() { return installedOrPlain<IRouteServices>(); }
IFlyThrough &flyThrough() { return installedOrPlain<IFlyThrough>(); }

IDoneButton &doneButton()
{
    // The plain Done button is separate from the plain services and is made on first use.
    static CPendingDoneAction plain;
    IDoneButton *installed = InterfaceSlot<IDoneButton>::current();
    return installed ? *installed : plain;
}

ISelectionTools &selectionTools()
{
    static CPlainSelectionTools plain;
    ISelectionTools *installed = InterfaceSlot<ISelectionTools>::current();
    return installed ? *installed : plain;
}

void ShowNotAvailable(OV_HWND anchor, const std::string &what)
{
    // Logs under the default category as well as telling the user at `anchor`.
    qWarning("Not installed: %s", what.c_str());
    MessageBoxOK(anchor, what, what + " is not available in this version.");
}
