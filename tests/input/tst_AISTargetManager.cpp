// The AIS targets: closest approach against the own ship, the life of an
// alarm (one sound per encounter, each way out), man overboard, ageing, the
// own transponder and the instant target list.
#include "input/AISTargetManager.h"
#include "input/AlertMarks.h"
#include "input/NotificationStatus.h"
#include "input/UserNotificationManager.h"
#include "core/Units.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// Every test reaches the one global target manager through this. init clears it before each test,
// so no target from an earlier test carries over.
CAISTargetManager &manager() { return the_CAISTargetManager; }

// Counts the warning sounds instead of playing them.
struct CountingBeep : NotificationStatusBeep
{
    // init resets this, so each test counts only the sounds its own reports caused.
    int plays = 0;
    void play() override { ++plays; }
};

// Installed in initTestCase in place of the alert-mark interface. It keeps each mark with its
// startGoto flag, so manOverboard can count the marks placed and the gotos asked for.
struct MarkSinkAISTargetManager : IAlertMarks
{
    std::vector<std::pair<Mark, bool>> placed;
    void placeAlertMark(const Mark &mark, bool startGoto) override { placed.push_back({mark, startGoto}); }
    int gotos() const
    {
        // Each true flag adds 1 and each false adds 0, so the sum is the number of marks placed
        // with a goto.
        int n = 0;
        for (const auto &p : placed)
            n += p.second;
        return n;
    }
};

// Keeps the key and last action of each overlay object announced to it. ageing and staticDataAlone
// declare one just before the step they watch, so only that step's announcements are counted.
struct Announcements : Listener<COverlayObject>
{
    std::vector<std::pair<uint32_t, int>> seen; // key, action
    void OnUpdate(COverlayObject &o) override { seen.push_back({o.GetKey(), int(o.lastAction())}); }
};

// Origin of the local grid: every east/north offset in metres, for the own ship and for reports
// alike, becomes latitude/longitude around this point.
const double kLat = 50, kLon = -4;

CSimpleGrid originGrid()
{
    CSimpleGrid g;
    g.SetOrigin(kLat, kLon);
    return g;
}

// The own ship at (east, north) metres from the origin, moving `knots`
// along the unit vector (dirEast, dirNorth) as its chosen direction.
void ownShip(double east, double north, float knots = 0, float dirEast = 0, float dirNorth = 0, float course = 999)
{
    // The position is published with a valid fix (fix_status 1), so the manager always treats the
    // own ship as positioned.
    CDataGPSPosition p;
    originGrid().xy_to_latlon(east, north, p.latitude, p.longitude);
    p.fix_status = 1;
    // Both speeds get the same value, so the own ship moves at `knots` whichever of the two is
    // read.
    p.gps_speed = p.averaged_speed = knots;
    // The default 999 is an unusable course; ownVelocity checks that the velocity then follows
    // dir_east/dir_north instead.
    p.gps_course = course;
    p.dir_east = dirEast;
    p.dir_north = dirNorth;
    // A moving ship takes its direction from the compass; a still one (the init default) has no
    // direction source.
    p.direction_source = knots > 0 ? CDataSpeedDirection::SOURCE_COMPASS : CDataSpeedDirection::SOURCE_NONE;
    manager().OnUpdate(p);
}

// The defaults are a class A position report (type 1) from 2000 m north, heading south at 10
// knots, straight at a still own ship. TCPA = 2000 / (10 × 0.514444 m/s) ≈ 388.8 s, the figure the
// tests expect.
struct Report
{
    uint32_t mmsi = 244000001;
    int type = 1;
    double east = 0, north = 2000;
    float course = 180, speed = 10;
    float heading = 511;
    int status = 0;
    const char *name = "";
    uint16_t bow = 0, stern = 0;
    // Left NaN, the position comes from east/north. Once set, these go out unchanged, which lets
    // notAvailable send out-of-range coordinates.
    double latitude = NAN, longitude = NAN; // set: used as they are
};

