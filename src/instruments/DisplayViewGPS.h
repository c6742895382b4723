#pragma once
// NDisplayGPS::Altitude: the menu of the GPS altitude page item. Until the
// item itself comes with the instrument items, this holds the part that
// others rely on: its "Altitude Options" entry, which opens the altitude
// settings dialog at the menu's anchor.
// GUI thread only.
#include "core/OV_HWND.h"

class CActionSheetMenu;

namespace NDisplayGPS {

class Altitude
{
public:
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor);
};

} // namespace NDisplayGPS
