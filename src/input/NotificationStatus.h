#pragma once
// The status-line display of alerts: every shown alert is a line
// "title: text" of the banner, in ascending id order; NotificationStatusBeep
// also plays the warning sound once when an alert first shows. Acknowledged
// alerts neither sound nor change their line. Without an audio device the
// sound is skipped silently; nothing waits for it.
// GUI thread only.
#include "input/UserNotificationManager.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <string>
#include <utility>



class NotificationStatus : public UserNotificationManager::UserInterface
{
public:
    void ShowNotification(UserNotificationManager::Id id, const std::string &title, const std::string &text) override;
    void CancelNotification(UserNotificationManager::Id id) override;
    void updateStatusMessage();
    // The banner text of the shown alerts.
    std::string statusMessage() const;

    std::map<UserNotificationManager::Id, std::pair<std::string, std::string>> shown;
};

class NotificationStatusBeep : public NotificationStatus
{
public:
    ~NotificationStatusBeep() override;
    void ShowNotification(UserNotificationManager::Id id, const std::string &title, const std::string &text) override;
    // Plays "qrc:/sounds/warning.mp3" from its start.
    void beep();

    // The media player (a QMediaPlayer of the sound plugin), made at the
    // first sound; null before and without the plugin.
    QObject *player() const { return m_player; }

protected:
    // The sound itself; tests count calls here.
    virtual void play();

private:
    // Owned by the application object, so that it goes before the media
    // back end does, whichever of the two ends first.
    QPointer<QObject> m_player;
};
