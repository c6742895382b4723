/*
 * Runs an owner's save through a single-shot Qt timer on the application object, no later than the
 * earliest deadline asked for since the last shot. Each earlier deadline starts a fresh shot and
 * numbers it in m_shot, so a shot left over from before sees a stale number and does nothing.
 * m_self, handed out only as weak pointers, lets a shot or a background write that outlives the
 * autosave find it gone. Failed saves are counted by path, and each failure sets off a retry whose
 * delay doubles with the count.
 */
#include "overlays/OverlayAutosave.h"

#include "core/SaveNotice.h"
#include "core/Serializable.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

bool COverlayAutosave::enabled = false;
std::chrono::milliseconds COverlayAutosave::edit_delay{2000};
std::chrono::milliseconds COverlayAutosave::growth_delay{50000};
std::chrono::milliseconds COverlayAutosave::retry_delay{2000};
std::chrono::milliseconds COverlayAutosave::retry_limit{60000};

COverlayAutosave::COverlayAutosave(std::function<void()> save)
    : m_save(std::move(save)), m_self(std::make_shared<COverlayAutosave *>(this))
{
}

void COverlayAutosave::due(std::chrono::milliseconds within)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!enabled || !app)
        return;
    const auto now = std::chrono::steady_clock::now();
    within = std::max(within, std::chrono::milliseconds(0));
    // A deadline already pending at or before the new one wins, so a later request never postpones
    // it: armed for 2 s, an afterGrowth asking 50 s changes nothing.
    if (m_armed && m_deadline <= now + within)
        return;
    m_armed = true;
    m_deadline = now + within;
    const unsigned shot = ++m_shot;
    std::weak_ptr<COverlayAutosave *> self = m_self;
    QTimer::singleShot(int(within.count()), Qt::PreciseTimer, app, [self, shot] {
        const std::shared_ptr<COverlayAutosave *> alive = self.lock();
        if (!alive)
            return;
        COverlayAutosave &me = **alive;
        if (shot != me.m_shot || !me.m_armed)
            return;
        me.m_armed = false;
        // Checked again when the shot fires, since the switch may have been turned off while it
        // waited.
        if (enabled)
            me.m_save();
    });
}

unsigned COverlayAutosave::failures(const std::string &path) const
{
    const auto it = m_failures.find(path);
    return it == m_failures.end() ? 0 : it->second;
}

std::chrono::milliseconds COverlayAutosave::retryDelay(const std::string &path) const
{
    const unsigned n = failures(path);
    if (n == 0)
        return std::chrono::milliseconds(0);
    auto wait = retry_delay;
    // Doubling stops once the limit is reached, so a long run of failures cannot overflow. With 2
    // s and 60 s, failure 3 waits 8 s; failure 6 reaches 64 s and is cut to 60 s.
    for (unsigned i = 1; i < n && wait < retry_limit; ++i)
        wait *= 2;
    return std::min(wait, retry_limit);
}

void COverlayAutosave::succeeded(const std::string &path)
{
    m_failures.erase(path);
    TellIfFileNotSaved(path, true);
}

void COverlayAutosave::failed(const std::string &path)
{
    ++m_failures[path];
    due(retryDelay(path));
}

void SaveOverlayFileInBackground(CSerializable &file, const std::string &path, int magic, unsigned &saves, bool &due,
                                 COverlayAutosave &autosave)
{
    due = false;
    const unsigned save = ++saves;
    const bool handed = file.WriteFileInBackground(path, magic, [&saves, &due, save, path, retry = autosave.handle()](bool written) {
        const std::shared_ptr<COverlayAutosave *> alive = retry.lock();
        if (written) {
            if (alive)
                (*alive)->succeeded(path);
            else
                TellIfFileNotSaved(path, true);
            return;
        }
        // A newer save of the file started after this one, so its own result decides.
        if (save != saves)
            return;
        // Nothing later has the change: the file is due again, and its save
        // runs again by itself in a while.
        due = true;
        TellIfFileNotSaved(path, false);
        if (alive)
            (*alive)->failed(path);
    });
    // The write never started: the file stays due and the failure is told at once, with no failure
    // counted and no retry set off here.
    if (!handed) {
        due = true;
        TellIfFileNotSaved(path, false);
    }
}
