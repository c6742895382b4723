/*
 * Opens the place finder at the anchor and hands it the place file through init.
 */
#include "dialogs/MapDialogs.h"

#include "dialogs/DlgFindPlace.h"

void CMapDialogs::showFindPlace(OV_HWND anchor, const std::string &placeFile)
{
    // A null anchor opens nothing.
    if (!anchor)
        return;
    COVDialog::ShowDialog<CDlgFindPlace>(anchor.data(), QPointF(), [&](CDlgFindPlace *dlg) { dlg->init(placeFile); });
}
