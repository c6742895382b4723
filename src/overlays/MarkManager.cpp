#include "overlays/MarkManager.h"

#include "charts/OverlayObject.h"

CMarkManager g_mark_manager;
void CMarkManager::LoadFromFile() {}
void CMarkManager::SaveIfNeeded() {}
void CMarkManager::DeleteMark(COverlayObject *mark)
{
    if (mark)
        mark->Dispatch(COverlayObject::DELETED);
}

void CMarkManager::CreateNewMark(CZentileView *view, double lat, double lon) { last = {"mark", lat, lon, view}; }

void CMarkManager::CreateRouteStartingAt(double lat, double lon, const std::string &, CZentileView *view)
{
    last = {"route at", lat, lon, view};
}

void CMarkManager::CreateNewRoute(OV_HWND) { last = {"route drawing", 999, 999, nullptr}; }
