// Received NMEA bytes on hostile input: the NMEA reader cuts them, every
// line goes through checksum, filter, dispatch and the position feed into
// the own ship while instrument listeners read every kind. Properties that
// hold for any input: nothing crashes, and the own ship never sits off the
// earth (a latitude within ±90 or 999 for none, a longitude within ±180).
#include "input/FeedRMC_to_GPSPosition.h"
#include "input/NMEAReader.h"
#include "input/NMEA_Instruments.h"
#include "input/OverlayGPSPosition.h"

#include <cmath>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Reads every field of the instrument kinds, as the instrument items do.
struct Instruments : Listener<CNMEA_Instruments::MWV>,
                     Listener<CNMEA_Instruments::MWD>,
                     Listener<CNMEA_Instruments::VHW>,
                     Listener<CNMEA_Instruments::DPT>,
                     Listener<CNMEA_Instruments::DBT>,
                     Listener<CNMEA_Instruments::MTW>,
                     Listener<CNMEA_Instruments::RSA>,
                     Listener<CNMEA_Instruments::RPM>,
                     Listener<CNMEA_Instruments::XDR>
{
    double sum = 0;
    void OnUpdate(CNMEA_Instruments::MWV &s) override { sum += s.wind_angle + s.wind_speed; }
    void OnUpdate(CNMEA_Instruments::MWD &s) override { sum += s.wind_direction + s.wind_speed; }
    void OnUpdate(CNMEA_Instruments::VHW &s) override { sum += s.magnetic_heading + s.speed; }
    void OnUpdate(CNMEA_Instruments::DPT &s) override { sum += s.depth + s.keel_offset; }
    void OnUpdate(CNMEA_Instruments::DBT &s) override { sum += s.depth; }
    void OnUpdate(CNMEA_Instruments::MTW &s) override { sum += s.temperature; }
    void OnUpdate(CNMEA_Instruments::RSA &s) override { sum += s.smoothed_rudder_angle; }
    void OnUpdate(CNMEA_Instruments::RPM &s) override { sum += s.engine1 + s.engine2; }
    void OnUpdate(CNMEA_Instruments::XDR &s) override { sum += s.value1 + s.name1[0] + s.name2[0]; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Instruments instruments;
    CNMEAReader reader;
    reader.feed(nullptr, reinterpret_cast<const char *>(data), size);
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    check(own.latitude == 999 || (own.latitude >= -90 && own.latitude <= 90));
    check(own.longitude == 999 || (own.longitude >= -180 && own.longitude <= 180));
    return 0;
}
