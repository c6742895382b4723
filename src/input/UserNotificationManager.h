#pragma once
// Stand-in for the user notification manager and its displays until alerts
// land: keeps the displays registered at start-up.
// GUI thread only.
#include <vector>

class CNotificationDisplay
{
public:
    virtual ~CNotificationDisplay() = default;
};

class NotificationStatusBeep : public CNotificationDisplay
{
};

class UserNotificationManager
{
public:
    ~UserNotificationManager();
    void AddInterface(CNotificationDisplay *display);
    const std::vector<CNotificationDisplay *> &interfaces() const { return m_interfaces; }

private:
    std::vector<CNotificationDisplay *> m_interfaces;
};
extern UserNotificationManager g_user_notification_manager;
