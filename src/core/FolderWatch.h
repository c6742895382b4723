#pragma once
// CFolderWatch: whether anything changed in a set of folders since they
// were last looked at, told without walking them. Each folder looked at gets
// a kernel watch (inotify) for the events that change a folder's entries or
// its own times: an entry made, removed or renamed in or out, the folder's
// times or attributes changed, the folder itself removed or moved. A check
// reads the queue without blocking, looks at the identity of the top folders
// (a symbolic link given a new target) and polls the mount table (a mount or
// unmount anywhere). The kernel's events are exact where a folder's
// modification time, kept in whole seconds, misses a change made in the
// same second as the last look. Where the kernel cannot see every change (a
// folder that could not be watched, a network or user-space file system
// that other machines write to, a new mount) a check answers "unknown", and
// the caller walks as it would without a watch.
// GUI thread only (one owner).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CFolderWatch
{
public:
    CFolderWatch() = default;
    ~CFolderWatch();
    CFolderWatch(const CFolderWatch &) = delete;
    CFolderWatch &operator=(const CFolderWatch &) = delete;

    // Starts a look at the folders: every watch and pending event is
    // dropped. Then addTop and add name the folders as they are looked at,
    // each before it is read, so that a change made while it is read is
    // still reported by the next check.
    void begin();
    // A top folder of the look: also watched for a new identity of its path.
    void addTop(const std::string &folder);
    void add(const std::string &folder);
    // The watched set no longer covers what the caller looks at (a folder
    // was added to it): every check answers Unknown until the next begin.
    void invalidate() { m_complete = false; }

    enum class State {
        Same,    // nothing changed in the folders named since the last begin
        Changed, // an entry or a folder's own times changed, or a top folder is another one
        Unknown, // no watch covers every change: walk the folders
    };
    State check();

private:
    void close();

    int m_inotify = -1;
    int m_mounts = -1;
    bool m_complete = false; // a look was begun and every folder watched
    bool m_changed = false;  // an event came since the look began
    std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> m_tops;
};

// getLastWriteTime_recursive_noZT3 (core/file_utils.h), calling `visit` with
// each folder's path before it is looked at: the walk that sets a watch up.
// A folder for which `visit` returns false is left out with all it holds.
bool getLastWriteTime_recursive_noZT3(const std::string &folder, uint64_t &latest,
                                      const std::function<bool(const std::string &)> &visit);
