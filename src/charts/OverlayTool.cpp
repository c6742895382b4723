#include "charts/OverlayTool.h"

#include "core/InterfaceSlot.h"

#include "charts/OverlayCommands.h"

COverlayTool *COverlayTool::the_tool = nullptr;

COverlayTool::COverlayTool(CZentileView *view, COverlayObject *mark, COverlayObject *route)
    : m_view(view), m_mark(mark), m_route(route)
{
    delete the_tool;
    the_tool = this;
}

COverlayTool::~COverlayTool()
{
    if (the_tool == this)
        the_tool = nullptr;
}

void COverlayTool::UsingView(CZentileView *view)
{
    if (the_tool && the_tool->m_view != view)
        Deselect();
}

bool COverlayTool::isUsingView(CZentileView *view)
{
    return the_tool && the_tool->m_view == view;
}

COverlayObject *COverlayTool::GetSelectedObject()
{
    if (!the_tool)
        return nullptr;
    if (COverlayObject *mark = the_tool->GetSelectedMark())
        return mark;
    return the_tool->m_route;
}

IProfileMarker *profileMarker() { return InterfaceSlot<IProfileMarker>::current(); }
IProfileMarker *setProfileMarker(IProfileMarker *next) { return InterfaceSlot<IProfileMarker>::install(next); }

void COverlayTool::Deselect()
{
    delete the_tool;
    if (IProfileMarker *marker = profileMarker())
        marker->clearTheClickPoint();
}

bool COverlayTool::OnInsertKeyPressed()
{
    COverlayObject *mark = the_tool ? the_tool->GetSelectedMark() : nullptr;
    return mark && overlayCommands() && overlayCommands()->InsertWaypointsAfter(mark);
}
