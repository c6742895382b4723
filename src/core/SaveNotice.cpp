#include "core/SaveNotice.h"

#include "core/MessageBox.h"

#include <set>

namespace {

// The failed saves the user has been told of and that have not been saved
// since: a file's path for a save of that file alone, an empty name for a
// save of everything. One box stands for all of them: it shows when a save
// fails while none stands.
std::set<std::string> &toldFailures()
{
    static std::set<std::string> told;
    return told;
}

void tellFailure(const std::string &what)
{
    std::set<std::string> &told = toldFailures();
    const bool standing = !told.empty();
    told.insert(what);
    if (!standing)
        MessageBoxOK(OV_HWND(), "Problem",
                     "Your marks, routes, tracks or settings could not be saved. The files saved before are kept, "
                     "and the program tries again at the next save.");
}

} // namespace

bool TellIfNotSaved(bool saved)
{
    if (saved)
        toldFailures().clear();
    else
        tellFailure({});
    return saved;
}

bool TellIfFileNotSaved(const std::string &path, bool saved)
{
    if (saved)
        toldFailures().erase(path);
    else
        tellFailure(path);
    return saved;
}
