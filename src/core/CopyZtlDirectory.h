#pragma once
// Chart folder copy and backup: a recursive copy of chart files (".ztl",
// ".ovi", ".ovpkg", ".zt3", and every file directly inside a chunk store
// folder — one named "*.zt3" or ending in "/redir") from one folder tree into
// another, on a low-priority thread of its own behind the progress dialog.
//
// Any problem — a folder that cannot be listed or created, a file that cannot
// be read or written — ends in an "Error" box and done(false). Each file is
// copied under a temporary name beside the target and takes the target's name
// only when complete, so a file that was not copied completely never appears
// and an existing file of that name stays as it was. A write failure (disk
// full) or Cancel stops the copy; other problems skip the entry and the copy
// goes on. New files get the modes the process's file-creation mask gives.
//
// Thread rule: the copy thread and the GUI thread share the state only
// through its atomic progress fields; the error message is written by the copy
// thread before it sets `finished` and read by the dialog after that. The
// dialogs and callbacks run on the GUI thread.
#include "core/CProgressDialogData.h"
#include "core/OV_HWND.h"

#include <functional>
#include <string>
#include <vector>

class CProgressDialogDataBuffer : public CProgressDialogData
{
public:
    static constexpr size_t kBufferSize = 1 << 20;
    CProgressDialogDataBuffer() : buffer(kBufferSize) {}

    std::vector<char> buffer;
    // Something was not copied (the copy may still have gone on).
    std::atomic<bool> hadErrors{false};
};

// Bytes of chart files in the folder tree; 0 when it cannot be listed.
uint64_t getZtlDirectorySize(const std::string &folder);
// The copy itself, on the copy thread.
void CopyZtlDirectory(const std::string &source, const std::string &target, CProgressDialogDataBuffer *state);
// Starts the copy with its progress dialog; done(true) only when everything
// was copied.
void CopyZtlDirectory(OV_HWND anchor, const std::string &source, const std::string &target,
                      const std::function<void(bool)> &done);
// Asks for a folder; `chosen` gets it, or the empty text.
void chooseFolder(OV_HWND anchor, const std::string &startFolder, const std::function<void(const std::string &)> &chosen);
void CopyZtlDirectoryIntoApp(OV_HWND anchor, const std::string &chartFolder, const std::function<void(bool)> &done);
void BackupZtls(OV_HWND anchor, const std::string &chartFolder, const std::function<void(bool)> &done);
