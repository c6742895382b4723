/*
 * Each function makes a CFileOpenSaveDialog tied to the anchor window, sets its file filter, and
 * passes the callback to the dialog's show call, which hands over the chosen path or paths. The
 * mimeType argument is never read. Export's filter is the suggested name's own extension, so
 * "track.gpx" offers "gpx".
 */
#include "core/file_utils_exchange.h"

#include "core/file_save.h"
#include "core/file_utils.h"

#include <utility>

void ExportFileAs(OV_HWND anchor, const char *, const std::string &defaultName,
                  std::function<bool(const std::string &)> writer)
{
    auto *dialog = new CFileOpenSaveDialog;
    dialog->hwnd = anchor;
    dialog->file_types = extension(defaultName);
    dialog->file_name = defaultName;
    dialog->showSaveDialog(std::move(writer));
}

void ImportFile(OV_HWND anchor, const char *, const char *extensions, std::function<bool(const std::string &)> reader)
{
    auto *dialog = new CFileOpenSaveDialog;
    dialog->hwnd = anchor;
    // A null extension list becomes an empty filter string.
    dialog->file_types = extensions ? extensions : "";
    dialog->showOpenDialog(std::move(reader));
}

void ImportMultiFiles(OV_HWND anchor, const char *, const char *extensions,
                      std::function<bool(const std::vector<std::string> &)> reader)
{
    auto *dialog = new CFileOpenSaveDialog;
    dialog->hwnd = anchor;
    dialog->file_types = extensions ? extensions : "";
    dialog->showOpenMultipleFilesDialog(std::move(reader));
}
