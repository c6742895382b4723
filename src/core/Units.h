#pragma once
// The user's units and every value-to-text conversion the program shows:
// distances, speeds, depths and heights, temperatures, bearings (true or
// magnetic), durations, times of day and the map's scale bar. Inside the
// program distances are metres, speeds knots, depths metres, temperatures
// degrees Celsius, bearings degrees true and times seconds since 1970.
// One instance, CDefaultUnits::u, reached through CUnits::Default; its
// choices are the "CDefaultUnits" settings and every change is published on
// the data bus (Listener<CUnits>). GUI thread only.
#include "core/GlobalSettingsType.h"

#include <cstdint>
#include <string>

class CUnits
{
public:
    enum e_dist_units : int32_t { statute = 0, nautical = 1, metric = 2 };

    // Position text formats (units_position.h).
    class PositionFormatType;
    class PosFmtLatLon;
    class PosFmtDegMin;
    class PosFmtDegMinSec;
    class PosFmtDeg;
    // The "Units" entry of the global Settings menu.
    class CUnitSettingsType;

    CUnits();
    virtual ~CUnits() = default;

    // Distances: the family's large unit, or its small unit for 0.1 or less.
    void FormatDistance(float metres, std::string &value, std::string &unit) const;
    void FormatDistance(float metres, std::string &text) const;
    void FormatDistanceValue(float metres, std::string &value) const;
    // The scale bar: its label and its length in pixels (0 when none).
    int format_scale(double nm_per_pixel, std::string &label, int max_pixels) const;

    void FormatSpeedValue(float knots, std::string &text) const;
    void FormatSpeed(float knots, std::string &text) const;

    void FormatDepthValue(float metres, std::string &text) const;
    void FormatDepth(float metres, std::string &text) const;

    const char *GetTemperatureUnit() const;
    void FormatTemperatureValue(float celsius, std::string &text) const;

    void GetBearingUnit(std::string &text) const;
    void FormatBearingValue(float degrees_true, std::string &text) const;
    void FormatBearing(float degrees_true, std::string &text) const;

    static std::string FormatElapsedTime(double seconds);
    static std::string FormatElapsedTimeHoursMins(double seconds);
    // Local time of day, "1:30pm" and "13:30:00".
    static std::string FormatTimeOfDay(double time);
    static std::string Get24hTime(double time);
    // The date part of a local time in Qt's default text date format
    // (defined with the platform functions).
    static std::string FormatDate(double time);

    void set_unit_family(e_dist_units family);
    e_dist_units get_unit_family() const { return e_dist_units(units); }
    // The small distance unit that goes with the family.
    void derive_small_units();

    // Recomputes the magnetic variation when the position moved a degree.
    void SetBearingLocation(double lat, double lon, double time);
    // Recomputes it at the last position and time, if there ever was one.
    void ChangedBearingUnits();

    // Marks the settings modified, saves them and publishes this object.
    void SettingsChanged();

    PositionFormatType *position_format;
    int32_t units = statute;
    int32_t small_units = 0;
    int32_t speed = 0;
    int32_t depth = 0;
    int32_t bearings = 0; // 0 true, 1 magnetic
    int32_t temperature = 1; // 0 Celsius, otherwise Fahrenheit
    float magnetic_variation = 0; // degrees, east positive
    double bearing_lat = 999;
    double bearing_lon = 999;
    double bearing_time = 999;

    static const char *const tab_dist_units[6];
    static const float tab_dist_factors[6];
    static const char *const tab_speed_units[4];
    static const float tab_speed_factors[4];
    static const char *const tab_depth_units[3];
    static const float tab_depth_factors[3];

    static CUnits *Default;

protected:
    // Marks the persistent settings modified (the default units only).
    virtual void MarkModified() {}
};

// Entries "Units:Statute" ... "Units:Bearings:Magnetic" under the prefix the
// Settings menu gives; each choice is saved at once and published.
class CUnits::CUnitSettingsType : public CGlobalSettingsType
{
public:
    CUnitSettingsType() : CGlobalSettingsType("Units", 60) {}
    bool addMenu(CMenuTree *menu, const std::string &prefix, OV_HWND anchor) override;

    static CUnitSettingsType entry;
};

// The user's units: the settings section "CDefaultUnits".
class CDefaultUnits : public CUnits
{
public:
    static CDefaultUnits u;

    class Persistant;
    static Persistant persistor;

protected:
    void MarkModified() override;
};
