// The position records: direction source choice, compass damping, the
// speed range, altitude smoothing and the altitude block's repairs.
#include "core/DataRecords.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Writes `a`'s altitude block to a file and reads it into a fresh record.
class AltitudeFile : public CSerializable
{
public:
    // The override forwards the stream to the record, so the file round trip below exercises
    // CDataAltitude::Serialize.
    CDataAltitude record;
    bool Serialize(CSerializable::IOStream &s) override { return record.Serialize(s); }
};

} // namespace

class tst_DataRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void directionSource_data()
    {
        QTest::addColumn<float>("gpsSpeed");
        QTest::addColumn<float>("heading");
        QTest::addColumn<float>("averaged");
        QTest::addColumn<bool>("useAveraged");
        QTest::addColumn<int>("source");
        // The rows bracket the switch point: with a compass reading present, 0.31 kn picks the GPS
        // course (source 3) and 0.3 kn the compass (source 1). In the last two rows only
        // use_averaged_direction decides between source 2 and source 0.
        QTest::newRow("0.31 kn with compass: GPS") << 0.31f << 45.f << 0.f << false << 3;
        QTest::newRow("0.3 kn with compass: compass") << 0.3f << 45.f << 0.f << false << 1;
        QTest::newRow("averaged allowed") << 0.f << 999.f << 0.2f << true << 2;
        QTest::newRow("averaged not allowed") << 0.f << 999.f << 0.2f << false << 0;
    }
    void directionSource()
    {
        QFETCH(float, gpsSpeed);
        QFETCH(float, heading);
        QFETCH(float, averaged);
        QFETCH(bool, useAveraged);
        QFETCH(int, source);
        CDataSpeedDirection d;
        d.gps_speed = gpsSpeed;
        d.gps_course = 90;
        d.compass.heading = heading;
        d.averaged_speed = averaged;
        // use_averaged_direction is static, so it is cleared straight after the evaluation and
        // before any compare. A failing QCOMPARE returns at once and would otherwise leave it set
        // for later rows and tests.
        CDataSpeedDirection::use_averaged_direction = useAveraged;
        d.evaluate_best_direction();
        CDataSpeedDirection::use_averaged_direction = false;
        QCOMPARE(d.direction_source, source);
        // Source 0 rows expect the heading of 999 and a speed of 0, not the GPS course of 90 set
        // above.
        if (source == 0) {
            QCOMPARE(d.get_heading(), 999.f);
            QCOMPARE(d.get_speed(), 0.f);
        }
        // In the compass row averaged is 0, so get_speed must give 0 rather than the 0.3 kn GPS
        // speed.
        if (source == 1)
            QCOMPARE(d.get_speed(), averaged); // the averaged speed, not the GPS speed
    }

    void compassDampingTurnsThroughNorth()
    {
        CompassDamping c;
        // Readings of 350 and then 10, half a second apart, must give 0, the heading between them
        // across north. A plain mean of the two numbers would give 180.
        c.Set(350, 100);
        c.Set(10, 100.5);
        QCOMPARE(c.heading, 0.f);
        c.Set(90, 102.5); // 2 s later: taken as it is
        QCOMPARE(c.heading, 90.f);
    }

    void speedRangeWindow()
    {
        MinMaxRange r(300);
        float lo, hi;
        // The empty range reports false and sets lo to 1e30 and hi to -1e30, so a caller that
        // ignores the result still sees lo above hi.
        QVERIFY(!r.GetMinMax(lo, hi));
        QCOMPARE(lo, 1e30f);
        QCOMPARE(hi, -1e30f);
        // A single 9 at time 0 is followed by 1s. At t = 290 the 9 is still inside the 300 given
        // to the constructor; by t = 320 it is 320 old and has dropped out, so the maximum falls
        // to 1.
        r.SetValue(9, 0);
        for (int t = 1; t <= 290; ++t)
            r.SetValue(1, t);
        QCOMPARE(r.GetMax(), 9.f);
        for (int t = 291; t <= 320; ++t)
            r.SetValue(1, t);
        QCOMPARE(r.GetMax(), 1.f);
    }

    void gpsOnlySmoothing()
    {
        CDataAltitude a;
        a.SetAltitudeSettings(300, CDataAltitude::GPS_ONLY, 0, 0.1);
        a.user_offset = 0;
        a.Set(100, 0, 1000);
        QCOMPARE(a.altitude, 100.0);
        // The first reading was taken as it is. This one, 300 m higher one second later, moves the
        // altitude by only 1 m, a 1/300 step. A reading with no later time stamp then yields
        // -9999.
        a.Set(400, 0, 1001);
        QVERIFY(std::fabs(a.altitude - 101) < 1e-9);
        a.Set(400, 0, 1001); // not later: no altitude
        QCOMPARE(a.altitude, -9999.0);
    }

    void noAltitudeIgnoresTheEnteredValue()
    {
        CDataAltitude a;
        // In NO_ALTITUDE mode the entered 250 is not kept as the offset, and Set gives -9999.
        a.SetAltitudeSettings(300, CDataAltitude::NO_ALTITUDE, 250, 0.1);
        QCOMPARE(a.user_offset, 0.0);
        a.Set(100, 0, 5);
        QCOMPARE(a.altitude, -9999.0);
    }

    // A calibration shifts the offset so that the current altitude reads the
    // given one; it leaves the offset when there is no altitude to calibrate
    // to (-9999) and in terrain mode, whose heights take no offset.
    void calibration_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("offset");
        QTest::newRow("GPS only, to 130 m") << int(CDataAltitude::GPS_ONLY) << 130.0 << 30.0;
        QTest::newRow("GPS only, to -5 m") << int(CDataAltitude::GPS_ONLY) << -5.0 << -105.0;
        QTest::newRow("GPS only, no altitude given") << int(CDataAltitude::GPS_ONLY) << -9999.0 << 0.0;
        QTest::newRow("terrain") << int(CDataAltitude::TERRAIN) << 130.0 << 0.0;
    }
    void calibration()
    {
        QFETCH(int, mode);
        QFETCH(double, given);
        QFETCH(double, offset);
        CDataAltitude a;
        // Starting with -9999 as the given altitude leaves the offset at 0, so the first reading
        // of 100 stands uncorrected before the calibration.
        a.SetAltitudeSettings(300, CDataAltitude::GPS_ONLY, -9999, 0.1);
        a.Set(100, 0, 1000);
        QCOMPARE(a.altitude, 100.0);
        if (mode == CDataAltitude::TERRAIN)
            a.altitude = 100; // a terrain height
        // The offset becomes the given altitude minus the current one: 130 - 100 = 30 and -5 - 100
        // = -105.
        a.SetAltitudeSettings(300, CDataAltitude::mode_e(mode), given, 0.1);
        QCOMPARE(a.user_offset, offset);
    }

    // Any height the terrain answered is the altitude, sea level and below
    // too; no answer leaves no altitude.
    void terrainHeight_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("altitude");
        QTest::newRow("hill") << true << 130.0 << 130.0;
        QTest::newRow("sea level") << true << 0.0 << 0.0;
        QTest::newRow("below sea level") << true << -12.5 << -12.5;
        QTest::newRow("no answer") << false << 55.0 << -9999.0;
    }
    void terrainHeight()
    {
        QFETCH(bool, answered);
        QFETCH(double, height);
        QFETCH(double, altitude);
        // terrain_height is a static hook. The lambda answers only for the exact point passed
        // below, and it leaves metres untouched when it gives no answer.
        CDataAltitude::terrain_height = [&](double lat, double lon, double &metres) {
            if (lat != 50.5 || lon != -1.25)
                return false;
            metres = answered ? height : metres;
            return answered;
        };
        CDataAltitude a;
        // The preset 77 shows that an unanswered lookup sets the altitude to -9999 rather than
        // keeping the old value.
        a.altitude = 77;
        a.SetFromTerrain(50.5, -1.25);
        // The hook is cleared before the compare because the lambda captures this function's
        // locals by reference, and a failing QCOMPARE returns at once.
        CDataAltitude::terrain_height = nullptr;
        QCOMPARE(a.altitude, altitude);
    }

    void fileRepairs()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("alt").toStdString();
        AltitudeFile out;
        // Each field is written with a value the reader is expected to replace: time constants of
        // 0.005 and 5000, BLEND mode, a NaN offset and an infinite offset.
        out.record.gps_time_const = 0.005;
        out.record.baro_time_const = 5000;
        out.record.mode = CDataAltitude::BLEND;
        out.record.smoothed_offset = NAN;
        out.record.user_offset = INFINITY;
        QVERIFY(out.WriteFile(path));
        AltitudeFile in;
        QVERIFY(in.ReadFile(path));
        // Read back, both time constants and their gains are 0, the mode is GPS_ONLY, the NaN
        // offset is -9999 and the infinite one is 0.
        QCOMPARE(in.record.gps_time_const, 0.0);
        QCOMPARE(in.record.gps_gain, 0.0);
        QCOMPARE(in.record.baro_time_const, 0.0);
        QCOMPARE(in.record.baro_gain, 0.0);
        QCOMPARE(in.record.mode, int(CDataAltitude::GPS_ONLY)); // no barometer here
        QCOMPARE(in.record.smoothed_offset, -9999.0);
        QCOMPARE(in.record.user_offset, 0.0);
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include supplies the
// Q_OBJECT code for a class declared in this .cpp.
QTEST_GUILESS_MAIN(tst_DataRecords)
#include "tst_DataRecords.moc"
