#pragma once
// CMapDialogs: the map list and the place finder that the chart page's map
// button, the key M and the Search button open. Start-up installs one for
// the whole program (setMapDialogs).
// GUI thread only.
#include "views/MapControllable.h"

class CMapDialogs : public IMapDialogs
{
public:
    bool showMapList(OV_HWND anchor, const CBounds &area, const std::string &currentChart,
                     std::function<void(const std::string &)> chosen) override;
    void showFindPlace(OV_HWND anchor, const std::string &placeFile) override;
};
