/*
 * Formats distances, speeds, depths, temperatures, bearings, elapsed times and clock times by the
 * unit choices held in a CUnits, and stores CDefaultUnits::u through a PersistantData that
 * declares its fields. Each unit field indexes parallel tables of names and factors, and the index
 * is checked before use. Tiny distances switch to small_units, which is derived from the family.
 * Menu items edit CUnits::Default and then call SettingsChanged, which marks, saves and publishes.
 */
#include "core/Units.h"

#include "core/ActionSheetMenu.h"
#include "core/DataSource.h"
#include "core/MagneticModel.h"
#include "core/PersistantData.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/units_position.h"

#include <cmath>
#include <ctime>

const char *const CUnits::tab_dist_units[6] = {"Mi", "NM", "km", "m", "ft", "yds"};
// Each factor turns metres into the unit at the same index in tab_dist_units; speed factors below
// take knots, and depth factors take metres.
const float CUnits::tab_dist_factors[6] = {0.0006213712f, 0.0005399568f, 0.001f, 1.0f, 3.281f, 1.0936f};
const char *const CUnits::tab_speed_units[4] = {"mph", "kts", "km/h", "m/s"};
const float CUnits::tab_speed_factors[4] = {1.1507795f, 1.0f, 1.852f, 0.5144445f};
const char *const CUnits::tab_depth_units[3] = {"ft", "m", "fathom"};
const float CUnits::tab_depth_factors[3] = {3.281f, 1.0f, 0.54683334f};

extern CUnits::PosFmtDegMin g_posfmt_degmin;

CDefaultUnits CDefaultUnits::u;
// Default starts at the persisted instance, and menu changes go through this pointer.
CUnits *CUnits::Default = &CDefaultUnits::u;

class CDefaultUnits::Persistant : public PersistantData
{
public:
    Persistant() : PersistantData("CDefaultUnits") {}
    void DeclareData() override
    {
        CUnits &u = CDefaultUnits::u;
        Declare("units", u.units);
        Declare("speed", u.speed);
        Declare("depth", u.depth);
        // The format is saved by name and looked up again on load; small_units is not saved but
        // derived, which needs units to have been read first.
        std::string format = u.position_format->name;
        Declare("posnfmt", format);
        if (!s_saving) {
            u.position_format = PositionFormatType::Find(format);
            u.derive_small_units();
        }
        Declare("bearings", u.bearings);
        Declare("temperature", u.temperature);
        Declare("magnetic_variation", u.magnetic_variation);
        Declare("bearing_lat", u.bearing_lat);
        Declare("bearing_lon", u.bearing_lon);
        Declare("bearing_time", u.bearing_time);
    }
};
CDefaultUnits::Persistant CDefaultUnits::persistor;
CUnits::CUnitSettingsType CUnits::CUnitSettingsType::entry;

void CDefaultUnits::MarkModified() { persistor.modified = true; }

namespace {
// Indices come from the settings file: one out of its table falls back to
// the first entry rather than reading past it.
template <size_t N>
int32_t checked(int32_t index)
{
    return index >= 0 && index < int32_t(N) ? index : 0;
}

} // namespace

CUnits::CUnits() : position_format(&g_posfmt_degmin) {}

void CUnits::FormatDistance(float metres, std::string &value, std::string &unit) const
{
    int32_t u = checked<6>(units);
    float a = tab_dist_factors[u] * metres;
    // At 0.1 or less the small unit takes over: 150 m in km stays 0.15 km, but 80 m gives 0.08 km
    // and so, with small_units 3, becomes 80.0 m.
    if (a <= 0.1f) {
        u = checked<6>(small_units);
        a = tab_dist_factors[u] * metres;
    }
    unit = tab_dist_units[u];
    // Two decimals below 10, one below 100, none from 100 up.
    value = withoutNegativeZero(formatFixed(a, a >= 100 ? 0 : (a >= 10 ? 1 : 2)));
}

void CUnits::FormatDistance(float metres, std::string &text) const
{
    std::string value, unit;
    FormatDistance(metres, value, unit);
    text = value + " " + unit;
}

