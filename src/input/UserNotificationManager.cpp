#include "input/UserNotificationManager.h"

#include <algorithm>

UserNotificationManager g_user_notification_manager;

UserNotificationManager::~UserNotificationManager()
{
    for (CNotificationDisplay *d : m_interfaces)
        delete d;
}

void UserNotificationManager::AddInterface(CNotificationDisplay *display)
{
    if (std::find(m_interfaces.begin(), m_interfaces.end(), display) == m_interfaces.end())
        m_interfaces.push_back(display);
}
