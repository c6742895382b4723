/*
 * Checks CUnits formatting, unit families, magnetic variation, saved settings and the Settings
 * menu, all on the one shared instance CDefaultUnits::u. Because every test changes that instance,
 * init restores statute units, true bearings, zero variation, no bearing location and Deg,Min
 * before each test function and data row. Where the GNU units tool is installed, shown distances
 * and the unit tables are also checked against its conversions. Settings tests write .ini files
 * into the isolated app folder and load them through PersistantData::LoadAll.
 */
#include "core/Units.h"

#include "core/ActionSheetMenu.h"
#include "core/DataSource.h"
#include "core/MagneticModel.h"
#include "core/PersistantData.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/units_position.h"
#include "support/TestSupport.h"

#include "ExternalTool.h"

#include <QFile>
#include <QTest>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {
// GNU units' answer for one conversion ("100m" to "ft").
double unitsSays(const QString &from, const QString &to)
{
    // A failed run gives NaN, which fails every comparison it reaches.
    bool ok = false;
    const QString out = ovtest::runTool("units", {"-t", from, to}, {}, &ok);
    return ok ? out.trimmed().toDouble() : std::nan("");
}

// Maps the unit labels the formatter shows to the names GNU units accepts.
const char *unitsName(const std::string &ours)
{
    static const std::pair<const char *, const char *> names[] = {
        {"Mi", "mile"}, {"NM", "nmi"}, {"km", "km"}, {"m", "m"}, {"ft", "ft"}, {"yds", "yd"}};
    for (const auto &[a, b] : names)
        if (ours == a)
            return b;
    return "";
}

// The shown precision for a distance of `a`, with '.' whatever the locale.
std::string distanceRule(double a)
{
    char buf[64];
    // std::to_chars ignores the locale. The decimals follow the shown rule: 328.08 gives "328",
    // 12.345 gives "12.3" and 1.0 gives "1.00".
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, a >= 100 ? 0 : (a >= 10 ? 1 : 2));
    return std::string(buf, r.ptr);
}

// Counts each OnUpdate notice it receives from CUnits.
struct Recorder : Listener<CUnits>
{
    int calls = 0;
    void OnUpdate(CUnits &) override { ++calls; }
};

// Follows the labels one level at a time from node. If any label is not found, or node starts
// null, the result is null.
TreeViewNode *walk(TreeViewNode *node, const QStringList &path)
{
    for (const QString &label : path) {
        TreeViewNode *next = nullptr;
        for (int row = 0; node && row < node->count() && !next; ++row)
            if (node->childNode(row)->label == label.toStdString())
                next = node->childNode(row);
        node = next;
    }
    return node;
}

