#pragma once
// Boat instrument items: boat speed, apparent wind angle and speed, true
// wind direction, speed, gust and range, depth, water temperature, rudder
// angle and its average, engine revolutions and mast rotation. Each is a
// text item following one instrument record; it keeps its last value until
// the record is published again. A value that is not finite shows "---".
// GUI thread only.
#include "core/DataSource.h"
#include "input/NMEA_Instruments.h"
#include "input/TrueWind.h"
#include "instruments/DisplayViewGPS.h"

#include <string>

namespace NDisplayInstruments {

void installKinds();

// Value texts.
// Apparent wind: ">090 " from port, " 045<" from starboard.
std::string apparentAngleText(float angle);
std::string trueDirectionText(float direction);
// Rudder: "<5.2°" to port, "3.0°>" to starboard; doubled marks for the
// average.
std::string rudderText(float angle, bool average);
std::string rpmText(float engine1, float engine2);
// Mast: ">5°" rotated to port, "5°<" to starboard.
std::string mastText(float angle);
std::string speedText(float knots);

using NDisplayGPS::CRecordText;

#define OV_INSTRUMENT(Name, Record)                                                                                   \
    class Name : public CRecordText<Record>                                                                           \
    {                                                                                                                 \
    public:                                                                                                           \
        using CSettings = CKindSettings<Name>;                                                                        \
        Name(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);                               \
        void OnUpdate(Record &record) override;                                                                       \
    }

OV_INSTRUMENT(BoatSpeed, CNMEA_Instruments::VHW);
OV_INSTRUMENT(ApparentWindAngle, CNMEA_Instruments::MWV);
OV_INSTRUMENT(ApparentWindSpeed, CNMEA_Instruments::MWV);
OV_INSTRUMENT(TrueWindDirection, CDataTrueWind);
OV_INSTRUMENT(TrueWindSpeed, CDataTrueWind);
OV_INSTRUMENT(TrueWindRange, CDataTrueWind);
OV_INSTRUMENT(TrueWindGust, CDataTrueWind);
OV_INSTRUMENT(WaterTemperature, CNMEA_Instruments::MTW);
OV_INSTRUMENT(RudderAngle, CNMEA_Instruments::RSA);
OV_INSTRUMENT(AverageRudderAngle, CNMEA_Instruments::RSA);
OV_INSTRUMENT(EngineRPM, CNMEA_Instruments::RPM);
#undef OV_INSTRUMENT

// Depth from DPT (depth plus waterline offset) or DBT (metres), whichever
// came last; "--" when the sentence had no depth.
class WaterDepth : public Listener<CNMEA_Instruments::DPT>, public CRecordText<CNMEA_Instruments::DBT>
{
public:
    using CSettings = CKindSettings<WaterDepth>;
    WaterDepth(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CNMEA_Instruments::DPT &record) override;
    void OnUpdate(CNMEA_Instruments::DBT &record) override;
};

} // namespace NDisplayInstruments

class CDisplayMastRotation : public NDisplayGPS::CRecordText<CMastRotation>
{
public:
    using CSettings = CKindSettings<CDisplayMastRotation>;
    CDisplayMastRotation(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CMastRotation &record) override;
};
