#pragma once
// DSC calls: the_CDSCTargetManager joins a call with its DSE expansion by
// MMSI and publishes the finished call as a CDSCTarget (at once when no
// expansion is announced, with the last DSE sentence, or 2 s after the call
// when the expansion never comes). the_CDSC_to_Mark turns each call into a
// locked mark "DSC:<MMSI>" (green, or red for distress) and a distress call
// into an alert under the negated MMSI, ended when the user acknowledges it
// (the mark stays); goto navigation starts only when the own ship's
// position is known and under 500 m away.
// GUI thread only.
#include "core/Heartbeat.h"
#include "input/NMEA_DSC.h"

#include <cstdint>
#include <map>
#include <set>

class CDSCTarget
{
public:
    uint64_t mmsi = 0;
    double latitude = -999; // -999: the call gave no position
    double longitude = -999;
    float course = 0;
    float speed = 0;
    double time = 0;
    uint8_t quadrant = 0;
    int32_t nature = -1; // nature of distress; -1 for any other call

    bool hasPosition() const { return latitude > -900; }

    static const char *const distress_tab[11];
};

class CDSCTargetManager : public Listener<CNMEA_DSC::DSC>, public Listener<CNMEA_DSC::DSE>, public CHeartbeat::Counter
{
public:
    // Seconds a call waits for its expansion.
    static constexpr double kExpansionWait = 2;

    CDSCTargetManager() : CHeartbeat::Counter(5) {}

    void OnUpdate(CNMEA_DSC::DSC &call) override;
    void OnUpdate(CNMEA_DSC::DSE &expansion) override;
    // Publishes the calls that waited longer than kExpansionWait.
    void OnHeartbeat() override;
    void publishOverdue(double now);
    void Dispatch(uint64_t mmsi);

    std::map<uint64_t, CDSCTarget> pending;
};

class CDSC_to_Mark : public Listener<CDSCTarget>
{
public:
    static constexpr double kGotoDistance = 500;

    void OnUpdate(CDSCTarget &call) override;
    // The alerts standing for distress calls, by alert id.
    std::set<int64_t> standing;

private:
    void watchAcknowledgements();
    bool m_watching = false;
};

extern CDSCTargetManager the_CDSCTargetManager;
extern CDSC_to_Mark the_CDSC_to_Mark;
