#include "dialogs/MapDialogs.h"

#include "overlays/OverlayServices.h"

void CMapDialogs::showFindPlace(OV_HWND anchor, const std::string &)
{
    ShowNotAvailable(anchor, "Place search");
}
