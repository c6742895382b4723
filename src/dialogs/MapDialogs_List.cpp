/*
 * Opens the map list for an area and reports whether the dialog was created; the chosen callback
 * goes to it.
 */
#include "dialogs/MapDialogs.h"

#include "dialogs/Dlg_map_list.h"

bool CMapDialogs::showMapList(OV_HWND anchor, const CBounds &area, const std::string &currentChart,
                              std::function<void(const std::string &)> chosen)
{
    return CDlg_map_list::showMapList(anchor, area, currentChart, std::move(chosen)) != nullptr;
}
