#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_Route_Settings.h"

void CDlg_edit_route::clickedSettings(QQuickItem *button)
{
    CDlg_Route_Settings *settings =
        COVDialog::ShowDialog<CDlg_Route_Settings>(button, QPointF(), [](CDlg_Route_Settings *) {});
    if (!settings)
        return;
    connect(settings, &COVDialog::removeDialog, this, [this] {
        if (route)
            Q_EMIT changed();
    });
}
