/*
 * Formats the own ship's GPS and sensor values and binds each text item to the record it follows.
 * Free functions build the texts for position, time of day and satellites. Each item's OnUpdate
 * passes its record through one of them into SetValue, and some items also change title and units.
 * Several constructors call OnUpdate with the latest position at once, so the item has a value
 * before the next fix; installKinds also registers the odometer, the two buttons and the barometer
 * item.
 */
#include "instruments/DisplayViewGPS.h"
#include "instruments/ItemTexts.h"

#include "core/ActionSheetMenu.h"
#include "core/Units.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/units_position.h"
#include "ui/OVDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace NDisplayGPS {

namespace {

// The latest own position, kept by COverlayGPSPosition and read by several items here.
CDataGPSPosition &own() { return COverlayGPSPosition::theLatestPosition; }

} // namespace

std::string positionText(double lat, double lon)
{
    // A latitude above 90 or not finite gives "Not Available", as does a missing position format
    // or one whose format call fails.
    if (lat > 90 || !std::isfinite(lat))
        return "Not Available";
    std::string text;
    if (!CUnits::Default->position_format || !CUnits::Default->position_format->format(lat, lon, text))
        return "Not Available";
    return text;
}

std::string breakPositionText(const std::string &text, double width, double height)
{
    if (text.size() <= 9)
        return text;
    // The blank search starts at 3/8 of the length, so a 24-character text breaks at its first
    // blank from index 9 on. Texts of nine characters or fewer, or with no such blank, stay whole.
    const size_t blank = text.find(' ', text.size() * 3 / 8);
    // Breaks only on a narrow item: width 200 and height 60 gives 210 > 200, so the text breaks.
    // The negated test also keeps the text whole when a size is NaN.
    if (blank == std::string::npos || !(3.5 * height > width))
        return text;
    std::string broken = text;
    broken[blank] = '\n';
    return broken;
}

std::pair<std::string, std::string> timeOfDayTexts(double fixTime)
{
    // The negated test catches 0, negatives and NaN; infinity is caught by isfinite.
    if (!(fixTime > 0) || !std::isfinite(fixTime))
        return {"---", ""};
    std::string text = CUnits::FormatTimeOfDay(fixTime);
    // Only a text longer than three characters and ending in m or M is split: "3:07 pm" becomes
    // "3:07" and "pm", with the blank dropped. A 24-hour text passes unchanged.
    if (text.size() <= 3 || (text.back() != 'm' && text.back() != 'M'))
        return {text, ""};
    std::string suffix = text.substr(text.size() - 2);
    text.resize(text.size() - 2);
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return {text, suffix};
}

std::string satellitesText(const CDataGPSSatelliteSignals &table)
{
    std::vector<int> values;
    for (const auto &s : table.satellites)
        if (s.prn != 0)
            values.push_back(s.signal);
    std::sort(values.begin(), values.end(), std::greater<int>());
    const size_t n = std::min<size_t>(values.size(), 5);
    long sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += values[i];
    // Averages the five strongest signals of the slots with a nonzero prn, using integer division.
    // For example, 40, 38, 35, 30, 28 and 20 keep the first five, sum to 171 and give 34. No
    // satellites gives 0.
    const long average = n ? sum / long(n) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%ld", table.in_use, table.in_view, average);
    return text;
}

// ---- The value items -------------------------------------------------------------