void send(const Report &r)
{
    CNEMA_AIS::VDM m(&CNEMA_AIS::VDM::type);
    m.message_type = uint8_t(r.type);
    m.mmsi = r.mmsi;
    originGrid().xy_to_latlon(r.east, r.north, m.latitude, m.longitude);
    if (!std::isnan(r.latitude)) {
        m.latitude = r.latitude;
        m.longitude = r.longitude;
    }
    m.course = r.course;
    m.speed = r.speed;
    m.heading = r.heading;
    m.nav_status = uint8_t(r.status);
    // snprintf cuts a name longer than the field and always ends it with a terminator.
    std::snprintf(m.name, sizeof m.name, "%s", r.name);
    m.to_bow = r.bow;
    m.to_stern = r.stern;
    // Hands the report to the VDM listeners; the manager receives every report of these tests this
    // way.
    Listener<CNEMA_AIS::VDM>::Publish(m);
}

void advanceClock(double seconds)
{
    // Moves the data source clock ahead by `seconds`; init sets the correction back to 0 before
    // each test.
    CDataSource::timestamp_correction += seconds;
    // Drops the timestamp the source already holds, so the next reading includes the new
    // correction.
    Listener<CHeartbeat>::pDatasource->ClearTimestamp();
}

// Scales 0-255 channels to the 0-1 floats of GraphicsColor with full opacity, e.g. rgb(255, 0, 0)
// gives (1, 0, 0, 1). Expected colours are written the way the manager's colours are compared.
GraphicsColor rgb(int r, int g, int b) { return GraphicsColor(r / 255.f, g / 255.f, b / 255.f, 1); }

} // namespace

class tst_AISTargetManager : public QObject
{
    Q_OBJECT
    CountingBeep *beep = nullptr;
    MarkSinkAISTargetManager marks;

    // Dereferences find() without a check, so call it only after a report has created the target.
    CAISTarget &target(uint32_t mmsi = 244000001) { return *manager().find(mmsi); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        beep = new CountingBeep;
        // Registered once for the whole run, so alerts the manager raises reach the counting beep
        // instead of a real sound.
        g_user_notification_manager.AddInterface(beep);
        InterfaceSlot<IAlertMarks>::install(&marks);
    }
    void init()
    {
        manager().clear();
        // Set back on because one alarmEnds row turns the alarm sound off.
        CAISTargetManager::alarm_beep = true;
        beep->plays = 0;
        marks.placed.clear();
        CDataSource::timestamp_correction = 0;
        // Every test starts with a still own ship at the origin, which the report geometry of each
        // row is measured against.
        ownShip(0, 0);
    }

