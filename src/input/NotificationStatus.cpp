/*
 * Keeps the shown alerts in a map keyed by id and rebuilds the whole banner from that map after
 * each show or cancel. The beeping subclass sounds the warning before the base class records a new
 * id. The sound plugin is loaded once, and its player is made lazily at the first sound.
 */
#include "input/NotificationStatus.h"

#include "core/AppShell.h"

#include "core/ProgramPlugins.h"
#include "input/AlertSound.h"
#include "input/NMEASentence.h"

#include <QCoreApplication>
#include <QPluginLoader>
#include <QUrl>

void NotificationStatus::ShowNotification(UserNotificationManager::Id id, const std::string &title,
                                          const std::string &text)
{
    // An alert already acknowledged in the manager neither adds nor updates its line; without a
    // manager every alert shows.
    if (manager && manager->IsAcknowledged(id))
        return;
    // A repeated id overwrites its title and text in place, so each id keeps exactly one line.
    shown[id] = {title, text};
    updateStatusMessage();
}

void NotificationStatus::CancelNotification(UserNotificationManager::Id id)
{
    shown.erase(id);
    updateStatusMessage();
}

std::string NotificationStatus::statusMessage() const
{
    std::string text;
    // The map gives ascending id order; lines are joined with newlines and there is no trailing
    // one.
    for (const auto &[id, line] : shown) {
        if (!text.empty())
            text += '\n';
        text += line.first + ": " + line.second;
    }
    return text;
}

void NotificationStatus::updateStatusMessage()
{
    SetStatusMessage(statusMessage().c_str());
}

NotificationStatusBeep::~NotificationStatusBeep()
{
    // Deletes the player unless the application object has already done so, in which case the
    // QPointer is null.
    delete m_player.data();
}

void NotificationStatusBeep::ShowNotification(UserNotificationManager::Id id, const std::string &title,
                                              const std::string &text)
{
    if (manager && manager->IsAcknowledged(id))
        return;
    // Checked before the base call records the id, so only the first show of an id beeps; an
    // update of an alert already shown stays silent.
    if (!shown.count(id))
        beep();
    NotificationStatus::ShowNotification(id, title, text);
}

void NotificationStatusBeep::beep()
{
    play();
}

namespace {

// The sound plugin's maker, loaded once; null when it is not there.
IAlertSoundMaker *alertSoundMaker()
{
    // The static initialiser runs once, so a failed load stays null for the rest of the run and is
    // not retried.
    static IAlertSoundMaker *maker = [] () -> IAlertSoundMaker * {
        const QString path = programPluginPath(QStringLiteral("plugins/libov_alertsound.so"));
        if (path.isEmpty()) {
            qCWarning(lcNmea) << "the sound plugin is not installed: alerts are silent";
            return nullptr;
        }
        QPluginLoader loader(path);
        auto *made = qobject_cast<IAlertSoundMaker *>(loader.instance());
        if (!made)
            qCWarning(lcNmea) << "the sound plugin does not load:" << loader.errorString();
        return made;
    }();
    return maker;
}

} // namespace

void NotificationStatusBeep::play()
{
    // Without an application object the player would have no parent, so no sound is attempted.
    if (!QCoreApplication::instance())
        return;
    IAlertSoundMaker *maker = alertSoundMaker();
    if (!maker)
        return;
    if (!m_player)
        m_player = maker->makePlayer(QUrl("qrc:/sounds/warning.mp3"), QCoreApplication::instance());
    // Rewinds to the start so that a repeat sounds in full; this is done even when there is no
    // output device.
    m_player->setProperty("position", 0);
    // Without an output device Qt's FFmpeg back end writes to an audio sink
    // that never opened and crashes: then nothing plays.
    if (!maker->hasAudioOutput()) {
        qCDebug(lcNmea) << "no audio output: the warning sound is skipped";
        return;
    }
    // Invoked by name, because the player is known here only as a QObject.
    QMetaObject::invokeMethod(m_player, "play");
}
