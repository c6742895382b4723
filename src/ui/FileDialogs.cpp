/*
 * Bridges the QML file and folder dialogs to their callers through properties the QML reads and
 * writes. The file dialog takes its start folder and proposed name from its CFileOpenSaveDialog,
 * stores what QML writes back, and on close gives the request its paths. The folder dialog shares
 * one static folder for the whole run.
 */
#include "ui/FileDialogs.h"

#include "core/file_save.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

std::string CDlgChooseFolder::directory;

namespace {

QUrl localUrl(const std::string &path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// The local path a dialog answered with. The toolkit's own save dialog
// answers a typed name as a bare absolute path without "file:".
bool localPathOf(const QUrl &url, std::string &path)
{
    if (url.isLocalFile())
        path = url.toLocalFile().toStdString();
    else if (url.scheme().isEmpty() && url.path().startsWith(QLatin1Char('/')))
        path = url.path().toStdString();
    else
        return false;
    return !path.empty();
}

} // namespace

// ---- File dialog ---------------------------------------------------------------

void CDlgQMLFileDialog::init(CFileOpenSaveDialog *request)
{
    owner = request;
    for (const std::string &filter : request->nameFilters())
        extensions << QString::fromStdString(filter);
}

QUrl CDlgQMLFileDialog::get_dir() const
{
    if (!owner)
        return {};
    return localUrl(owner->startFolder());
}

void CDlgQMLFileDialog::set_dir(const QUrl &url)
{
    std::string folder;
    if (owner && localPathOf(url, folder))
        owner->rememberFolder(folder);
}

QUrl CDlgQMLFileDialog::get_name() const
{
    if (!owner)
        return {};
    // The proposed name is joined to the start folder with '/', so a Save shows it there; for Open
    // modes, present has already cleared it.
    return localUrl(owner->startFolder() + "/" + owner->file_name);
}

void CDlgQMLFileDialog::set_name(const QUrl &url)
{
    std::string path;
    if (owner && localPathOf(url, path)) {
        owner->file_name = path;
        // Records that the dialog itself wrote a path, which onDismiss needs before it reports a
        // single file.
        m_nameChosen = true;
    }
}

void CDlgQMLFileDialog::onDismiss(int code)
{
    // std::exchange clears owner first, so the request is finished at most once, even on a second
    // dismissal.
    CFileOpenSaveDialog *request = std::exchange(owner, nullptr);
    if (request) {
        std::vector<std::string> paths;
        if (code == 0) {
            if (request->mode() == CFileOpenSaveDialog::Mode::OpenMultiple) {
                std::string path;
                for (const QUrl &url : urls)
                    if (localPathOf(url, path))
                        paths.push_back(path);
            } else if (m_nameChosen) {
                // Only a path the dialog wrote: never the bare proposed name.
                paths.push_back(request->file_name);
            }
        }
        // Any code but 0 leaves paths empty, which tells the request it was cancelled.
        urls.clear();
        request->finish(std::move(paths));
    }
    destroyDialog();
}

void CDlgQMLFileDialog::present(CFileOpenSaveDialog *request)
{
    // The chosen file comes back in file_name; a save proposes its name.
    if (request->mode() != CFileOpenSaveDialog::Mode::Save)
        request->file_name.clear();
    auto *dialog = COVDialog::ShowDialog<CDlgQMLFileDialog>(request->hwnd.data(), QPointF(),
                                                            [request](CDlgQMLFileDialog *d) { d->init(request); });
    // A dialog that cannot be created finishes the request with no paths right away.
    if (!dialog) {
        request->finish({});
        return;
    }
    switch (request->mode()) {
    case CFileOpenSaveDialog::Mode::Save:
        Q_EMIT dialog->saveFile();
        break;
    case CFileOpenSaveDialog::Mode::Open:
        Q_EMIT dialog->openFile();
        break;
    case CFileOpenSaveDialog::Mode::OpenMultiple:
        Q_EMIT dialog->openMultiFile();
        break;
    }
}

// ---- Folder dialog -------------------------------------------------------------

void CDlgChooseFolder::init(const std::string &start)
{
    if (!start.empty())
        directory = start;
}

QUrl CDlgChooseFolder::get_dir() const
{
    // A remembered folder that no longer exists falls back to the documents folder, and that
    // fallback is stored.
    if (!isDirectory(directory))
        directory = getDocsDirectory();
    return localUrl(directory);
}

void CDlgChooseFolder::set_dir(const QUrl &url)
{
    std::string folder;
    if (!localPathOf(url, folder) || folder == directory)
        return;
    directory = folder;
    Q_EMIT changed();
}

void CDlgChooseFolder::onDismiss(int code)
{
    if (auto chosen = std::move(onFolderChosen)) {
        onFolderChosen = nullptr;
        // Any close code but 0 reports the empty text.
        chosen(code == 0 ? directory : std::string());
    }
    destroyDialog();
}
