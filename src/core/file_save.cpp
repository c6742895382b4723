/*
 * Carries a file-dialog request from the show call to its end. Each show function records the mode
 * and the callback, then hands the object to the installed presenter, which later calls finish.
 * Without a presenter the request is logged and finished as cancelled at once. Presenters and
 * remembered folders are kept in function-local statics, and folders are keyed by the exact
 * file_types text.
 */
#include "core/file_save.h"

#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"

#include <QLoggingCategory>

#include <map>
#include <utility>

Q_LOGGING_CATEGORY(lcFileDialog, "ov.app")

namespace {

CFileOpenSaveDialog::Presenter &presenter()
{
    static CFileOpenSaveDialog::Presenter current;
    return current;
}

FolderChoicePresenter &folderPresenter()
{
    static FolderChoicePresenter current;
    return current;
}

// The last folder used, per list of file types. GUI thread.
std::map<std::string, std::string> &rememberedFolders()
{
    static std::map<std::string, std::string> folders;
    return folders;
}

} // namespace

void CFileOpenSaveDialog::showSaveDialog(PathCallback callback)
{
    m_mode = Mode::Save;
    // Only the callback matching the mode is set; finish picks between the two by m_mode.
    m_pathCallback = std::move(callback);
    present();
}

void CFileOpenSaveDialog::showOpenDialog(PathCallback callback)
{
    m_mode = Mode::Open;
    m_pathCallback = std::move(callback);
    present();
}

void CFileOpenSaveDialog::showOpenMultipleFilesDialog(PathsCallback callback)
{
    m_mode = Mode::OpenMultiple;
    m_pathsCallback = std::move(callback);
    present();
}

std::vector<std::string> CFileOpenSaveDialog::nameFilters() const
{
    std::vector<std::string> types, filters;
    break_string_args(file_types, ',', types);
    for (const std::string &t : types)
        if (t == "*")
            filters.push_back("All files (*)");
        else if (!t.empty())
            filters.push_back(t + " files (*." + t + ")");
    return filters;
}

std::string CFileOpenSaveDialog::startFolder() const
{
    const auto found = rememberedFolders().find(file_types);
    // The key is the whole list text, so "gpx,kml" and "kml,gpx" remember folders separately.
    return found != rememberedFolders().end() ? found->second : getDocsDirectory();
}

void CFileOpenSaveDialog::rememberFolder(const std::string &folder) const
{
    if (!folder.empty())
        rememberedFolders()[file_types] = folder;
}

void CFileOpenSaveDialog::finish(std::vector<std::string> paths)
{
    if (!paths.empty()) {
        // The extension is added only when saving with exactly one file type and a name without
        // extension. For example, "/docs/track" with type "gpx" gets the gpx extension, while
        // "track.kml" stays as it is.
        if (m_mode == Mode::Save && !file_types.empty() && file_types.find(',') == std::string::npos &&
            extension(filename(paths.front())).empty())
            paths.front() = filename_with_extension(paths.front(), file_types);
        // Only the first path's folder is remembered, taken after any extension was added.
        rememberFolder(dirname(paths.front()));
    }
    if (m_mode == Mode::OpenMultiple) {
        if (m_pathsCallback)
            m_pathsCallback(paths);
    } else if (m_pathCallback) {
        // The callback's bool result is ignored here.
        m_pathCallback(paths.empty() ? std::string() : paths.front());
    }
    // The object must come from new, and nothing may touch it after finish. The callback has
    // already run, so it could still read the request.
    delete this;
}

CFileOpenSaveDialog::Presenter CFileOpenSaveDialog::setPresenter(Presenter next)
{
    return std::exchange(presenter(), std::move(next));
}

void CFileOpenSaveDialog::present()
{
    if (presenter()) {
        // From here the presenter holds the object and must call finish once to run the callback
        // and free it.
        presenter()(this);
        return;
    }
    qCInfo(lcFileDialog) << "file dialog:" << QString::fromStdString(file_types) << "- no file dialog available";
    // The callback then runs inside the show call itself, before it returns.
    finish({});
}

FolderChoicePresenter setFolderChoicePresenter(FolderChoicePresenter next)
{
    return std::exchange(folderPresenter(), std::move(next));
}

bool ChooseFolder(OV_HWND anchor, const std::string &startFolder, std::function<void(const std::string &)> chosen)
{
    // In this case `chosen` is never called.
    if (!folderPresenter() || !anchor)
        return false;
    return folderPresenter()(anchor, startFolder, std::move(chosen));
}
