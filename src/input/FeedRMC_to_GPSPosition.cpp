/*
 * Turns GNSS sentences and the compass heading into the own ship's state. RMC is the main position
 * source. GGA supplies altitude, satellite count, HDOP and fix status, and GGA position and VTG
 * course count only until an RMC has been seen. GSA records the satellites used, which GSV marks
 * in the 24-slot table it rebuilds across its numbered messages. check_talker keeps separate
 * position and satellite talker choices.
 */
#include "input/FeedRMC_to_GPSPosition.h"
#include "input/DataConnection.h"
#include "input/OverlayGPSPosition.h"

#include "core/Units.h"
#include "core/platform_utils.h"

#include <cstring>

// Indexed by GGA quality; OnUpdate(GGA) checks the 0..8 range before reading it.
const int32_t qual_to_status[9] = {0, 1, 2, 6, 5, 5, 4, 7, 3};
const char CFeedRMC_to_GPSPosition::kFromRMC = 0;
// Both tokens hold 0, so the own ship tells them apart by address, not value.
const char CFeedRMC_to_GPSPosition::kFromGGA = 0;
CFeedRMC_to_GPSPosition CFeedRMC_to_GPSPosition::the_feed;

namespace {

COverlayGPSPosition &own() { return COverlayGPSPosition::theLatestPosition; }

bool simulated(const CNMEASentence &s) { return s.source_connection && s.source_connection->simulated; }

} // namespace

// With a fix held: state 'P' given 'N' switches to 'N'; state 'N' given 'P' is refused; state 'P'
// given another letter is refused; state 0 takes any letter. Without a fix every letter is taken.
bool CFeedRMC_to_GPSPosition::check_talker(char letter, char &state)
{
    if (letter == state)
        return true;
    if (letter == 'N') {
        state = 'N';
        return true;
    }
    if (own().fix_status == 0) {
        state = letter;
        return true;
    }
    if (letter == 'P' && state != 'N') {
        state = 'P';
        return true;
    }
    if (state == 'N' || state == 'P')
        return false;
    state = letter;
    return true;
}

void CFeedRMC_to_GPSPosition::reset()
{
    position_talker = 0;
    satellite_talker = 0;
    rmc_seen = false;
}

void CFeedRMC_to_GPSPosition::OnUpdate(CNMEA_GPS::RMC &s)
{
    if (!check_talker(s.talker, position_talker))
        return;
    COverlayGPSPosition &o = own();
    o.fix_time = s.fix_time;
    // A position of exactly 0,0 counts as none, though fix_time is still taken.
    if (!s.has_position || (s.latitude == 0 && s.longitude == 0)) {
        qCDebug(lcNmea) << "RMC without a position";
        return;
    }
    o.position_source = &kFromRMC;
    o.accuracy = 0; // unknown: a receiver states no accuracy
    o.set_latlon(s.latitude, s.longitude);
    o.set_course(s.course, s.speed);
    if (s.valid) {
        if (o.fix_status == 0)
            o.fix_status = 1;
        if (simulated(s))
            o.fix_status = 3;
    } else {
        // The fix is lost: whichever talker brings it back is taken, even when
        // another quantity (GGA) restores the fix status before the next RMC.
        o.fix_status = 0;
        position_talker = 0;
        satellite_talker = 0;
    }
    o.DispatchPositionUpdate();
    rmc_seen = true;
}

void CFeedRMC_to_GPSPosition::OnUpdate(CNMEA_GPS::GGA &s)
{
    const double t = Listener<CNMEA_GPS::GGA>::pDatasource->Timestamp();
    COverlayGPSPosition &o = own();
    if (s.has_altitude)
        o.Set(s.altitude, GetBarometricPressure(), t);
    if (s.satellites >= 0)
        o.in_use = s.satellites;
    if (s.hdop > 0)
        o.hdop = s.hdop;
    if (s.quality >= 0 && s.quality <= 8)
        o.fix_status = qual_to_status[s.quality];
    if (simulated(s))
        o.fix_status = 3;
    // GGA gives the position only until the first RMC, stamped with the data source's receive
    // time.
    if (!rmc_seen && s.has_position && !(s.latitude == 0 && s.longitude == 0)) {
        o.accuracy = 0;
        o.set_latlon(s.latitude, s.longitude);
        o.position_source = &kFromGGA;
        o.fix_time = t;
        o.DispatchPositionUpdate();
    }
}

void CFeedRMC_to_GPSPosition::OnUpdate(CNMEA_GPS::VTG &s)
{
    if (!rmc_seen && s.has_speed)
        own().set_course(s.course, s.speed);
}

void CFeedRMC_to_GPSPosition::OnUpdate(CNMEA_GPS::GSA &s)
{
    // in_use becomes the count of non-zero PRNs among the 12 slots, replacing the GGA count until
    // the next GGA.
    std::memcpy(satellites_used, s.satellites, sizeof satellites_used);
    int n = 0;
    for (uint8_t prn : satellites_used)
        n += prn != 0;
    own().in_use = n;
}

void CFeedRMC_to_GPSPosition::OnUpdate(CNMEA_GPS::GSV &s)
{
    if (!check_talker(s.talker, satellite_talker))
        return;
    COverlayGPSPosition &o = own();
    o.in_view = s.count > 0 ? s.in_view : o.in_view;
    // Message 1 clears every slot. Message n fills slots (n-1)*4 to (n-1)*4+3, so message 3 fills
    // slots 8 to 11, and slots past 23 are dropped.
    if (s.number == 1)
        for (auto &sat : o.satellites)
            sat = {};
    for (int k = 0; k < 4; ++k) {
        const int i = (s.number - 1) * 4 + k;
        if (i < 0 || i > 23 || s.sats[k].prn == 0)
            continue;
        auto &e = o.satellites[i];
        e.prn = s.sats[k].prn;
        e.signal = s.sats[k].snr;
        // Marked used when the PRN is in the latest GSA list, so the flags reflect whichever GSA
        // came before this GSV.
        e.used = std::memchr(satellites_used, s.sats[k].prn, sizeof satellites_used) != nullptr;
        e.elevation = s.sats[k].elevation;
        e.azimuth = s.sats[k].azimuth;
    }
    // The table is published once, after the last message of the cycle.
    if (s.number == s.count)
        Listener<CDataGPSSatelliteSignals>::Publish(o);
}

void CFeedRMC_to_GPSPosition::OnUpdate(CNMEA_Instruments::HDG &s)
{
    if (!s.heading_present) {
        qCDebug(lcNmea) << "HDG without a heading";
        return;
    }
    const double t = Listener<CNMEA_Instruments::HDG>::pDatasource->Timestamp();
    // A magnetic heading of 100 with a variation of -3 gives 97; with no default units the
    // variation is 0.
    const float variation = CUnits::Default ? CUnits::Default->magnetic_variation : 0;
    own().set_heading(s.magnetic_heading + variation, t);
}