void CUnits::FormatDistanceValue(float metres, std::string &value) const
{
    const float a = tab_dist_factors[checked<6>(units)] * metres;
    // From 1,000 up, the whole-number form avoids the exponent form that %.3g would give, such as
    // 1.23e+03.
    if (a < 0.001f)
        value = stringprintf("%.3g", 0.0);
    else if (a >= 1000)
        value = stringprintf("%.0f", a);
    else
        value = withoutNegativeZero(stringprintf("%.3g", a));
}

int CUnits::format_scale(double nm_per_pixel, std::string &label, int max_pixels) const
{
    // NaN, non-positive or absurd scales return 0 pixels and leave label unchanged.
    if (!(nm_per_pixel >= 1e-20 && nm_per_pixel <= 1e20))
        return 0;
    int32_t u = checked<6>(units);
    // 1852 turns nautical miles into the metres the tables take, so f is the bar's full length in
    // the chosen unit.
    double f = tab_dist_factors[u] * nm_per_pixel * 1852 * max_pixels;
    if (f <= 0.1) {
        u = checked<6>(small_units);
        f = tab_dist_factors[u] * nm_per_pixel * 1852 * max_pixels;
    }
    double g = 1 / f;
    if (!(g >= 1e-5 && g <= 1e10)) {
        label = "0";
        return 0;
    }
    double h = 1;
    // Example: 200 pixels spanning 7.3 km give g 0.137; since that is below 0.2, h becomes 5 and g
    // 0.685, so the label reads 5 km over 137 pixels.
    while (g > 1) {
        h *= 0.1;
        g *= 0.1;
    }
    while (g < 0.1) {
        h *= 10;
        g *= 10;
    }
    if (g < 0.2) {
        h *= 5;
        g *= 5;
    }
    if (g < 0.5) {
        h *= 2;
        g *= 2;
    }
    label = stringprintf(h >= 1000 ? "%.0f %s" : "%.3g %s", h, tab_dist_units[u]);
    return int(max_pixels * g);
}

void CUnits::FormatSpeedValue(float knots, std::string &text) const
{
    const float v = tab_speed_factors[checked<4>(speed)] * knots;
    // Two decimals below 1, otherwise one.
    text = withoutNegativeZero(stringprintf(v < 1 ? "%.02f" : "%.01f", v));
}

void CUnits::FormatSpeed(float knots, std::string &text) const
{
    FormatSpeedValue(knots, text);
    // No space goes before the unit, as in 12.5kts.
    text += tab_speed_units[checked<4>(speed)];
}

void CUnits::FormatDepthValue(float metres, std::string &text) const
{
    if (metres <= -9999) {
        text = "---";
        return;
    }
    const float v = tab_depth_factors[checked<3>(depth)] * metres;
    if (v > -0.01f && v < 0.01f)
        text = "0.0";
    else
        text = withoutNegativeZero(stringprintf(v >= 10 || v <= -10 ? "%.0f" : "%.1f", v));
}

void CUnits::FormatDepth(float metres, std::string &text) const
{
    if (metres <= -9999) {
        text = "---";
        return;
    }
    const int32_t d = checked<3>(depth);
    const float v = tab_depth_factors[d] * metres;
    text = withoutNegativeZero(stringprintf(v >= 10 || v <= -10 ? "%.0f" : "%.1f", v)) + tab_depth_units[d];
}

const char *CUnits::GetTemperatureUnit() const { return temperature ? "\xC2\xB0" "F" : "\xC2\xB0" "C"; }

void CUnits::FormatTemperatureValue(float celsius, std::string &text) const
{
    text = withoutNegativeZero(stringprintf("%.1f", temperature ? celsius * 1.8 + 32 : double(celsius)));
}

void CUnits::GetBearingUnit(std::string &text) const { text = bearings ? "\xC2\xB0M" : "\xC2\xB0T"; }

