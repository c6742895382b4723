/*
 * Keeps at most one selection tool alive through the_tool: constructing a tool deletes the one
 * before it, and a tool's destructor clears the_tool only while it still points at that tool. The
 * static helpers read, end or act on that current tool. WhileCurrent carries work over to the GUI
 * thread and checks the tool's serial there, so work queued for a tool that has since been
 * replaced is dropped.
 */
#include "charts/OverlayTool.h"

#include "core/InterfaceSlot.h"

#include "charts/OverlayCommands.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

COverlayTool *COverlayTool::the_tool = nullptr;

namespace {
// Pre-incremented by each constructor, so the first tool gets serial 1.
uint64_t s_serial = 0;
}

COverlayTool::COverlayTool(CZentileView *view, COverlayObject *mark, COverlayObject *route)
    : serial(++s_serial), m_view(view), m_mark(mark), m_route(route)
{
    // Deleting the old tool runs its destructor, which sets the_tool to null before this tool
    // takes its place.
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
    if (COverlayObject *section = the_tool->GetSelectedTrackSection(nullptr))
        return section;
    return the_tool->GetSelectedRoute();
}

IProfileMarker *profileMarker() { return InterfaceSlot<IProfileMarker>::current(); }
IProfileMarker *setProfileMarker(IProfileMarker *next) { return InterfaceSlot<IProfileMarker>::install(next); }

void COverlayTool::Deselect()
{
    // The destructor nulls the_tool. With no tool this deletes nothing, but the profile marker is
    // still cleared.
    delete the_tool;
    if (IProfileMarker *marker = profileMarker())
        marker->clearTheClickPoint();
}

void COverlayTool::WhileCurrent(const std::function<void()> &work)
{
    if (!the_tool)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    // The serial is captured rather than the pointer, because a newer tool could be allocated at
    // the freed address.
    const uint64_t current = the_tool->serial;
    QMetaObject::invokeMethod(
        app,
        [current, work] {
            if (the_tool && the_tool->serial == current)
                work();
        },
        Qt::QueuedConnection);
}

void COverlayTool::DeselectFromPaint() { WhileCurrent([] { Deselect(); }); }

bool COverlayTool::OnInsertKeyPressed()
{
    COverlayObject *mark = the_tool ? the_tool->GetSelectedMark() : nullptr;
    // The checks short-circuit: with no selected mark or no command hook, nothing is inserted and
    // false is returned.
    return mark && overlayCommands() && overlayCommands()->InsertWaypointsAfter(mark);
}
