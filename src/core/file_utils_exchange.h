#pragma once
// Letting the user export a file to a place of their choice or import files:
// each opens the file dialog and hands the chosen path or paths to the
// callback, which then writes or reads the file. The MIME type describes the
// exchanged file for platforms with a share facility; it has no effect here.
// GUI thread only; each returns at once.
#include "core/OV_HWND.h"

#include <functional>
#include <string>
#include <vector>

// Offers a save dialog for files of the suggested name's extension, with the
// suggested name filled in.
void ExportFileAs(OV_HWND anchor, const char *mimeType, const std::string &defaultName,
                  std::function<bool(const std::string &)> writer);
// Offers an open dialog with one filter per extension of `extensions`
// ("gpx,csv").
void ImportFile(OV_HWND anchor, const char *mimeType, const char *extensions,
                std::function<bool(const std::string &)> reader);
void ImportMultiFiles(OV_HWND anchor, const char *mimeType, const char *extensions,
                      std::function<bool(const std::vector<std::string> &)> reader);
