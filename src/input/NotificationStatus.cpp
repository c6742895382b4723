#include "input/NotificationStatus.h"

#include "core/AppShell.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

void NotificationStatus::ShowNotification(UserNotificationManager::Id id, const std::string &title,
                                          const std::string &text)
{
    if (manager && manager->IsAcknowledged(id))
        return;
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
    delete m_player.data();
}

void NotificationStatusBeep::ShowNotification(UserNotificationManager::Id id, const std::string &title,
                                              const std::string &text)
{
    if (manager && manager->IsAcknowledged(id))
        return;
    if (!shown.count(id))
        beep();
    NotificationStatus::ShowNotification(id, title, text);
}

void NotificationStatusBeep::beep()
{
    play();
}

void NotificationStatusBeep::play()
{
    if (!QCoreApplication::instance())
        return;
    if (!m_player) {
        // The FFmpeg back end decodes the MP3 without a system media framework.
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        m_player = new QMediaPlayer(QCoreApplication::instance());
        m_player->setAudioOutput(new QAudioOutput(m_player));
        m_player->setSource(QUrl("qrc:/sounds/warning.mp3"));
    }
    m_player->setPosition(0);
    // Without an output device Qt's FFmpeg back end writes to an audio sink
    // that never opened and crashes: then nothing plays.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        qCDebug(lcNmea) << "no audio output: the warning sound is skipped";
        return;
    }
    m_player->play();
}
