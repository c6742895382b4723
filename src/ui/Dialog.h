#pragma once
// The dialog kit: the dialog base (OVDialog.h), the message box, the progress,
// rename, file and folder dialogs, and the presenters through which the
// requests of the lower areas reach them.
// GUI thread only.
#include "ui/Dlg_Rename.h"
#include "ui/Dlg_progress.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBoxDlg.h"
#include "ui/OVDialog.h"

#include <functional>
#include <string>

// The item a box grows from when its anchor is gone: the content of the
// QML engine's main window; null when there is none.
QQuickItem *mainWindowContent();

// Installs the dialogs above and the popup menu as the presenters of the
// message-box, progress, file, folder and menu requests that the lower areas
// make (MessageBox.h, CProgressDialogData.h, file_save.h, ActionSheetMenu.h).
void installDialogPresenters();