QString settingsText()
{
    // An unreadable file gives an empty string, so contains() checks on it fail.
    QFile f(QString::fromStdString(PersistantData::Filename()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class tst_Units : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // Pins the local time zone so the clock texts in timeOfDay are fixed.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        CUnits &u = CDefaultUnits::u;
        u.set_unit_family(CUnits::statute);
        u.bearings = 0;
        u.magnetic_variation = 0;
        // 999 stands for no bearing location yet, which the last block of bearingLocation relies
        // on.
        u.bearing_lat = u.bearing_lon = u.bearing_time = 999;
        u.position_format = CUnits::PositionFormatType::Find("Deg,Min");
    }

    void distances_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<float>("metres");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        // Family 0 is statute, 1 nautical and 2 metric, as cast in distances. 100 m is 328.08 ft,
        // shown with no decimals because it is at least 100.
        QTest::newRow("statute small") << 0 << 100.f << "328" << "ft";
        QTest::newRow("statute mile") << 0 << 1609.344f << "1.00" << "Mi";
        // 185.2 m is exactly 0.1 NM and is still shown in yards: 185.2 / 0.9144 = 202.5, shown as
        // 203. 185.3 m tips over into 0.10 NM.
        QTest::newRow("nautical 0.1 NM is small") << 1 << 185.2f << "203" << "yds";
        QTest::newRow("nautical just over") << 1 << 185.3f << "0.10" << "NM";
        QTest::newRow("nautical 1 NM") << 1 << 1852.f << "1.00" << "NM";
        QTest::newRow("nautical 100 NM") << 1 << 185200.f << "100" << "NM";
        QTest::newRow("metric small") << 2 << 50.f << "50.0" << "m";
        // 12345 m is 12.345 km; a value of at least 10 gets one decimal, "12.3".
        QTest::newRow("metric km") << 2 << 12345.f << "12.3" << "km";
    }
    void distances()
    {
        QFETCH(int, family);
        QFETCH(float, metres);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        CUnits &u = CDefaultUnits::u;
        u.set_unit_family(CUnits::e_dist_units(family));
        std::string v, un, text;
        u.FormatDistance(metres, v, un);
        QCOMPARE(QString::fromStdString(v), value);
        QCOMPARE(QString::fromStdString(un), unit);
        u.FormatDistance(metres, text);
        // The one-string form joins value and unit with a space.
        QCOMPARE(QString::fromStdString(text), value + " " + unit);

        // GNU units agrees at the shown precision.
        if (ovtest::toolAvailable("units")) {
            // The metres are passed with three decimals, and the GNU units answer is rounded by
            // the same rule the formatter uses, so both must print alike.
            const double ref = unitsSays(QString("%1m").arg(double(metres), 0, 'f', 3), unitsName(un));
            QCOMPARE(QString::fromStdString(distanceRule(ref)), value);
        }
    }

    // The unit tables against GNU units (the foot is the rounded 3.281).
    void factorsAgainstGnuUnits_data()
    {
        // Distance and depth factors convert from metres and speed factors from knots, as the from
        // column shows.
        QTest::addColumn<float>("factor");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The tables hold six distance, four speed and three depth units, in the order of the name
        // lists here.
        for (int i = 0; i < 6; ++i)
            QTest::newRow(CUnits::tab_dist_units[i]) << CUnits::tab_dist_factors[i] << "m" << unitsName(CUnits::tab_dist_units[i]);
        const char *speeds[] = {"mph", "knot", "km/hr", "m/s"};
        for (int i = 0; i < 4; ++i)
            QTest::newRow(CUnits::tab_speed_units[i]) << CUnits::tab_speed_factors[i] << "knot" << speeds[i];
        const char *depths[] = {"ft", "m", "fathom"};
        for (int i = 0; i < 3; ++i)
            QTest::newRow(qPrintable(QString("depth ") + depths[i])) << CUnits::tab_depth_factors[i] << "m" << depths[i];
    }
    void factorsAgainstGnuUnits()
    {
        OVTEST_REQUIRE_TOOL("units");
        QFETCH(float, factor);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const double ref = unitsSays(from, to);
        // A relative tolerance of 1e-4 lets the rounded foot pass: 3.281 against 3.28084 differs
        // by about 5e-5.
        QVERIFY2(std::fabs(factor / ref - 1) < 1e-4, qPrintable(QString("%1 vs %2").arg(factor).arg(ref)));
    }

    void valuesAndScale()
    {
        CUnits &u = CDefaultUnits::u;
        std::string s;
        u.set_unit_family(CUnits::metric);
        // Half a metre shows as "0". 2,000,000 m switches to kilometres as "2000", and 1234.5 m
        // gives "1.23" km.
        u.FormatDistanceValue(0.5f, s);
        QCOMPARE(s, std::string("0"));
        u.FormatDistanceValue(2000000.f, s);
        QCOMPARE(s, std::string("2000"));
        u.FormatDistanceValue(1234.5f, s);
        QCOMPARE(s, std::string("1.23"));

        u.set_unit_family(CUnits::nautical);
        // The returned number is the chosen round distance divided by the first argument,
        // truncated: 0.2 / 0.0013 = 153.8, so 153, within the limit of 200. The first argument
        // acts as nautical miles per step: 300 × 0.01 = 3 NM allows "2 NM" at 200.
        QCOMPARE(u.format_scale(0.0013, s, 200), 153);
        QCOMPARE(s, std::string("0.2 NM"));
        QCOMPARE(u.format_scale(0.01, s, 300), 200);
        QCOMPARE(s, std::string("2 NM"));
        s = "kept";
        // A scale too small to fit any round distance returns 0 and leaves the string untouched.
        QCOMPARE(u.format_scale(1e-21, s, 300), 0);
        QCOMPARE(s, std::string("kept"));
        u.set_unit_family(CUnits::metric);
        // Metric: 50 m is 0.0269978 NM, and 0.0269978 / 0.0001 = 269.98, truncated to 269.
        QCOMPARE(u.format_scale(0.0001, s, 300), 269);
        QCOMPARE(s, std::string("50 m"));

        u.set_unit_family(CUnits::nautical);
        // Speeds below 10 keep two decimals; larger ones keep one.
        u.FormatSpeedValue(0.5f, s);
        QCOMPARE(s, std::string("0.50"));
        u.FormatSpeedValue(12.34f, s);
        QCOMPARE(s, std::string("12.3"));
        u.FormatSpeed(12.34f, s);
        // FormatSpeed appends the unit with no space.
        QCOMPARE(s, std::string("12.3kts"));

        u.depth = 1;
        // -9999 prints as "---" in both forms, not as a number.
        u.FormatDepth(-9999, s);
        QCOMPARE(s, std::string("---"));
        u.FormatDepthValue(-9999, s);
        QCOMPARE(s, std::string("---"));
        u.FormatDepthValue(0.004f, s);
        QCOMPARE(s, std::string("0.0"));
        // Depths in metres lose their decimals at this size (12.6 gives "13"), but a near-zero
        // depth keeps one.
        u.FormatDepth(12.6f, s);
        QCOMPARE(s, std::string("13m"));
        u.FormatDepth(0.004f, s);
        QCOMPARE(s, std::string("0.0m"));

        u.temperature = 1;
        u.FormatTemperatureValue(20, s);
        // temperature 1 shows Fahrenheit: 20 × 9/5 + 32 = 68.0.
        QCOMPARE(s, std::string("68.0"));
        QCOMPARE(std::string(u.GetTemperatureUnit()), std::string("°F"));
        u.temperature = 0;
        u.FormatTemperatureValue(-3.25f, s);
        QCOMPARE(s, std::string("-3.2"));
    }

    // A small negative value (a speed made good against the axis, a
    // distance on the far side of a line) that rounds to zero reads as
    // zero, never as "-0".
    void noNegativeZero()
    {
        CUnits &u = CDefaultUnits::u;
        std::string s, unit;
        u.set_unit_family(CUnits::metric);
        // -0.001 m rounds to "-0.00", which is printed as "0.00". -0.3 is not zero and keeps its
        // sign.
        u.FormatDistance(-0.001f, s, unit);
        QCOMPARE(s, std::string("0.00"));
        u.FormatDistance(-0.004f, s);
        QCOMPARE(s, std::string("0.00 m"));
        u.FormatDistance(-0.3f, s, unit);
        QCOMPARE(s, std::string("-0.30"));
        u.FormatSpeedValue(-0.001f, s);
        QCOMPARE(s, std::string("0.00"));
        u.FormatSpeedValue(-1.0f, s);
        // Speed input is in knots: in metric, 1 knot is 1.852 km/h, shown as "1.85".
        QCOMPARE(s, std::string("-1.85"));
        u.depth = 1;
        u.FormatDepth(-0.04f, s);
        QCOMPARE(s, std::string("0.0m"));
        u.FormatDepthValue(-0.04f, s);
        QCOMPARE(s, std::string("0.0"));
        u.temperature = 0;
        u.FormatTemperatureValue(-0.04f, s);
        QCOMPARE(s, std::string("0.0"));
        // withoutNegativeZero drops the sign only when every digit is zero, with either ',' or '.'
        // as separator. A lone "-" has no digits and is kept.
        QCOMPARE(withoutNegativeZero("-0,00"), std::string("0,00"));
        QCOMPARE(withoutNegativeZero("-0.01"), std::string("-0.01"));
        QCOMPARE(withoutNegativeZero("-10"), std::string("-10"));
        QCOMPARE(withoutNegativeZero("-"), std::string("-"));
    }

    void bearings()
    {
        CUnits &u = CDefaultUnits::u;
        std::string s;
        u.FormatBearingValue(359.6f, s);
        // 359.6 rounds to 360, which wraps to "000".
        QCOMPARE(s, std::string("000"));
        u.FormatBearingValue(901, s);
        // 901 gives an empty string, as NaN does below.
        QCOMPARE(s, std::string());
        u.FormatBearing(45, s);
        QCOMPARE(s, std::string("045°T"));
        u.bearings = 1;
        u.magnetic_variation = -3;
        u.FormatBearingValue(358, s);
        // Magnetic bearings subtract the variation: 358 - (-3) = 361, which wraps to 001. In the
        // same way, 10 becomes 013.
        QCOMPARE(s, std::string("001"));
        u.FormatBearing(10, s);
        QCOMPARE(s, std::string("013°M"));
        u.FormatBearingValue(std::nanf(""), s);
        QCOMPARE(s, std::string());
    }

    void elapsed_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hoursMins");
        QTest::newRow("0.4") << 0.4 << "0s" << "0h:00";
        // Under a minute, only seconds are shown: 59.4 rounds to "59s", but 59.6 rounds up to
        // "1:00". The hours-and-minutes form rounds to the nearest minute, so 59.4 s is already
        // 0h:01.
        QTest::newRow("59.4") << 59.4 << "59s" << "0h:01";
        QTest::newRow("59.6") << 59.6 << "1:00" << "0h:01";
        QTest::newRow("61") << 61.0 << "1:01" << "0h:01";
        QTest::newRow("89") << 89.0 << "1:29" << "0h:01";
        // 3599.6 rounds to a full hour and gains the hour field.
        QTest::newRow("3599.6") << 3599.6 << "1:00:00" << "1h:00";
        QTest::newRow("3661") << 3661.0 << "1:01:01" << "1h:01";
        QTest::newRow("5400") << 5400.0 << "1:30:00" << "1h:30";
        // From ten hours on, both forms drop the seconds.
        QTest::newRow("10h 1m 1s") << 36061.0 << "10h:01" << "10h:01";
        // Minutes that round up to 60 carry into the hours.
        QTest::newRow("10h 59m 40s") << 39580.0 << "11h:00" << "11h:00";
        QTest::newRow("59m 59s") << 3599.0 << "59:59" << "1h:00";
        // 86380 s is 23h 59m 40s: the minute rounds up, the hour carries into a day, and the day
        // prefix appears.
        QTest::newRow("23h 59m 40s") << 86380.0 << "1D 0h:00" << "1D 0h:00";
        QTest::newRow("1D 1h 1m 1s") << 90061.0 << "1D 1h:01" << "1D 1h:01";
        QTest::newRow("95400") << 95400.0 << "1D 2h:30" << "1D 2h:30";
        // Negative values are formatted by their magnitude after a "Negative " prefix.
        QTest::newRow("negative") << -5.0 << "Negative 5s" << "Negative 0h:00";
        QTest::newRow("negative 1h30") << -5400.0 << "Negative 1:30:00" << "Negative 1h:30";
    }
    void elapsed()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QFETCH(QString, hoursMins);
        QCOMPARE(QString::fromStdString(CUnits::FormatElapsedTime(seconds)), text);
        QCOMPARE(QString::fromStdString(CUnits::FormatElapsedTimeHoursMins(seconds)), hoursMins);
    }

    void timeOfDay()
    {
        const double midnight = 1735689600; // 2025-01-01 00:00 UTC (TZ=UTC)
        // A twelve-hour clock without a leading zero; the first hour after midnight is written 0,
        // not 12.
        QCOMPARE(CUnits::FormatTimeOfDay(midnight + 5 * 60), std::string("0:05am"));
        QCOMPARE(CUnits::FormatTimeOfDay(midnight + 12.5 * 3600), std::string("12:30pm"));
        QCOMPARE(CUnits::FormatTimeOfDay(midnight + 13.5 * 3600), std::string("1:30pm"));
        QCOMPARE(CUnits::Get24hTime(midnight + 13.5 * 3600 + 7), std::string("13:30:07"));
        // NaN gives an empty string.
        QCOMPARE(CUnits::FormatTimeOfDay(std::nan("")), std::string());
    }

    void unitFamilies()
    {
        CUnits &u = CDefaultUnits::u;
        u.bearings = 1;
        u.set_unit_family(CUnits::metric);
        // Each family sets small_units and speed. Choosing nautical leaves depth as metric set it.
        QCOMPARE(u.small_units, 3);
        QCOMPARE(u.speed, 2);
        QCOMPARE(u.depth, 1);
        QCOMPARE(u.temperature, 0);
        u.set_unit_family(CUnits::nautical);
        QCOMPARE(u.small_units, 5);
        QCOMPARE(u.speed, 1);
        QCOMPARE(u.depth, 1); // unchanged
        QCOMPARE(u.temperature, 0);
        u.set_unit_family(CUnits::statute);
        QCOMPARE(u.small_units, 4);
        QCOMPARE(u.speed, 0);
        QCOMPARE(u.depth, 0);
        QCOMPARE(u.temperature, 1);
        // bearings isn't part of any family.
        QCOMPARE(u.bearings, 1); // never touched
        QCOMPARE(u.get_unit_family(), CUnits::statute);
    }

    // Variation is recomputed only after a degree of movement.
    void bearingLocation()
    {
        CUnits &u = CDefaultUnits::u;
        const double t = 1735689600;
        u.SetBearingLocation(80, 0, t);
        // The variation at latitude 80, longitude 0 at this time is about 1.28 degrees; the
        // location and time are stored.
        QVERIFY2(std::fabs(u.magnetic_variation - 1.28f) < 0.02f, qPrintable(QString::number(u.magnetic_variation)));
        QCOMPARE(u.bearing_lat, 80.0);
        u.SetBearingLocation(80.5, 0.5, t); // 0.5 squared twice: under a degree
        QCOMPARE(u.bearing_lat, 80.0);
        // A move this far passes the threshold, so the variation is computed anew.
        u.SetBearingLocation(-80, -120, t);
        QVERIFY(std::fabs(u.magnetic_variation - 68.78f) < 0.02f);
        const float v = u.magnetic_variation;
        u.magnetic_variation = 0;
        // ChangedBearingUnits recomputes from the stored location and time, restoring the value
        // cleared just before, and leaves the time alone.
        u.ChangedBearingUnits();
        QCOMPARE(u.magnetic_variation, v);
        QCOMPARE(u.bearing_time, t);

        // Never a position: choosing magnetic keeps the variation.
        u.bearing_lat = u.bearing_lon = u.bearing_time = 999;
        u.magnetic_variation = 2.5f;
        u.ChangedBearingUnits();
        QCOMPARE(u.magnetic_variation, 2.5f);
    }

    void settingsFile()
    {
        const std::string personality = "UnitsTest";
        QFile f(QString::fromStdString(getAppDirectory() + "/" + personality + ".ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Values are URL-encoded ('+' for a space), and bearings is written in hex.
        f.write("CDefaultUnits:units=1\nCDefaultUnits:posnfmt=No+such+format\nCDefaultUnits:bearings=0x1\n"
                "CDefaultUnits:magnetic_variation=-4.5\n");
        f.close();
        CUnits &u = CDefaultUnits::u;
        u.position_format = CUnits::PositionFormatType::Find("MGRS");
        PersistantData::LoadAll(personality);
        QCOMPARE(u.units, 1);
        QCOMPARE(u.small_units, 5);
        // The unknown format name ends up as Deg,Min, not the MGRS set just before loading.
        QCOMPARE(u.position_format->name, std::string("Deg,Min"));
        QCOMPARE(u.bearings, 1);
        QCOMPARE(u.magnetic_variation, -4.5f);

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // %2f decodes to '/', naming "UTM/WGS84 bands"; units=99 is out of range.
        f.write("CDefaultUnits:posnfmt=UTM%2fWGS84+bands\nCDefaultUnits:units=99\n");
        f.close();
        PersistantData::LoadAll(personality);
        QCOMPARE(u.position_format->name, std::string("UTM/WGS84 bands"));
        // An out-of-range family reads nothing past the tables.
        std::string v, un;
        u.FormatDistance(5000, v, un);
        QVERIFY(!un.empty());
    }

    // The Units entries of the Settings menu: nesting, current choice,
    // effect, saving and the data-bus notice.
    void settingsMenu()
    {
        PersistantData::LoadAll("MenuTest");
        CGlobalSettingsType *entry = nullptr;
        // The settings types form a list starting at head; the last one titled "Units" is taken.
        for (CGlobalSettingsType *e = CGlobalSettingsType::head; e; e = e->next)
            if (e->title == "Units")
                entry = e;
        QVERIFY(entry);
        QCOMPARE(entry->order, 60);

        CUnits &u = CDefaultUnits::u;
        u.set_unit_family(CUnits::statute);
        Recorder listener;
        CMenuTree menu("");
        // Builds the entries under a "Settings" node, which walk then descends.
        QVERIFY(entry->addMenu(&menu, "Settings:", OV_HWND()));

        TreeViewNode *units = walk(&menu.root, {"Settings", "Units"});
        QVERIFY(units);
        QStringList top;
        for (TreeViewNode *c : units->children)
            top << QString::fromStdString(c->label);
        QCOMPARE(top, QStringList({"Statute", "Nautical", "Metric", "Heights", "Position format", "Bearings"}));
        // appearance 5 marks the current choice and 0 a choice not taken.
        QCOMPARE(walk(units, {"Statute"})->appearance, 5);
        QCOMPARE(walk(units, {"Nautical"})->appearance, 0);
        TreeViewNode *formats = walk(units, {"Position format"});
        // Nine position formats are offered, UTM/WGS84 bands first.
        QCOMPARE(formats->children.size(), size_t(9));
        QCOMPARE(formats->children.front()->label, std::string("UTM/WGS84 bands"));
        QCOMPARE(walk(formats, {"Deg,Min"})->appearance, 5);

        static_cast<CActionSheetItem *>(walk(units, {"Nautical"}))->itemClicked();
        QCOMPARE(u.units, 1);
        QCOMPARE(u.speed, 1);
        QCOMPARE(listener.calls, 1);
        // A click applies the family, sends one notice and saves at once, with the value written
        // in hex.
        QVERIFY2(settingsText().contains("CDefaultUnits:units=0x1"), qPrintable(settingsText()));

        static_cast<CActionSheetItem *>(walk(formats, {"MGRS"}))->itemClicked();
        QCOMPARE(u.position_format->name, std::string("MGRS"));
        QVERIFY(settingsText().contains("CDefaultUnits:posnfmt=MGRS"));
        static_cast<CActionSheetItem *>(walk(units, {"Heights", "Meters"}))->itemClicked();
        QCOMPARE(u.depth, 1);

        u.bearing_lat = 80;
        u.bearing_lon = 0;
        u.bearing_time = 1735689600;
        u.magnetic_variation = 0;
        static_cast<CActionSheetItem *>(walk(units, {"Bearings", "Magnetic"}))->itemClicked();
        QCOMPARE(u.bearings, 1);
        QVERIFY(std::fabs(u.magnetic_variation - 1.28f) < 0.02f);
        // Three more notices: position format, heights and bearings each sent one. With a stored
        // location, choosing Magnetic computes the variation anew, about 1.28 at latitude 80.
        QCOMPARE(listener.calls, 4);
        static_cast<CActionSheetItem *>(walk(units, {"Bearings", "True North"}))->itemClicked();
        QCOMPARE(u.bearings, 0);
    }
};

QTEST_GUILESS_MAIN(tst_Units)
#include "tst_Units.moc"