void CUnits::FormatBearingValue(float degrees_true, std::string &text) const
{
    text.clear();
    if (degrees_true > 900 || std::isnan(degrees_true))
        return;
    float v = degrees_true;
    if (bearings == 1)
        v -= magnetic_variation;
    if (!std::isfinite(v))
        return;
    // -10 becomes 350; -365 is first reduced by fmod to -5 and becomes 355; 359.6 rounds to 360
    // and wraps to 000.
    if (v <= -360 || v >= 720)
        v = std::fmod(v, 360.0f);
    if (v < 0)
        v += 360;
    int i = int(v + 0.4999f);
    if (i >= 360)
        i -= 360;
    text = stringprintf("%03d", i);
}

void CUnits::FormatBearing(float degrees_true, std::string &text) const
{
    FormatBearingValue(degrees_true, text);
    std::string unit;
    GetBearingUnit(unit);
    text += unit;
}

namespace {
// Minutes rounded for display carry into the hours, and hours into days, so
// that 10 h 59 min 40 s shows 11h:00 rather than 10h:60.
void carry(double &d, double &h, double &m)
{
    if (m >= 60) {
        m -= 60;
        h += 1;
    }
    if (h >= 24) {
        h -= 24;
        d += 1;
    }
}
} // namespace

std::string CUnits::FormatElapsedTime(double s)
{
    if (s < 0)
        return "Negative " + FormatElapsedTime(-s);
    if (!std::isfinite(s))
        return "---";
    // Each stage floors after adding half a second: 3,599.6 s makes h 1 and leaves s at -0.4,
    // which is clamped to 0, giving 1:00:00.
    double d = std::floor((s + 0.5) / 86400);
    s -= 86400 * d;
    double h = std::floor((s + 0.5) / 3600);
    s -= 3600 * h;
    double m = std::floor((s + 0.5) / 60);
    s -= 60 * m;
    if (s < 0)
        s = 0;
    // From 10 hours up seconds are dropped, and more than 30 of them round the minutes up.
    if (d >= 1 || h >= 10) {
        if (s > 30)
            m += 1;
        carry(d, h, m);
        if (d >= 1)
            return stringprintf("%.0fD %.0fh:%02.0f", d, h, m);
        return stringprintf("%.0fh:%02.0f", h, m);
    }
    // Below 10 hours the form narrows: h:mm:ss, then m:ss, then bare seconds.
    if (h >= 1)
        return stringprintf("%.0f:%02.0f:%02.0f", h, m, s);
    if (m >= 1)
        return stringprintf("%.0f:%02.0f", m, s);
    return stringprintf("%.0fs", s);
}

std::string CUnits::FormatElapsedTimeHoursMins(double s)
{
    if (s < 0)
        return "Negative " + FormatElapsedTimeHoursMins(-s);
    if (!std::isfinite(s))
        return "---";
    double d = std::floor((s + 0.5) / 86400);
    s -= 86400 * d;
    double h = std::floor((s + 0.5) / 3600);
    // Minutes keep their fraction and are rounded: 5,371 s is 1 h 29.52 min, shown as 1h:30.
    double m = (s - 3600 * h) / 60;
    m = m < 0 ? 0 : std::round(m);
    carry(d, h, m);
    if (d >= 1)
        return stringprintf("%.0fD %.0fh:%02.0f", d, h, m);
    return stringprintf("%.0fh:%02.0f", h, m);
}

namespace {
bool localTime(double time, std::tm &out)
{
    // Non-finite or huge times, and failed conversions, make the callers return an empty string.
    if (!std::isfinite(time) || std::fabs(time) > 1e15)
        return false;
    const std::time_t t = std::time_t(std::floor(time));
    return localtime_r(&t, &out) != nullptr;
}
} // namespace

std::string CUnits::FormatTimeOfDay(double time)
{
    std::tm tm{};
    if (!localTime(time, tm))
        return {};
    int hour = tm.tm_hour;
    const char *suffix = hour < 12 ? "am" : "pm";
    // Hours 13 to 23 become 1 to 11 with pm; 12 stays 12, also with pm.
    if (hour > 12)
        hour -= 12;
    return stringprintf("%d:%02d%s", hour, tm.tm_min, suffix);
}

