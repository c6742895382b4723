/*
 * Joins each DSC call with its DSE expansion by MMSI in pending, then publishes it through
 * Dispatch: at once, with the expansion's last sentence, or from the heartbeat after
 * kExpansionWait. CDSC_to_Mark turns each published call into a mark and, for distress, a
 * notification kept in standing until acknowledged.
 */
#include "input/DSCTargetManager.h"

#include "core/Units.h"
#include "input/AlertMarks.h"
#include "input/OverlayGPSPosition.h"
#include "input/UserNotificationManager.h"

#include <cstdio>

CDSCTargetManager the_CDSCTargetManager;
CDSC_to_Mark the_CDSC_to_Mark;

const char *const CDSCTarget::distress_tab[11] = {"Fire",     "Flooding", "Collision",       "Grounding",
                                                  "Listing",  "Sinking",  "Disabled",        "Distress",
                                                  "Abandoning ship", "Piracy", "Man overboard"};

void CDSCTargetManager::OnUpdate(CNMEA_DSC::DSC &s)
{
    const bool distress = s.format == 12;
    // A routine call without a position has nothing to show.
    if (s.latitude < -900 && !distress)
        return;
    // Finds or inserts the MMSI's entry and resets it, so a new call replaces any unfinished one
    // from the same ship.
    CDSCTarget &call = pending[s.mmsi];
    call = CDSCTarget();
    call.mmsi = s.mmsi;
    call.latitude = s.latitude;
    call.longitude = s.longitude;
    call.time = Listener<CNMEA_DSC::DSC>::pDatasource->Timestamp();
    call.quadrant = s.quadrant;
    // A distress alert names its nature in the first code; the later
    // nature field belongs to relays and acknowledgements of another ship's
    // distress and is empty in an alert.
    call.nature = distress ? s.first_code : -1;
    if (!s.expansion)
        Dispatch(s.mmsi);
}

void CDSCTargetManager::OnUpdate(CNMEA_DSC::DSE &s)
{
    auto it = pending.find(s.mmsi);
    // An expansion without a waiting call (already published or never received) is dropped.
    if (it == pending.end())
        return;
    CDSCTarget &call = it->second;
    if (s.position_present && call.hasPosition()) {
        // Extensions refine the call's degrees: 3000 adds 0.005 degrees, subtracted when quadrant
        // bit 2 (latitude) or bit 1 (longitude) is set.
        const double dlat = s.lat_extension / 600000.0;
        const double dlon = s.lon_extension / 600000.0;
        call.latitude += (call.quadrant & 2) ? -dlat : dlat;
        call.longitude += (call.quadrant & 1) ? -dlon : dlon;
    }
    if (s.course_present)
        call.course = s.course;
    if (s.speed_present)
        call.speed = s.speed;
    if (s.number == s.count)
        Dispatch(s.mmsi);
}

void CDSCTargetManager::OnHeartbeat() { publishOverdue(CHeartbeat::Timestamp()); }

void CDSCTargetManager::publishOverdue(double now)
{
    for (auto it = pending.begin(); it != pending.end();) {
        const uint64_t mmsi = it->first;
        const bool overdue = now - it->second.time >= kExpansionWait;
        // Advance before Dispatch, which erases this entry and would invalidate the iterator.
        ++it;
        if (overdue)
            Dispatch(mmsi);
    }
}

void CDSCTargetManager::Dispatch(uint64_t mmsi)
{
    auto it = pending.find(mmsi);
    if (it == pending.end())
        return;
    // Copied and erased before publishing, so listeners see the call gone from pending.
    CDSCTarget call = it->second;
    pending.erase(it);
    Listener<CDSCTarget>::Publish(call);
}

void CDSC_to_Mark::watchAcknowledgements()
{
    if (m_watching)
        return;
    m_watching = true;
    // Registered once; cancels only notifications this object raised and still lists.
    g_user_notification_manager.acknowledge_observers.push_back([this](int64_t id) {
        if (standing.erase(id))
            CancelSystemNotification(id);
    });
}

void CDSC_to_Mark::OnUpdate(CDSCTarget &call)
{
    char name[40];
    // At most 20 digits plus the prefix, so the name always fits.
    std::snprintf(name, sizeof name, "DSC:%llu", static_cast<unsigned long long>(call.mmsi));
    IAlertMarks::Mark mark;
    mark.name = name;
    mark.latitude = call.latitude;
    mark.longitude = call.longitude;

    if (call.nature < 0) {
        if (!call.hasPosition())
            return;
        // A routine call gets a green mark with no description and never starts goto.
        mark.icon_color = GraphicsColor(0, 1, 0, 1);
        PlaceAlertMark(mark, false);
        return;
    }

    char description[40];
    // Natures 0 to 10 index distress_tab; higher codes are shown by number.
    if (call.nature <= 10)
        std::snprintf(description, sizeof description, "%s", CDSCTarget::distress_tab[call.nature]);
    else
        std::snprintf(description, sizeof description, "Distress code %d", int(call.nature));
    std::string text = description;
    const CSimpleGrid &own = COverlayGPSPosition::theLatestPosition.grid;
    const bool ownKnown = own.isValid() && call.hasPosition();
    double distance = 0;
    if (ownKnown) {
        distance = own.distance(call.latitude, call.longitude);
        std::string formatted;
        if (CUnits::Default)
            CUnits::Default->FormatDistance(float(distance), formatted);
        text += "\n" + formatted + " away";
    }
    // Negated MMSI as the notification id, also the key acknowledgements are matched against.
    const int64_t id = -int64_t(call.mmsi);
    watchAcknowledgements();
    standing.insert(id);
    ShowSystemNotification(id, "DSC Distress Call", text);
    // The notification shows even without a position; only the mark needs one.
    if (!call.hasPosition())
        return;
    mark.icon_color = GraphicsColor(1, 0, 0, 1);
    mark.description = description;
    PlaceAlertMark(mark, ownKnown && distance < kGotoDistance);
}
