#pragma once
// The alert manager (the one instance g_user_notification_manager): alert
// producers raise and clear alerts by an id of their own range through
// ShowSystemNotification and CancelSystemNotification; the manager hands
// every show and cancel to its displays and keeps which ids are active and
// which the user acknowledged. A received "$POVI,ACKALLALERTS" sentence
// acknowledges every active alert; an acknowledged alert stays silenced
// until its producer cancels it. Ids are 64 bits wide: DSC alerts use the
// negated ten-digit MMSI.
// GUI thread only.
#include "input/NMEASentence.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace NMEA_POVI {

// $POVI,ACKALLALERTS*hh — no fields.
class AcknowledgeNotifications : public CNMEASentence
{
public:
    OV_NMEA_SENTENCE_TYPE(AcknowledgeNotifications)
    bool Init(char *) override { return true; }
};

} // namespace NMEA_POVI

class UserNotificationManager : public Listener<NMEA_POVI::AcknowledgeNotifications>
{
public:
    using Id = int64_t;

    // A display of alerts.
    class UserInterface
    {
    public:
        virtual ~UserInterface() = default;
        virtual void ShowNotification(Id id, const std::string &title, const std::string &text) = 0;
        virtual void CancelNotification(Id) {}

        UserNotificationManager *manager = nullptr;
    };

    ~UserNotificationManager();

    void ShowNotification(Id id, const std::string &title, const std::string &text);
    void Add(Id id);
    void CancelNotification(Id id);
    void Cancel(Id id);
    bool IsAcknowledged(Id id) const { return m_acknowledged.count(id) != 0; }
    bool IsActive(Id id) const { return m_active.count(id) != 0; }
    // Registers `display` (owned by the manager from then on) unless it is
    // registered already.
    void AddInterface(UserInterface *display);
    void doAcknowledgeAll();
    void OnUpdate(NMEA_POVI::AcknowledgeNotifications &) override { doAcknowledgeAll(); }

    // Called with every id that an acknowledgement silenced, after the sets
    // changed: producers whose alerts end with acknowledgement cancel them.
    std::vector<std::function<void(Id)>> acknowledge_observers;

    const std::vector<UserInterface *> &interfaces() const { return m_interfaces; }
    const std::set<Id> &active() const { return m_active; }
    const std::set<Id> &acknowledged() const { return m_acknowledged; }

private:
    std::set<Id> m_active;
    std::set<Id> m_acknowledged;
    std::vector<UserInterface *> m_interfaces;
};
extern UserNotificationManager g_user_notification_manager;

void ShowSystemNotification(UserNotificationManager::Id id, const std::string &title, const std::string &text);
void CancelSystemNotification(UserNotificationManager::Id id);