std::string CUnits::Get24hTime(double time)
{
    std::tm tm{};
    if (!localTime(time, tm))
        return {};
    return stringprintf("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void CUnits::derive_small_units()
{
    // Nautical falls back to yds (index 5), metric to m (3) and statute to ft (4); any other value
    // keeps units as its small unit.
    switch (units) {
    case nautical: small_units = 5; break;
    case metric: small_units = 3; break;
    case statute: small_units = 4; break;
    default: small_units = units; break;
    }
}

void CUnits::set_unit_family(e_dist_units family)
{
    units = family;
    derive_small_units();
    // Statute sets mph, ft and F; metric sets km/h, m and C; nautical sets only speed, leaving
    // depth and temperature as they were.
    switch (family) {
    case statute:
        speed = 0;
        depth = 0;
        temperature = 1;
        break;
    case nautical: speed = 1; break;
    case metric:
        speed = 2;
        depth = 1;
        temperature = 0;
        break;
    }
}

void CUnits::SetBearingLocation(double lat, double lon, double time)
{
    // Smaller moves keep the stored variation: differences of 0.6 and 0.7 give 0.85, below 1, so
    // nothing is recomputed.
    const double dlat = lat - bearing_lat, dlon = lon - bearing_lon;
    if (dlat * dlat + dlon * dlon < 1)
        return;
    magnetic_variation = get_magnetic_declination(getBundleFilepath("WMM_COF", "txt").c_str(), lat, lon, 100, time);
    bearing_lat = lat;
    bearing_lon = lon;
    bearing_time = time;
    MarkModified();
}

void CUnits::ChangedBearingUnits()
{
    // The current location is copied first because the next line overwrites it.
    const double lat = bearing_lat, lon = bearing_lon, time = bearing_time;
    // 999 makes the distance check pass, so the variation is recomputed at the same place and
    // time.
    bearing_lat = bearing_lon = 999;
    bearing_time = 0;
    SetBearingLocation(lat, lon, time);
}

void CUnits::SettingsChanged()
{
    MarkModified();
    PersistantData::SaveAll();
    Listener<CUnits>::Publish(*this);
}

bool CUnits::CUnitSettingsType::addMenu(CMenuTree *menu, const std::string &prefix, OV_HWND)
{
    CUnits &u = *CUnits::Default;
    // Choosing an item changes CUnits::Default and then saves and publishes it; the current choice
    // is added with 5, the others with 0.
    auto add = [&](const std::string &label, bool current, std::function<void(CUnits &)> change) {
        menu->Add(prefix + label, [change] {
            change(*CUnits::Default);
            CUnits::Default->SettingsChanged();
        }, current ? 5 : 0);
    };
    add("Units:Statute", u.units == statute, [](CUnits &x) { x.set_unit_family(statute); });
    add("Units:Nautical", u.units == nautical, [](CUnits &x) { x.set_unit_family(nautical); });
    add("Units:Metric", u.units == metric, [](CUnits &x) { x.set_unit_family(metric); });
    // Heights set depth: 1 is the m entry and 0 the ft entry.
    add("Units:Heights:Meters", u.depth == 1, [](CUnits &x) { x.depth = 1; });
    add("Units:Heights:Feet", u.depth == 0, [](CUnits &x) { x.depth = 0; });
    // One item per format on the PositionFormatType list; each lambda keeps its own format
    // pointer.
    for (PositionFormatType *f = PositionFormatType::head; f; f = f->next)
        add("Units:Position format:" + f->name, u.position_format == f, [f](CUnits &x) { x.position_format = f; });
    add("Units:Bearings:True North", u.bearings == 0, [](CUnits &x) { x.bearings = 0; });
    // Only the switch to magnetic recomputes the variation.
    add("Units:Bearings:Magnetic", u.bearings == 1, [](CUnits &x) {
        x.bearings = 1;
        x.ChangedBearingUnits();
    });
    return true;
}
