#pragma once
// The position feed: GNSS sentences and the compass heading into the own
// ship, with the choice of which GNSS talker to trust. One instance,
// subscribed before anything else by a static initialiser. Its talker choice
// and "RMC seen" start afresh when the connection changes or the fix times
// out; the talker choice also when an invalid RMC ends the fix.
// GUI thread only (inside the data-bus dispatch of each sentence).
#include "input/NMEA_GPS.h"
#include "input/NMEA_Instruments.h"

#include <cstdint>

class CFeedRMC_to_GPSPosition : public Listener<CNMEA_GPS::RMC>,
                                public Listener<CNMEA_GPS::GGA>,
                                public Listener<CNMEA_GPS::VTG>,
                                public Listener<CNMEA_GPS::GSV>,
                                public Listener<CNMEA_GPS::GSA>,
                                public Listener<CNMEA_Instruments::HDG>
{
public:
    void OnUpdate(CNMEA_GPS::RMC &s) override;
    void OnUpdate(CNMEA_GPS::GGA &s) override;
    void OnUpdate(CNMEA_GPS::VTG &s) override;
    void OnUpdate(CNMEA_GPS::GSV &s) override;
    void OnUpdate(CNMEA_GPS::GSA &s) override;
    void OnUpdate(CNMEA_Instruments::HDG &s) override;

    static bool check_talker(char letter, char &state);
    // Forgets the talker choices and "RMC seen".
    void reset();

    char position_talker = 0;
    char satellite_talker = 0;
    bool rmc_seen = false;
    uint8_t satellites_used[12] = {};

    // The position-source tokens written into the own ship.
    static const char kFromRMC;
    static const char kFromGGA;

    static CFeedRMC_to_GPSPosition the_feed;
};

// Fix status values of the own ship, by GGA fix quality 0..8.
extern const int32_t qual_to_status[9];