COG::COG(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CRecordText(s, w, false, "Course", itemtexts::bearingUnitName()) {}

void COG::OnUpdate(CDataGPSPosition &r) { SetValue(itemtexts::bearingValue(r.get_heading())); }

SOG::SOG(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CRecordText(s, w, false, "Speed", "")
{
    OnUpdate(own());
}

void SOG::OnUpdate(CDataGPSPosition &r)
{
    const bool fix = r.fix_status != 0;
    // The title becomes "Avg Speed" only with a fix and a compass or averaged direction source.
    // Without a fix, or with no direction source, the value is empty.
    const bool averaged = r.direction_source == CDataSpeedDirection::SOURCE_COMPASS ||
                          r.direction_source == CDataSpeedDirection::SOURCE_AVERAGED;
    SetTitleUnits(fix && averaged ? "Avg Speed" : "Speed", itemtexts::speedUnitName());
    SetValue(fix && r.direction_source != CDataSpeedDirection::SOURCE_NONE ? itemtexts::speedValue(r.get_speed()) : "");
}

Position::Position(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Position", "")
{
    OnUpdate(own());
}

void Position::OnUpdate(CDataGPSPosition &r)
{
    std::string text = positionText(r.latitude, r.longitude);
    // The line break depends on the item's current size, so without a window the text stays on one
    // line.
    if (window) {
        int width = 0, height = 0;
        window->GetSize(width, height);
        text = breakPositionText(text, width, height);
    }
    SetValue(text);
}

Status::Status(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CRecordText(s, w, false, "GPS Accuracy", "")
{
    OnUpdate(own());
}

void Status::OnUpdate(CDataGPSPosition &r)
{
    SetTitleUnits(r.fix_status != 0 ? "GPS Accuracy" : "Est Pos Accuracy", "");
    std::string text;
    // An accuracy of 0 shows an empty value, and the title tells a real fix from an estimate.
    if (r.accuracy != 0)
        text = finiteOr(r.accuracy, [](double v) {
            std::string t;
            CUnits::Default->FormatDistance(float(v), t);
            return t;
        });
    SetValue(text);
}

Altitude::Altitude(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, true, "Altitude", itemtexts::depthUnitName())
{
}

void Altitude::OnUpdate(CDataGPSPosition &r)
{
    std::string text;
    const float altitude = float(r.altitude);
    if (!std::isfinite(altitude))
        text = "---";
    else
        CUnits::Default->FormatDepthValue(altitude, text);
    // m_mode starts at -1, so the first record always sets the title; after that the title changes
    // only with the mode. Mode 0 drops the units, modes 1 to 4 use depth units, and any other mode
    // keeps the title shown.
    if (r.mode != m_mode) {
        m_mode = r.mode;
        static const char *const titles[] = {"Alt (disabled)", "Alt (baro)", "Alt (GPS)", "Alt (blend)", "Elevation"};
        if (m_mode == 0)
            SetTitleUnits(titles[0], "");
        else if (m_mode > 0 && m_mode <= 4)
            SetTitleUnits(titles[m_mode], itemtexts::depthUnitName());
    }
    SetValue(text);
}

// The dialog is known here by its file only: its class lives with the other
// settings dialogs, beside this area rather than below it.
void Altitude::addMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    // The touch point is captured now when the menu has one, while the anchor is tested only when
    // the entry is picked.
    const QPointF at = menu.atPoint ? QPointF(menu.pointX, menu.pointY) : QPointF();
    menu.Add("Altitude Options", [anchor, at] {
        if (anchor)
            COVDialog::ShowDialogFrom<COVDialog>("qrc:/QT/dlg_altitude.qml", anchor.data(), at, [](COVDialog *) {});
    });
}

Time::Time(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CRecordText(s, w, false, "Time", "")
{
    OnUpdate(own());
}

void Time::OnUpdate(CDataGPSPosition &r)
{
    const auto [value, suffix] = timeOfDayTexts(r.fix_time);
    // An empty suffix leaves the title as it was, so a 24-hour time keeps the plain title.
    if (!suffix.empty())
        SetTitleUnits("Time: " + suffix, "");
    SetValue(value);
}

TimeSeconds::TimeSeconds(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Time", "")
{
    OnUpdate(own());
}

void TimeSeconds::OnUpdate(CDataGPSPosition &r)
{
    SetValue(r.fix_time > 0 && std::isfinite(r.fix_time) ? CUnits::Get24hTime(r.fix_time) : "---");
}

CompassHeading::CompassHeading(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Compass", itemtexts::bearingUnitName())
{
}

void CompassHeading::OnUpdate(CDataSpeedDirection &r)
{
    // A heading of 900 or more shows "---"; the averaged course below uses the same limit.
    SetValue(r.compass.heading < 900 ? itemtexts::bearingValue(r.compass.heading) : "---");
}

AvgCourse::AvgCourse(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Avg Course", itemtexts::bearingUnitName())
{
}

void AvgCourse::OnUpdate(CDataGPSPosition &r)
{
    SetValue(r.averaged_course < 900 ? itemtexts::bearingValue(r.averaged_course) : "---");
}

AvgSpeed::AvgSpeed(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Avg Speed", itemtexts::speedUnitName())
{
}

void AvgSpeed::OnUpdate(CDataGPSPosition &r) { SetValue(itemtexts::speedValue(r.averaged_speed)); }

NumSatellites::NumSatellites(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Sats Used/View/dBHz", "")
{
}

void NumSatellites::OnUpdate(CDataGPSSatelliteSignals &r) { SetValue(satellitesText(r)); }

void installKinds()
{
    using K = CDisplayView::CItemSettingsType;
    K::installFactory(41, settingsFactory<COG::CSettings>);
    K::installFactory(42, settingsFactory<SOG::CSettings>);
    K::installFactory(43, settingsFactory<Position::CSettings>);
    K::installFactory(44, settingsFactory<Status::CSettings>);
    K::installFactory(45, settingsFactory<Altitude::CSettings>);
    K::installFactory(46, settingsFactory<Time::CSettings>);
    K::installFactory(68, settingsFactory<TimeSeconds::CSettings>);
    K::installFactory(47, settingsFactory<CompassHeading::CSettings>);
    K::installFactory(48, settingsFactory<AvgCourse::CSettings>);
    K::installFactory(49, settingsFactory<AvgSpeed::CSettings>);
    K::installFactory(76, settingsFactory<NumSatellites::CSettings>);
    // The last four kinds are registered with the GPS family although they are other types,
    // including the barometer item from NDisplayBarometer.
    K::installFactory(118, settingsFactory<OdometerDisplay::CSettings>);
    K::installFactory(103, settingsFactory<DropMarkButton::CSettings>);
    K::installFactory(122, settingsFactory<OverlaysButton::CSettings>);
    K::installFactory(95, settingsFactory<NDisplayBarometer::Pressure::CSettings>);
}

} // namespace NDisplayGPS

namespace NDisplayBarometer {

Pressure::Pressure(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w)
    : CRecordText(s, w, false, "Barometer", "mBar")
{
    // Enabling comes first, so the start call finds the barometer enabled.
    EnableBarometer();
    StartBarometerIfEnabled();
}

std::string Pressure::text(double kilopascals)
{
    // A value of 0 means no reading; otherwise kilopascals times ten gives millibars, so 101.3
    // shows "1013".
    if (kilopascals == 0)
        return "-";
    return finiteOr(kilopascals, [](double v) { return stringprintf("%.0f", v * 10); });
}

// The position record only paces the refresh; the pressure itself comes from
// GetBarometricPressure.
void Pressure::OnUpdate(CDataGPSPosition &) { SetValue(text(GetBarometricPressure())); }

} // namespace NDisplayBarometer
