#include "overlays/OverlayServices.h"

#include "charts/OverlayTool.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"

namespace {

class CPendingDoneAction : public IDoneButton
{
public:
    void SetDoneButtonCallback(std::function<void()> action) override
    {
        InvokeDoneButtonCallback();
        m_action = std::move(action);
    }
    void InvokeDoneButtonCallback() override
    {
        auto action = std::move(m_action);
        m_action = nullptr;
        if (action)
            action();
    }
    void ClearDoneButtonCallback() override { m_action = nullptr; }

private:
    std::function<void()> m_action;
};

class CPlainSelectionTools : public ISelectionTools
{
public:
    void SelectMark(CZentileView *view, COverlayMark *mark, bool) override { new COverlayTool(view, mark, nullptr); }
    void StartRouteDrawing(CZentileView *view, COverlayRoute *route, const FPoint &at) override
    {
        auto *tool = new CRouteDrawingTool(view, nullptr, route);
        tool->x = at.x;
        tool->y = at.y;
    }
    void RefreshLabel() override {}
};

} // namespace

IDoneButton &doneButton()
{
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
