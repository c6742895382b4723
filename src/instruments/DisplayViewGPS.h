#pragma once
// GPS and sensor items: course and speed over ground, position, accuracy,
// altitude, the fix time (12-hour and 24-hour), compass heading, averaged
// course and speed, satellites and barometric pressure, each a text item
// following the own ship's records; and three items that act: the odometer
// (a trip distance kept in "<name>.odo" that the user resets, pauses,
// resumes and names), the drop-mark button (a new mark at the own ship from
// the template it keeps in the layout) and the overlays button.
// GUI thread only.
#include "core/DataRecords.h"
#include "core/DataSource.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/ItemKind.h"
#include "overlays/OverlayMark.h"

#include <string>

namespace NDisplayGPS {

void installKinds();

// A text item on one record: `Format` writes the value, and the title and
// units where the kind changes them.
template <class Record>
class CRecordText : public Listener<Record>, public CDisplayView::CItemText
{
public:
    CRecordText(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow, bool interactive,
                const std::string &title, const std::string &units)
        : CItemText(settings, pageWindow, interactive)
    {
        SetTitleUnits(title, units);
    }
};

#define OV_GPS_TEXT(Name, Record)                                                                                     \
    class Name : public CRecordText<Record>                                                                           \
    {                                                                                                                 \
    public:                                                                                                           \
        using CSettings = CKindSettings<Name>;                                                                        \
        Name(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);                               \
        void OnUpdate(Record &record) override;                                                                       \
    }

OV_GPS_TEXT(COG, CDataGPSPosition);
OV_GPS_TEXT(SOG, CDataGPSPosition);
OV_GPS_TEXT(Position, CDataGPSPosition);
OV_GPS_TEXT(Status, CDataGPSPosition);
OV_GPS_TEXT(Time, CDataGPSPosition);
OV_GPS_TEXT(TimeSeconds, CDataGPSPosition);
OV_GPS_TEXT(CompassHeading, CDataSpeedDirection);
OV_GPS_TEXT(AvgCourse, CDataGPSPosition);
OV_GPS_TEXT(AvgSpeed, CDataGPSPosition);
OV_GPS_TEXT(NumSatellites, CDataGPSSatelliteSignals);
#undef OV_GPS_TEXT

class Altitude : public CRecordText<CDataGPSPosition>
{
public:
    using CSettings = CKindSettings<Altitude>;
    Altitude(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataGPSPosition &record) override;
    // "Altitude Options": the altitude settings dialog at the menu's anchor.
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;

private:
    int m_mode = -1;
};

// Value texts, for the items and their tests.
std::string positionText(double lat, double lon);
// A position text broken at its first blank from 3/8 of its length on when
// the item is narrow (3.5 x height > width).
std::string breakPositionText(const std::string &text, double width, double height);
// The 12-hour time split into value and suffix ("3:07", "pm"); an empty
// suffix when the text has none. A time of 0 (no fix yet) is "---".
std::pair<std::string, std::string> timeOfDayTexts(double fixTime);
std::string satellitesText(const CDataGPSSatelliteSignals &table);

// The odometer: the own ship's odometer reading minus a base; paused, the
// base holds the frozen trip distance itself.
class OdometerDisplay : public Listener<CDataGPSPosition>, public CDisplayView::CItemText
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
        std::string name = "Odometer";

    protected:
        bool SerializeKind(CSerializable::IOStream &stream) override;
    };

    OdometerDisplay(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataGPSPosition &) override { OnUpdate(); }
    void OnUpdate();
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
    void addEditMenus(CActionSheetMenu &menu, OV_HWND anchor) override;

    void reset();
    void pause();
    void resume();
    // A name from the naming dialog: stripped; an empty one changes nothing.
    void rename(const std::string &text);
    double shownDistance() const;

    // "<app data>/<safe lower-case name>.odo": 8 bytes of base distance
    // (little-endian double, metres) and the paused flag.
    std::string path() const;
    bool saveBase();
    // False when there was no usable file: the odometer then starts at 0
    // and a new file is written. A file not of 9 bytes or holding a
    // distance that is not finite is set aside as ".bad".
    bool loadBase();

    double base_distance = 0;
    bool paused = false;

private:
    CSettings &m_settings;
};

// The drop-mark button: a new mark at the own ship, made from its template.
class DropMarkButton : public CDisplayView::CItemButton
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        explicit CSettings(const CDisplayView::CItemSettingsType &type);
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
        COverlayMark mark_template;

    protected:
        bool SerializeKind(CSerializable::IOStream &stream) override;
    };

    DropMarkButton(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void addEditMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
    void OnClick() override;
    void UpdateIcon();
    // The label of a template name: up to its first '#' unless that is the
    // first character, stripped.
    static std::string labelFor(const std::string &name);

    COverlayMark *mark_template;
};

} // namespace NDisplayGPS

namespace NDisplayBarometer {

class Pressure : public NDisplayGPS::CRecordText<CDataGPSPosition>
{
public:
    using CSettings = CKindSettings<Pressure>;
    Pressure(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataGPSPosition &record) override;
    // "-" for no reading (0), else millibars from kilopascals.
    static std::string text(double kilopascals);
};

} // namespace NDisplayBarometer

// The overlays button: opens the overlay list at the button.
class OverlaysButton : public CDisplayView::CItemButton
{
public:
    using CSettings = CKindSettings<OverlaysButton>;
    OverlaysButton(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnClick() override;
};
