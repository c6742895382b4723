#pragma once
// The dialog kit: the dialog base (OVDialog.h), the message box, the progress
// and rename dialogs, and the presenters through which the requests of the
// lower areas reach them.
// GUI thread only.
#include "ui/Dlg_Rename.h"
#include "ui/Dlg_progress.h"
#include "ui/MessageBoxDlg.h"
#include "ui/OVDialog.h"

#include <functional>
#include <string>

// The folder chooser's stand-in: shows nothing; calls its callback once, with
// the chosen folder when accepted and with the empty text otherwise.
class CDlgChooseFolder : public COVDialog
{
    Q_OBJECT
public:
    // Made without a QML file; null when the anchor's item is gone.
    static CDlgChooseFolder *open(QQuickItem *anchor, const std::string &startFolder);

    void init(const std::string &startFolder);
    void setCallback(std::function<void(const std::string &)> callback) { m_callback = std::move(callback); }
    const std::string &startFolder() const { return m_start; }
    static std::string &rememberedFolder();

    void accept(const std::string &folder);
    void reject();

protected:
    void onDismiss(int code) override;

private:
    std::string m_start;
    std::string m_chosen;
    std::function<void(const std::string &)> m_callback;
};

// The item a box grows from when its anchor is gone: the content of the
// QML engine's main window; null when there is none.
QQuickItem *mainWindowContent();

// Installs the dialogs above as the presenters of the message-box, progress
// and folder requests that the lower areas make (MessageBox.h,
// CProgressDialogData.h, file_save.h).
void installDialogPresenters();