    // The closest approach of one report against a still own ship.
    void closestApproach_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("east");
        QTest::addColumn<double>("north");
        QTest::addColumn<float>("course");
        QTest::addColumn<float>("speed");
        QTest::addColumn<int>("length");
        QTest::addColumn<double>("tcpa");
        QTest::addColumn<double>("cpa");
        QTest::addColumn<QString>("state"); // alarm, warning or none
        // Head on from 2 km at 10 kn: TCPA 2000 / 5.14444 ≈ 388.8 s, closest approach 0, and an
        // alarm.
        QTest::newRow("head on, 2 km") << 1 << 0.0 << 2000.0 << 180.f << 10.f << 0 << 388.8 << 0.0 << "alarm";
        QTest::newRow("head on, 20 m long") << 1 << 0.0 << 2000.0 << 180.f << 10.f << 20 << 388.8 << 0.0001
                                            << "alarm";
        // Slow drift: 200 / (0.8 × 0.514444) ≈ 486 s. The closest approach is 0, yet the row
        // expects only a warning.
        QTest::newRow("drifting at 0.8 kn") << 1 << 0.0 << 200.0 << 180.f << 0.8f << 0 << 486.0 << 0.0
                                            << "warning";
        // The same 150 m pass gives a class B target (type 18) a warning and a class A target an
        // alarm (next row).
        QTest::newRow("class B 150 m off") << 18 << 150.0 << 2000.0 << 180.f << 10.f << 0 << 388.8 << 150.0
                                           << "warning";
        QTest::newRow("class A 150 m off") << 1 << 150.0 << 2000.0 << 180.f << 10.f << 0 << 388.8 << 150.0
                                           << "alarm";
        // Moving away gives a negative TCPA, and the 1e10 closest approach means no approach at
        // all.
        QTest::newRow("going away") << 1 << 0.0 << 2000.0 << 0.f << 10.f << 0 << -388.8 << 1e10 << "none";
        QTest::newRow("stopped") << 1 << 0.0 << 200.0 << 180.f << 0.05f << 0 << 0.0 << 1e10 << "none";
        // A course of 360 is not available, so no approach is computed, like the stopped row at
        // 0.05 kn.
        QTest::newRow("course not available") << 1 << 0.0 << 200.0 << 360.f << 10.f << 0 << 0.0 << 1e10 << "none";
    }
    void closestApproach()
    {
        QFETCH(int, type);
        QFETCH(double, east);
        QFETCH(double, north);
        QFETCH(float, course);
        QFETCH(float, speed);
        QFETCH(int, length);
        QFETCH(double, tcpa);
        QFETCH(double, cpa);
        QFETCH(QString, state);
        Report r;
        r.type = type;
        r.east = east;
        r.north = north;
        r.course = course;
        r.speed = speed;
        // A type 5 static report carrying the length as stern distance goes first, so the target
        // knows its size when the position report arrives.
        if (length) {
            Report data = r;
            data.type = 5;
            data.stern = uint16_t(length);
            send(data);
        }
        send(r);
        CAISTarget &t = target();
        QVERIFY2(std::fabs(t.tcpa - tcpa) < 1, qPrintable(QString::number(t.tcpa)));
        // Rows with cpa above 1e9 only check that the target also reports no approach; the others
        // allow 1 m of error.
        QVERIFY2(cpa > 1e9 ? t.cpa > 1e9 : std::fabs(t.cpa - cpa) < 1, qPrintable(QString::number(t.cpa)));
        if (length)
            QCOMPARE(t.cpa, 0.0001f);
        QCOMPARE(t.alarm_raised, state == "alarm");
        // The colour without warning or alarm is rgb(100, 200, 100) for class B (type 18) and
        // rgb(0, 220, 0) otherwise.
        const GraphicsColor base = type == 18 ? rgb(100, 200, 100) : rgb(0, 220, 0);
        QCOMPARE(t.color, state == "alarm" ? rgb(255, 0, 0) : state == "warning" ? rgb(220, 220, 0) : base);
        QCOMPARE(beep->plays, state == "alarm" ? 1 : 0);
        if (state == "alarm")
            QCOMPARE(QString::fromStdString(beep->shown.at(t.mmsi).first), QString("AIS collision alert, Class A"));
        // 388.8 s is 6.48 min, shown as 6 min.
        if (state == "alarm" && north == 2000 && east == 0)
            QCOMPARE(beep->shown.at(t.mmsi).second, std::string("Unknown name, CPA 0 m, 6 min"));
    }

    // One sound per encounter, however often the target reports and however
    // its closest approach wavers at the limit.
    void oneSoundPerEncounter()
    {
        Report r;
        r.east = 299; // 300 m is the limit
        for (int i = 0; i < 5; ++i) {
            // Alternates 295 and 305 m, either side of the 300 m limit, while closing by 50 m per
            // report. The alarm must hold throughout and sound only on the first report.
            r.east = i % 2 ? 305 : 295;
            r.north = 2000 - 50 * i;
            send(r);
            QVERIFY(target().alarm_raised);
        }
        QCOMPARE(beep->plays, 1);
        // find() == 0 means the message starts with this text. The last report passes 295 m off,
        // hence "CPA 2".
        QVERIFY(beep->statusMessage().find("AIS collision alert, Class A: Unknown name, CPA 2") == 0);
        // Clearly out: the alert goes; back in: a new encounter sounds again.
        r.east = 400;
        send(r);
        QVERIFY(!target().alarm_raised);
        QVERIFY(beep->shown.empty());
        r.east = 100;
        send(r);
        // 100 m is inside the limit again, so this counts as a new encounter and the second sound.
        QCOMPARE(beep->plays, 2);
    }

    // Each way out of an alarm cancels its alert, whatever the sound setting
    // says by then.
    void alarmEnds_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("leaves the limits") << "limits";
        QTest::newRow("stops") << "stops";
        QTest::newRow("passes") << "passes";
        QTest::newRow("lost") << "lost";
        QTest::newRow("removed") << "removed";
        QTest::newRow("stops, sound turned off") << "stops quietly";
    }
    void alarmEnds()
    {
        QFETCH(QString, way);
        Report r;
        send(r);
        QVERIFY(target().alarm_raised);
        QVERIFY(g_user_notification_manager.IsActive(r.mmsi));
        if (way == "limits") {
            r.east = 1000;
            send(r);
        } else if (way.startsWith("stops")) {
            // Only "stops quietly" turns the sound off before the stop, and the alert must be
            // cancelled all the same.
            CAISTargetManager::alarm_beep = !way.endsWith("quietly");
            r.speed = 0;
            send(r);
        } else if (way == "passes") {
            // At -100 m north and heading south, the target is already past the own ship and
            // moving away.
            r.north = -100;
            send(r);
        } else {
            // After 400 s without a report the target is lost; after 700 s it is removed (see
            // ageing). OnHeartbeat applies the ageing.
            advanceClock(way == "lost" ? 400 : 700);
            manager().OnHeartbeat();
        }
        QVERIFY(!g_user_notification_manager.IsActive(r.mmsi));
        QVERIFY(beep->shown.empty());
        // The removed row leaves no target, so the alarm flag is checked only when one remains.
        if (CAISTarget *t = manager().find(r.mmsi))
            QVERIFY(!t->alarm_raised);
        QCOMPARE(manager().find(r.mmsi) == nullptr, way == "removed");
    }

    // Between reports the targets move on: once a second each is carried
    // along its course from its last report.
    void deadReckoning()
    {
        Report r;
        // Passing 1000 m off is far outside the 300 m limit.
        r.east = 1000; // passes 1000 m off: no alarm
        send(r);
        CAISTarget &t = target();
        QVERIFY(std::fabs(t.tcpa - 388.8) < 1);
        // Carried 100 s along its course from the last report, so TCPA falls by 100 s, from 388.8
        // to 288.8.
        manager().recomputeAll(t.fix_time + 100);
        QVERIFY2(std::fabs(t.tcpa - 288.8) < 1, qPrintable(QString::number(t.tcpa)));
        // The own ship moved 800 m east: now an alarm, raised by the tick.
        ownShip(800, 0);
        // At 101 s the target has run about 520 m south along east 1000 and now passes 200 m from
        // the own ship at east 800. That is inside the 300 m limit, so the recompute alone raises
        // the alarm and sounds once.
        manager().recomputeAll(t.fix_time + 101);
        QVERIFY(t.alarm_raised);
        QCOMPARE(beep->plays, 1);
    }

    // The own velocity follows the chosen direction, not a course that is
    // not there.
    void ownVelocity()
    {
        // 10 kn along the unit vector (1, 0) with course 999: 10 × 0.514444 ≈ 5.144 m/s east and
        // nothing north.
        ownShip(0, 0, 10, 1, 0, 999);
        QVERIFY(std::fabs(manager().own_velocity_east - 5.144445f) < 1e-4);
        QVERIFY(std::fabs(manager().own_velocity_north) < 1e-6);
    }

    void notAvailable_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<float>("heading");
        QTest::addColumn<float>("speed");
        QTest::addColumn<bool>("positioned");
        QTest::addColumn<float>("shownHeading");
        // Latitude or longitude out of range leaves the target without a position or class label.
        QTest::newRow("latitude 91") << 91.0 << -4.0 << 90.f << 5.f << false << 999.f;
        QTest::newRow("longitude 181") << 50.0 << 181.0 << 90.f << 5.f << false << 999.f;
        QTest::newRow("latitude -91") << -91.0 << -4.0 << 90.f << 5.f << false << 999.f;
        QTest::newRow("longitude -181") << 50.0 << -181.0 << 90.f << 5.f << false << 999.f;
        // Heading 511 (not available) takes the course, 180, while moving at 5 kn; at 0.5 kn, or
        // with 400, it stays 999.
        QTest::newRow("heading 511, moving") << 50.0 << -4.0 << 511.f << 5.f << true << 180.f;
        QTest::newRow("heading 511, still") << 50.0 << -4.0 << 511.f << 0.5f << true << 999.f;
        QTest::newRow("heading 400") << 50.0 << -4.0 << 400.f << 0.5f << true << 999.f;
    }
    void notAvailable()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(float, heading);
        QFETCH(float, speed);
        QFETCH(bool, positioned);
        QFETCH(float, shownHeading);
        Report r;
        r.latitude = latitude;
        r.longitude = longitude;
        r.heading = heading;
        r.speed = speed;
        send(r);
        CAISTarget &t = target();
        QCOMPARE(t.hasPosition(), positioned);
        QCOMPARE(t.class_label != nullptr, positioned);
        if (positioned)
            QVERIFY2(std::fabs(t.compass.heading - shownHeading) < 0.01f, qPrintable(QString::number(t.compass.heading)));
    }

    void manOverboard()
    {
        Report r;
        // The 972 prefix of the MMSI makes this report a man-overboard target.
        r.mmsi = 972000123;
        r.north = 800;
        r.speed = 0;
        send(r);
        CAISTarget &t = target(r.mmsi);
        QCOMPARE(QString(t.class_label), QString("Man Overboard"));
        QCOMPARE(beep->shown.at(r.mmsi).first, std::string("AIS Man Overboard"));
        QVERIFY(std::fabs(t.distance - 800) < 1);
        std::string distance, bearing;
        CUnits::Default->FormatDistance(t.distance, distance);
        CUnits::Default->FormatBearing(t.bearing, bearing);
        QCOMPARE(beep->shown.at(r.mmsi).second, distance + " away, bearing " + bearing);
        // The first report places one alert mark, named with the MMSI, and does not start a goto.
        QCOMPARE(marks.placed.size(), size_t(1));
        QCOMPARE(marks.placed[0].first.name, std::string("AIS MOB: 972000123"));
        QCOMPARE(marks.gotos(), 0);
        // Within 500 m the goto starts, once: the user may navigate
        // elsewhere while the reports keep coming.
        r.north = 400;
        send(r);
        send(r);
        // Closing to 400 m starts the goto once, however many reports follow. The one sound still
        // comes from the first report.
        QCOMPARE(marks.gotos(), 1);
        QCOMPARE(beep->plays, 1);
        // 12 km away it is an ordinary target again.
        manager().clear();
        marks.placed.clear();
        r.north = 12000;
        send(r);
        QVERIFY(marks.placed.empty());
        QVERIFY(!target(r.mmsi).alarm_raised);
    }

    void ageing()
    {
        Report r;
        // 5000 m east stays clear of any alarm, so only the ageing is tested.
        r.east = 5000;
        send(r);
        // 400 s without a report: the status reads "Lost contact", the colour turns white and
        // last_message becomes 254.
        advanceClock(400);
        manager().OnHeartbeat();
        CAISTarget &t = target();
        QCOMPARE(QString(t.status_text), QString("Lost contact"));
        QCOMPARE(t.color, rgb(255, 255, 255));
        QCOMPARE(int(t.last_message), 254);
        // 300 s more, 700 s in total: the next heartbeat removes the target and announces it once
        // as DELETED.
        advanceClock(300);
        Announcements announced;
        manager().OnHeartbeat();
        QVERIFY(!manager().find(r.mmsi));
        QCOMPARE(announced.seen.size(), size_t(1));
        QCOMPARE(announced.seen[0].second, int(COverlayObject::DELETED));
    }

    void staticDataAlone()
    {
        Announcements announced;
        Report r;
        // A type 24 static report alone creates the target but announces nothing.
        r.type = 24;
        send(r);
        QVERIFY(announced.seen.empty());
        QVERIFY(manager().find(r.mmsi));
        r.type = 5;
        r.name = "<b>x</b>";
        // A type 5 report with a name announces the target once, still without a position.
        send(r);
        QCOMPARE(announced.seen.size(), size_t(1));
        QVERIFY(!target().hasPosition());
        // Only the first 50 characters are compared; the name keeps its markup as sent.
        QCOMPARE(target().details.substr(0, 50), std::string("\"<b>x</b>\" Type: LOA:0m\nCallsign:, MMSI:244000001\n").substr(0, 50));
    }

    void navigationStatus()
    {
        Report r;
        r.status = 12;
        r.east = 5000;
        // At 5000 m and status 12, the target shows the plain colour and "Under way using engine",
        // while nav_status keeps the raw 12.
        send(r);
        QCOMPARE(target().color, rgb(0, 220, 0));
        QCOMPARE(QString(target().status_text), QString("Under way using engine"));
        QCOMPARE(int(target().nav_status), 12);
    }

    void ownTransponder()
    {
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        const int other = 0;
        own.fix_status = 1;
        // Another source holds a valid fix, so the own transponder's report must leave the own
        // position alone.
        own.position_source = &other;
        CNEMA_AIS::VDO m(&CNEMA_AIS::VDO::type);
        m.message_type = 1;
        m.latitude = 51;
        m.longitude = -3;
        m.course = 90;
        m.speed = 5;
        m.heading = 511;
        Listener<CNEMA_AIS::VDO>::Publish(m);
        QVERIFY(own.latitude != 51);
        // Once that fix is gone, the transponder's position is taken, the manager becomes the
        // position source, and heading 511 shows as 999.
        own.fix_status = 0; // the feed's fix timed out
        Listener<CNEMA_AIS::VDO>::Publish(m);
        QCOMPARE(own.latitude, 51.0);
        QCOMPARE(own.position_source, static_cast<const void *>(&manager()));
        QCOMPARE(own.compass.heading, 999.f);
    }

    void instantTargets()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("targets.xml");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Four entries: a full one, a lower-case <target> with a 974 (EPIRB) MMSI, one with MMSI 0
        // and one without an MMSI. Only the first two become targets.
        f.write("<?xml version=\"1.0\"?>\n<Watchmate>"
                "<Target><MMSI>244000002</MMSI><Name>ROSE</Name><VesselTypeString>Sailing</VesselTypeString>"
                "<CallSign>PD1234</CallSign></Target>"
                "<target><MMSI>974000001</MMSI></target>"
                "<Target><MMSI>0</MMSI></Target><Target><Name>none</Name></Target></Watchmate>");
        f.close();
        QVERIFY(manager().ReadInstantTargets(path.toStdString()));
        QCOMPARE(manager().targets.size(), size_t(2));
        CAISTarget &t = target(244000002);
        QCOMPARE(QString(t.class_label), QString("Instant"));
        QCOMPARE(t.details, std::string("\"ROSE\" Type:Sailing Callsign:PD1234, MMSI:244000002"));
        QCOMPARE(target(974000001).details, std::string("EPIRB"));
        QCOMPARE(target(974000001).color, rgb(255, 0, 0));
        QVERIFY(!target(244000002).hasPosition());

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A root other than <Watchmate>, and a missing file, both return false and leave the two
        // targets as they are.
        f.write("<?xml version=\"1.0\"?>\n<Other><Target><MMSI>244000003</MMSI></Target></Other>");
        f.close();
        QVERIFY(!manager().ReadInstantTargets(path.toStdString()));
        QVERIFY(!manager().ReadInstantTargets(dir.filePath("missing.xml").toStdString()));
        QCOMPARE(manager().targets.size(), size_t(2));
    }
};

// No window is drawn, so the test needs no GUI application.
QTEST_GUILESS_MAIN(tst_AISTargetManager)
#include "tst_AISTargetManager.moc"
