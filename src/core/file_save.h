#pragma once
// The file dialog's request: the caller sets the anchor, the list of file
// types (extensions without dots, separated by commas) and, for saving, the
// suggested file name, then calls one of the show functions. From that call on
// the object belongs to the dialog flow, which deletes it when the user has
// chosen or cancelled. The callback runs exactly once: with the chosen path(s),
// or with an empty path (an empty list) when cancelled or when no dialog could
// be shown.
//
// The dialog itself is drawn by the presenter installed with setPresenter (the
// QML file dialog of the interface). Until one is installed a request is
// written to the log ("ov.app") and ends as cancelled. GUI thread only.
#include "core/OV_HWND.h"

#include <functional>
#include <string>
#include <vector>

class CFileOpenSaveDialog
{
public:
    enum class Mode { Save, Open, OpenMultiple };
    using PathCallback = std::function<bool(const std::string &)>;
    using PathsCallback = std::function<bool(const std::vector<std::string> &)>;
    using Presenter = std::function<void(CFileOpenSaveDialog *)>;

    OV_HWND hwnd;
    std::string file_types;
    std::string file_name;

    void showSaveDialog(PathCallback callback);
    void showOpenDialog(PathCallback callback);
    void showOpenMultipleFilesDialog(PathsCallback callback);

    Mode mode() const { return m_mode; }
    // One filter per file type: "gpx files (*.gpx)"; the type "*" is
    // "All files (*)".
    std::vector<std::string> nameFilters() const;
    // The folder last used for this list of file types; the documents folder
    // at first.
    std::string startFolder() const;

    // The folder the next dialog for this list of file types starts in.
    void rememberFolder(const std::string &folder) const;

    // Ends the flow: with chosen paths the folder is remembered; the callback
    // runs either way, an empty list meaning cancelled. A file saved under a
    // name without extension gets the extension of its file type, so that
    // importing finds it again. Deletes this object.
    void finish(std::vector<std::string> paths);

    // Installs the presenter of every later dialog; returns the previous one.
    static Presenter setPresenter(Presenter presenter);

private:
    void present();

    Mode m_mode = Mode::Open;
    PathCallback m_pathCallback;
    PathsCallback m_pathsCallback;
};

// The folder chooser: `chosen` runs once, with the chosen folder when the user
// accepts and with the empty text otherwise. `startFolder` empty starts in the
// folder chosen last.
using FolderChoicePresenter = std::function<bool(OV_HWND anchor, const std::string &startFolder,
                                                 std::function<void(const std::string &)> chosen)>;
// Installs the presenter of every later chooser; returns the previous one.
FolderChoicePresenter setFolderChoicePresenter(FolderChoicePresenter presenter);
// False, and `chosen` never runs, when no chooser could be shown (no
// presenter, or the anchor is gone).
bool ChooseFolder(OV_HWND anchor, const std::string &startFolder, std::function<void(const std::string &)> chosen);
