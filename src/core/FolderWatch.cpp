#include "core/FolderWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The events that change a folder's modification time (or its place).
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose changes can come from another machine or from a
// process the kernel does not see: the kernel's watch reports only what is
// done through this mount.
bool seesEveryChange(const std::string &folder)
{
    struct statfs fs{};
    if (::statfs(folder.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x01161970UL: // GFS2
    case 0x7461636FUL: // OCFS2
    case 0x564CUL:     // NCP
        return false;
    default:
        return true;
    }
}

bool identity(const std::string &path, std::pair<dev_t, ino_t> &out)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out = {st.st_dev, st.st_ino};
    return true;
}

} // namespace

CFolderWatch::~CFolderWatch() { close(); }

void CFolderWatch::close()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_mounts >= 0)
        ::close(m_mounts);
    m_inotify = m_mounts = -1;
    m_tops.clear();
}

void CFolderWatch::begin()
{
    close();
    m_changed = false;
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A fresh descriptor of the mount table reports the changes made after
    // it was opened.
    m_mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    m_complete = m_inotify >= 0 && m_mounts >= 0;
}

void CFolderWatch::addTop(const std::string &folder)
{
    std::pair<dev_t, ino_t> id;
    if (!identity(folder, id)) {
        m_complete = false;
        return;
    }
    m_tops.emplace_back(folder, id);
    add(folder);
}

void CFolderWatch::add(const std::string &folder)
{
    if (!m_complete)
        return;
    if (::inotify_add_watch(m_inotify, folder.c_str(), kEvents) < 0 || !seesEveryChange(folder))
        m_complete = false;
}

CFolderWatch::State CFolderWatch::check()
{
    if (!m_complete)
        return State::Unknown;
    if (m_changed)
        return State::Changed;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            m_complete = false;
            return State::Unknown;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                m_complete = false;
                return State::Unknown;
            }
            // The attributes of an entry change no folder; those of a
            // watched sub-folder come from its own watch.
            if ((e->mask & IN_ATTRIB) && e->len > 0)
                continue;
            m_changed = true;
        }
    }
    for (const auto &[folder, id] : m_tops) {
        std::pair<dev_t, ino_t> now;
        if (!identity(folder, now) || now != id)
            m_changed = true;
    }
    if (m_changed)
        return State::Changed;
    pollfd mounts{m_mounts, POLLPRI, 0};
    if (::poll(&mounts, 1, 0) != 0) {
        m_complete = false;
        return State::Unknown;
    }
    return State::Same;
}
