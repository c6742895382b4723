/*
 * Formats boat instrument readings and binds each instrument item to the record it listens to.
 * Most of the free text functions turn a non-finite reading into "---" and otherwise build the
 * shown value. Each item's OnUpdate passes one record field through them to SetValue, and some
 * items ignore sentences that do not apply, so the last value stays. installKinds registers every
 * item's settings factory, including the mast rotation item, which lives outside the namespace.
 */
#include "instruments/DisplayInstruments.h"
#include "instruments/ItemTexts.h"

#include "core/Units.h"
#include "core/formatMessage.h"

#include <cmath>
#include <cstdio>

namespace NDisplayInstruments {

std::string speedText(float knots) { return itemtexts::speedValue(knots); }

// The side mark goes before the number above 180 and after it otherwise, with a blank on the other
// side, so angles from 0 to 360 always give five characters. For 270, 360-270+0.499 truncates to
// 90 and gives ">090 ". For 45.3, 45.799 truncates to 45 and gives " 045<". Exactly 180 counts as
// starboard.
std::string apparentAngleText(float a)
{
    if (!std::isfinite(a))
        return "---";
    char text[32];
    if (a > 180)
        std::snprintf(text, sizeof text, "%c%03d%c", '>', int(360 - a + 0.499f), ' ');
    else
        std::snprintf(text, sizeof text, "%c%03d%c", ' ', int(a + 0.499f), '<');
    return text;
}

std::string trueDirectionText(float direction)
{
    if (!std::isfinite(direction))
        return "---";
    char text[32];
    // Adding 0.499 before truncation rounds with halves going down: 45.6 shows "046", but 44.5
    // becomes 44.999 and shows "044".
    std::snprintf(text, sizeof text, "%03d", int(direction + 0.499));
    return text;
}

std::string rudderText(float r, bool average)
{
    if (!std::isfinite(r))
        return "---";
    const char *mark = average ? "<<" : "<";
    const char *after = average ? ">>" : ">";
    // Negative is port: -5.2 puts the mark before "5.2" and its degree sign, while 3 gives "3.0"
    // and its degree sign followed by the mark. 0 lands on the starboard side.
    if (r < 0)
        return mark + stringprintf("%.1f\xC2\xB0", -r);
    return stringprintf("%.1f\xC2\xB0", r) + after;
}

std::string rpmText(float engine1, float engine2)
{
    // Both engines must be finite; the second number is added only when it is above 0, so 1800 and
    // 0 shows "1800".
    if (!std::isfinite(engine1) || !std::isfinite(engine2))
        return "---";
    std::string text = stringprintf("%.0f", engine1);
    if (engine2 > 0)
        text += stringprintf(" %.0f", engine2);
    return text;
}

std::string mastText(float m)
{
    if (!std::isfinite(m))
        return "---";
    // The mirror of the rudder: -5 puts ">" before the 5, while 0 and above put "<" after the
    // number.
    if (m < 0)
        return ">" + stringprintf("%.0f\xC2\xB0", -m);
    return stringprintf("%.0f\xC2\xB0", m) + "<";
}

BoatSpeed::BoatSpeed(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Boat Speed", itemtexts::speedUnitName())
{
}

// A sentence with only a heading says nothing about the speed: the value
// shown stays.
void BoatSpeed::OnUpdate(CNMEA_Instruments::VHW &r)
{
    if (r.speed_present)
        SetValue(speedText(r.speed));
}

ApparentWindAngle::ApparentWindAngle(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Wind app (\xC2\xB0)", "")
{
}

void ApparentWindAngle::OnUpdate(CNMEA_Instruments::MWV &r)
{
    // Only sentences with reference 0 update the item; any other reference leaves the shown angle
    // as it was.
    if (r.reference == 0)
        SetValue(apparentAngleText(r.wind_angle));
}

ApparentWindSpeed::ApparentWindSpeed(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "App Wind", itemtexts::speedUnitName())
{
}

void ApparentWindSpeed::OnUpdate(CNMEA_Instruments::MWV &r)
{
    // The same reference filter keeps this speed in step with the apparent angle item.
    if (r.reference == 0)
        SetValue(speedText(r.wind_speed));
}

TrueWindDirection::TrueWindDirection(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Wind Direction (\xC2\xB0T)", "")
{
}

void TrueWindDirection::OnUpdate(CDataTrueWind &r) { SetValue(trueDirectionText(r.damping.direction)); }

TrueWindSpeed::TrueWindSpeed(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "True Wind", itemtexts::speedUnitName())
{
}

void TrueWindSpeed::OnUpdate(CDataTrueWind &r) { SetValue(speedText(r.damping.speed)); }

TrueWindGust::TrueWindGust(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "True Wind Gust", itemtexts::speedUnitName())
{
}

// The record only triggers the refresh: the gust is the maximum of the shared true wind's speed
// range, not a field of the record passed in.
void TrueWindGust::OnUpdate(CDataTrueWind &) { SetValue(speedText(CDataTrueWind::theTrueWind.speed_range.GetMax())); }

TrueWindRange::TrueWindRange(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Avg True Wind", itemtexts::speedUnitName())
{
}

void TrueWindRange::OnUpdate(CDataTrueWind &)
{
    float low = 0, high = 0;
    // A range shows only when the averaged wind yields both ends and they differ. 8 and 14 shows
    // both speeds joined by "-", while a steady 12 and 12, or no data, clears the value.
    if (CDataTrueWind::theAverageTrueWind.speed_range.GetMinMax(low, high) && high > low)
        SetValue(speedText(low) + "-" + speedText(high));
    else
        SetValue("");
}

WaterDepth::WaterDepth(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Depth", itemtexts::depthUnitName())
{
}

void WaterDepth::OnUpdate(CNMEA_Instruments::DPT &r)
{
    // DPT adds the waterline offset to its depth, while DBT shows its depth as it came. A sentence
    // without a valid depth shows two dashes, not the three used for a non-finite value.
    SetValue(r.depth_valid ? itemtexts::depthValue(r.depth + r.waterline_offset) : "--");
}

void WaterDepth::OnUpdate(CNMEA_Instruments::DBT &r) { SetValue(r.depth_valid ? itemtexts::depthValue(r.depth) : "--"); }

WaterTemperature::WaterTemperature(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Water Temp", CUnits::Default->GetTemperatureUnit())
{
}

void WaterTemperature::OnUpdate(CNMEA_Instruments::MTW &r)
{
    // The temperature is formatted in the default units through the lambda, and non-finite
    // readings are left to finiteOr.
    SetValue(finiteOr(r.temperature, [](double v) {
        std::string text;
        CUnits::Default->FormatTemperatureValue(float(v), text);
        return text;
    }));
}

RudderAngle::RudderAngle(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Rudder", "")
{
}

void RudderAngle::OnUpdate(CNMEA_Instruments::RSA &r) { SetValue(rudderText(r.rudder_angle, false)); }

AverageRudderAngle::AverageRudderAngle(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Avg Rudder", "")
{
}

// Uses the same formatting as the plain rudder, fed the smoothed angle and using doubled marks.
void AverageRudderAngle::OnUpdate(CNMEA_Instruments::RSA &r) { SetValue(rudderText(r.smoothed_rudder_angle, true)); }

EngineRPM::EngineRPM(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CRecordText(s, w, false, "RPM", "") {}

void EngineRPM::OnUpdate(CNMEA_Instruments::RPM &r) { SetValue(rpmText(r.engine1, r.engine2)); }

void installKinds()
{
    using K = CDisplayView::CItemSettingsType;
    K::installFactory(33, settingsFactory<BoatSpeed::CSettings>);
    K::installFactory(34, settingsFactory<ApparentWindAngle::CSettings>);
    K::installFactory(35, settingsFactory<ApparentWindSpeed::CSettings>);
    K::installFactory(86, settingsFactory<TrueWindDirection::CSettings>);
    K::installFactory(87, settingsFactory<TrueWindSpeed::CSettings>);
    K::installFactory(112, settingsFactory<TrueWindRange::CSettings>);
    K::installFactory(113, settingsFactory<TrueWindGust::CSettings>);
    K::installFactory(36, settingsFactory<WaterDepth::CSettings>);
    K::installFactory(78, settingsFactory<WaterTemperature::CSettings>);
    K::installFactory(80, settingsFactory<RudderAngle::CSettings>);
    K::installFactory(81, settingsFactory<AverageRudderAngle::CSettings>);
    K::installFactory(82, settingsFactory<EngineRPM::CSettings>);
    K::installFactory(94, settingsFactory<CDisplayMastRotation::CSettings>);
}

} // namespace NDisplayInstruments

CDisplayMastRotation::CDisplayMastRotation(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Mast", "")
{
}

// Defined at file scope to match its declaration outside the namespace; it reuses the namespace's
// mast formatting.
void CDisplayMastRotation::OnUpdate(CMastRotation &r) { SetValue(NDisplayInstruments::mastText(r.angle)); }
