/*
 * Fans alert shows and cancels out to the registered displays and keeps the active and
 * acknowledged id sets that an "ACKALLALERTS" sentence moves between.
 */
#include "input/UserNotificationManager.h"

#include <algorithm>

namespace NMEA_POVI {
AcknowledgeNotifications::Type AcknowledgeNotifications::type(1, "POVI,ACKALLALERTS");
}

UserNotificationManager g_user_notification_manager;

UserNotificationManager::~UserNotificationManager()
{
    // The displays belong to the manager.
    for (UserInterface *d : m_interfaces)
        delete d;
}

void UserNotificationManager::ShowNotification(Id id, const std::string &title, const std::string &text)
{
    for (UserInterface *d : m_interfaces)
        d->ShowNotification(id, title, text);
    Add(id);
}

void UserNotificationManager::Add(Id id)
{
    // An id that was acknowledged is not made active again until Cancel clears it.
    if (!m_acknowledged.count(id))
        m_active.insert(id);
}

void UserNotificationManager::CancelNotification(Id id)
{
    for (UserInterface *d : m_interfaces)
        d->CancelNotification(id);
    Cancel(id);
}

void UserNotificationManager::Cancel(Id id)
{
    m_active.erase(id);
    m_acknowledged.erase(id);
}

void UserNotificationManager::AddInterface(UserInterface *display)
{
    // A display already bound to any manager is ignored, so none is owned twice.
    if (!display || display->manager)
        return;
    display->manager = this;
    m_interfaces.push_back(display);
}

void UserNotificationManager::doAcknowledgeAll()
{
    const std::set<Id> silenced = std::move(m_active);
    // The moved-from set's contents are unspecified; clearing makes it empty.
    m_active.clear();
    m_acknowledged.insert(silenced.begin(), silenced.end());
    // Observers may cancel, which changes the sets: walk a copy.
    const auto observers = acknowledge_observers;
    // Ids come in ascending order, so the negative DSC ids come first.
    for (Id id : silenced)
        for (const auto &observe : observers)
            observe(id);
}

void ShowSystemNotification(UserNotificationManager::Id id, const std::string &title, const std::string &text)
{
    g_user_notification_manager.ShowNotification(id, title, text);
}

void CancelSystemNotification(UserNotificationManager::Id id)
{
    g_user_notification_manager.CancelNotification(id);
}
