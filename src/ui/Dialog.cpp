/*
 * Connects the dialog items to the request hooks of the lower areas. Each presenter shows its
 * dialog through COVDialog::ShowDialog and copies the request into it in the setup callback. The
 * progress and folder presenters report whether a dialog appeared.
 */
#include "ui/Dialog.h"

#include "core/CProgressDialogData.h"
#include "core/MessageBox.h"
#include "core/GraphicsResolution.h"
#include "core/file_save.h"
#include "ui/OVPopupMenu.h"

#include <QQmlApplicationEngine>

#include <algorithm>

QQuickItem *mainWindowContent()
{
    if (!theAppEngine)
        return nullptr;
    // The first root object that is a window is used; other roots are skipped.
    for (QObject *root : theAppEngine->rootObjects())
        if (auto *window = qobject_cast<QQuickWindow *>(root))
            return window->contentItem();
    return nullptr;
}

void installDialogPresenters()
{
    setMessageBoxPresenter([](CMessageBoxRequest &request) {
        // A box whose anchor is gone grows from the middle of the main window.
        QQuickItem *anchor = request.anchor ? request.anchor.data() : mainWindowContent();
        if (!anchor)
            return;
        COVDialog::ShowDialog<CMessageBoxDlg>(anchor, QPointF(), [&request](CMessageBoxDlg *box) {
            box->title = QString::fromStdString(request.title);
            box->message = QString::fromStdString(request.text);
            // A button the request does not list gets an empty label, so a request with fewer than
            // three buttons leaves the rest blank.
            const auto label = [&request](size_t i) {
                return i < request.buttons.size() ? QString::fromStdString(request.buttons[i]) : QString();
            };
            box->button0 = label(0);
            box->button1 = label(1);
            box->button2 = label(2);
            box->cancelButton = request.cancelButton;
            box->callback = request.answer;
        });
    });
    setProgressDialogPresenter([](CProgressDialogRequest &request) {
        return COVDialog::ShowDialog<CDlg_progress>(request.anchor.data(), QPointF(), [&request](CDlg_progress *dlg) {
            dlg->setProgressData(request.data);
            dlg->setMessage(request.message);
            // The dismissal function is moved out of the request into the dialog.
            dlg->setDismissFunction(std::move(request.dismissed));
        }) != nullptr;
    });
    setFolderChoicePresenter([](OV_HWND anchor, const std::string &start,
                                std::function<void(const std::string &)> chosen) {
        CDlgChooseFolder *dialog = COVDialog::ShowDialog<CDlgChooseFolder>(
            anchor.data(), QPointF(), [&start](CDlgChooseFolder *d) { d->init(start); });
        if (!dialog)
            return false;
        // The callback is attached only once the dialog exists; when showing fails, it is dropped
        // and false tells the caller.
        dialog->onFolderChosen = std::move(chosen);
        return true;
    });
    CFileOpenSaveDialog::setPresenter(&CDlgQMLFileDialog::present);
    installMenuPresenter();
}
