// The map toolbar buttons: each finds the 2D map nearest to its own cell on
// its page (the higher layer winning a tie) and acts on that map's view.
#include "views/DisplayViewZentile.h"

#include "charts/ZentileView.h"
#include "core/InterfaceSlot.h"
#include "core/MessageBox.h"

// Puts `next` in the slot that the Lock Screen and Quit buttons read through `current()` when
// pressed; the value returned is whatever `InterfaceSlot::install` gives back.
IMapButtonActions *setMapButtonActions(IMapButtonActions *next)
{
    return InterfaceSlot<IMapButtonActions>::install(next);
}

CMapToolbarButton::CMapToolbarButton(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow,
                                     const char *label, const char *icon)
    : CItemButton(settings_, pageWindow)
{
    // The label and the icon, at size 24, are the only things the button kinds set differently;
    // each kind's press is in its `OnClick`.
    SetLabel(label);
    SetIcon(icon, 24);
}

CDisplayView::CItem *CMapToolbarButton::nearestItemOf(const std::set<int> &types) const
{
    // A button not placed on a page finds nothing; otherwise the page searches for an item of one
    // of `types`, measured from this button's own row and column.
    return page ? page->findItemAt(types, settings->row, settings->column) : nullptr;
}

CZentileView *CMapToolbarButton::nearestMapView() const
{
    // The cast yields null if the item found is not a `CDisplayViewZentile`, so callers only need
    // to test for null.
    auto *map = dynamic_cast<CDisplayViewZentile *>(nearestItemOf({CDisplayViewZentile::kTypeId}));
    return map ? map->view() : nullptr;
}

ZoomInButton::ZoomInButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Zoom In", "zoom_in.svg")
{
}
void ZoomInButton::OnClick()
{
    // Zoom In passes -1 and Zoom Out passes +1 to `SmoothZoom`; with no 2D map on the page the
    // press does nothing.
    if (CZentileView *view = nearestMapView())
        view->SmoothZoom(-1);
}

ZoomOutButton::ZoomOutButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Zoom Out", "zoom_out.svg")
{
}
void ZoomOutButton::OnClick()
{
    if (CZentileView *view = nearestMapView())
        view->SmoothZoom(1);
}

FindPlaceButton::FindPlaceButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Search", "find_place.svg")
{
}
void FindPlaceButton::OnClick()
{
    // Unlike the other map buttons, Search looks for the nearest item of any kind listed by
    // `getItemIDs`, not only the 2D map, and asks it for its `IMapControllable`; nothing found
    // means nothing happens.
    if (IMapControllable *map = IMapControllable::getControllable(nearestItemOf(IMapControllable::getItemIDs())))
        map->GetAssocAndFindPlace(hWnd());
}

AddMarkButton::AddMarkButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Add Mark", "add_mark.svg")
{
}
void AddMarkButton::OnClick()
{
    if (CZentileView *view = nearestMapView())
        view->CreateNewMark();
}

AddRouteButton::AddRouteButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Add Route", "add_route.svg")
{
}
void AddRouteButton::OnClick()
{
    if (CZentileView *view = nearestMapView())
        view->CreateNewRoute();
}

LockScreenButton::LockScreenButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Lock Screen", "lock_brass.svg")
{
}
void LockScreenButton::OnClick()
{
    // Until the program installs its actions the slot is empty and the press is ignored.
    if (IMapButtonActions *actions = InterfaceSlot<IMapButtonActions>::current())
        actions->lockScreen();
}

ScaleInButton::ScaleInButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Scale In", "scale_in.svg")
{
}
void ScaleInButton::OnClick()
{
    // Scale In passes -1 and Scale Out passes +1 to `ChangeMapScale`.
    if (CZentileView *view = nearestMapView())
        view->ChangeMapScale(-1);
}

ScaleOutButton::ScaleOutButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Scale Out", "scale_out.svg")
{
}
void ScaleOutButton::OnClick()
{
    if (CZentileView *view = nearestMapView())
        view->ChangeMapScale(1);
}

QuitButton::QuitButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Quit", "red_x.svg")
{
}
void QuitButton::OnClick()
{
    if (IMapButtonActions *actions = InterfaceSlot<IMapButtonActions>::current())
        actions->quit(hWnd());
}

PrintButton::PrintButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CMapToolbarButton(s, w, "Print", "printer.svg")
{
}
void PrintButton::OnClick()
{
    // Print is the only map button that tells the user when there is no map; the hint is shown
    // only when no 2D map is found.
    if (CZentileView *view = nearestMapView()) {
        view->onClickedPrint(hWnd());
        return;
    }
    MessageBoxHint(hWnd(), "There is no 2D Map on this page. Use Edit Layout to place the Print button on a 2D Map page.");
}
