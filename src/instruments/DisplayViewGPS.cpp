#include "instruments/DisplayViewGPS.h"

#include "core/ActionSheetMenu.h"
#include "ui/OVDialog.h"

namespace NDisplayGPS {

// The dialog is known here by its file only: its class lives with the other
// settings dialogs, beside this area rather than below it.
void Altitude::addMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    menu.Add("Altitude Options", [anchor] {
        COVDialog::ShowDialogFrom<COVDialog>("qrc:/QT/dlg_altitude.qml", anchor.data(), QPointF(),
                                             [](COVDialog *) {});
    });
}

} // namespace NDisplayGPS
