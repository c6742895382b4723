#include "ui/Dialog.h"

#include "core/CProgressDialogData.h"
#include "core/MessageBox.h"
#include "core/file_save.h"

#include <algorithm>

std::vector<COVDialog *> COVDialog::s_live;

COVDialog::~COVDialog()
{
    s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end());
}

void COVDialog::closeDialog(int code)
{
    if (m_closed)
        return;
    m_closed = true;
    m_code = code;
    s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end());
    onDismiss(code);
    deleteLater();
}

CDlg_progress::CDlg_progress()
{
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &CDlg_progress::poll);
}

void CDlg_progress::shown()
{
    m_timer.start();
}

void CDlg_progress::poll()
{
    if (!m_data)
        return;
    if (!m_data->pendingMessage.empty()) {
        m_message = m_data->pendingMessage;
        m_data->pendingMessage.clear();
    }
    m_data->restartEstimate = false;
    const int64_t total = m_data->bytesTotal;
    if (total != 0)
        m_fraction = double(m_data->bytesDone) / double(total);
    if (!m_data->finished.load(std::memory_order_acquire))
        return;
    m_timer.stop();
    if (!m_data->errorMessage.empty()) {
        // The box counts as dismissed at once; the dialog closes after it.
        MessageBoxOK(m_data->anchor ? m_data->anchor : m_anchor, "Error", m_data->errorMessage);
        closeDialog(1);
        return;
    }
    closeDialog(m_data->cancelled ? -1 : 0);
}

void CDlg_progress::onCancel()
{
    if (!m_data)
        return;
    if (m_data->cancelAction)
        m_data->cancelAction();
    m_data->cancelled = true;
}

void CDlg_progress::onDismiss(int)
{
    m_timer.stop();
    if (m_dismiss) {
        auto dismiss = std::move(m_dismiss);
        m_dismiss = nullptr;
        dismiss(m_data);
    }
}

std::string &CDlgChooseFolder::rememberedFolder()
{
    static std::string folder;
    return folder;
}

void CDlgChooseFolder::init(const std::string &startFolder)
{
    if (!startFolder.empty())
        rememberedFolder() = startFolder;
    m_start = rememberedFolder();
}

void CDlgChooseFolder::accept(const std::string &folder)
{
    m_chosen = folder;
    if (!folder.empty())
        rememberedFolder() = folder;
    closeDialog(0);
}

void CDlgChooseFolder::reject()
{
    m_chosen.clear();
    closeDialog(1);
}

void CDlgChooseFolder::onDismiss(int code)
{
    if (!m_callback)
        return;
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    callback(code == 0 ? m_chosen : std::string());
}

void installDialogPresenters()
{
    setProgressDialogPresenter([](CProgressDialogRequest &request) {
        const std::function<void(CDlg_progress *)> init = [&request](CDlg_progress *dlg) {
            dlg->setProgressData(request.data);
            dlg->setMessage(request.message);
            dlg->setDismissFunction(std::move(request.dismissed));
        };
        return COVDialog::ShowDialog<CDlg_progress>(request.anchor.data(), QPointF(), init) != nullptr;
    });
    setFolderChoicePresenter([](OV_HWND anchor, const std::string &start,
                                std::function<void(const std::string &)> chosen) {
        const std::function<void(CDlgChooseFolder *)> init = [&start](CDlgChooseFolder *dlg) { dlg->init(start); };
        CDlgChooseFolder *dialog = COVDialog::ShowDialog<CDlgChooseFolder>(anchor.data(), QPointF(), init);
        if (!dialog)
            return false;
        dialog->setCallback(std::move(chosen));
        return true;
    });
}
