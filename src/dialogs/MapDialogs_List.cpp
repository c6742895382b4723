#include "dialogs/MapDialogs.h"

#include "overlays/OverlayServices.h"

bool CMapDialogs::showMapList(OV_HWND anchor, const CBounds &, const std::string &,
                              std::function<void(const std::string &)>)
{
    ShowNotAvailable(anchor, "The map list");
    return false;
}
