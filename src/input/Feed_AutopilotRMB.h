#pragma once
// The autopilot output: every goto update becomes an NMEA RMB sentence sent
// through the current connection's NMEA output. One instance, subscribed by
// a static initialiser.
// GUI thread only (inside the goto dispatch).
#include "input/DataGotoMark.h"
#include "input/NMEASentence.h"

#include <string>

class CFeed_AutopilotRMB : public Listener<CDataGotoMark>
{
public:
    void OnUpdate(CDataGotoMark &g) override;

    // The waypoint id of a mark name: its ASCII letters and digits,
    // upper-cased, at most 6.
    static std::string waypointId(const std::string &name);
    // Fills `raw` with the sentence for `g` (without checksum); false when
    // there is nothing to say.
    bool Compose(const CDataGotoMark &g, CNMEA_Raw &raw);

    const COverlayMark *last_target = nullptr; // identity only, never read
    std::string waypoint_id;

    static CFeed_AutopilotRMB the_Feed_AutopilotRMB;
};
