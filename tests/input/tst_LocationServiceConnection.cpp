// The location service connection with sources from the test: fixes, the
// accuracy limit, gaps, speed and direction, satellites and errors as a
// table on the connection's slots; then end to end with Qt's NMEA sources
// over a capture file and over a socket to a socat server.
#include "input/DataConnection.h"
#include "input/LocationServiceConnection.h"
#include "input/OverlayGPSPosition.h"

#include "support/TestShell.h"
#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QFile>
#include <QNmeaPositionInfoSource>
#include <QNmeaSatelliteInfoSource>
#include <QStandardPaths>
#include <QTcpSocket>

using namespace ovtest;

namespace {

// A position source that only answers what it is asked.
class StillSource : public QGeoPositionInfoSource
{
public:
    explicit StillSource(QObject *parent, QGeoPositionInfo last = {}) : QGeoPositionInfoSource(parent), m_last(last) {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return m_last; }
    PositioningMethods supportedPositioningMethods() const override { return SatellitePositioningMethods; }
    int minimumUpdateInterval() const override { return 1000; }
    Error error() const override { return NoError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override {}

private:
    QGeoPositionInfo m_last;
};

// Builds a fix at 50.5, -1.5, at altitude 12 only when threeD, at t seconds since the epoch in UTC
// (t = 1.6e9 + 1 gives 1600000001000 ms); a negative accuracy, speed or direction leaves that
// attribute unset.
QGeoPositionInfo fix(double t, bool threeD, double accuracy = -1, double speed = -1, double direction = -1)
{
    QGeoCoordinate c = threeD ? QGeoCoordinate(50.5, -1.5, 12) : QGeoCoordinate(50.5, -1.5);
    QGeoPositionInfo info(c, QDateTime::fromMSecsSinceEpoch(qint64(t * 1000), Qt::UTC));
    if (accuracy >= 0)
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
    if (speed >= 0)
        info.setAttribute(QGeoPositionInfo::GroundSpeed, speed);
    if (direction >= 0)
        info.setAttribute(QGeoPositionInfo::Direction, direction);
    return info;
}

} // namespace

class tst_LocationServiceConnection : public QObject
{
    Q_OBJECT
    TestShell *m_shell = nullptr;

    // Installs the factories, then creates the connection as type 71; the cast yields null when
    // the created connection is of another class.
    CLocationServiceConnection *openWith(std::function<QGeoPositionInfoSource *(QObject *)> position,
                                         std::function<QGeoSatelliteInfoSource *(QObject *)> satellites = {})
    {
        CLocationServiceConnection::make_position_source = std::move(position);
        CLocationServiceConnection::make_satellite_source = std::move(satellites);
        CDataConnection::gps_connection_type = 71;
        CDataConnection::CreateConnection();
        return dynamic_cast<CLocationServiceConnection *>(CDataConnection::theConnection);
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        m_shell = new TestShell;
        // Registers QGeoPositionInfo as a meta type, which the table columns and the invokeMethod
        // arguments of that type rely on.
        qRegisterMetaType<QGeoPositionInfo>();
    }
    void cleanup() { CDataConnection::AppWasDestroyed(); }
    void cleanupTestCase() { delete m_shell; }

    void defaultAndFallback()
    {
        QVERIFY(CDataConnection::typeIsValid(71));
        // Create with 12345 must still give a location service connection whose type_id is 71.
        CDataConnection *c = CDataConnection::Create(12345);
        QVERIFY(dynamic_cast<CLocationServiceConnection *>(c));
        QCOMPARE(c->type_id, 71);
        delete c;
        // No position source on the platform.
        auto *loc = openWith([](QObject *) { return nullptr; });
        QVERIFY(loc);
        QCOMPARE(loc->status, std::string("Unable to connect to position info source"));
        QCOMPARE(m_shell->statusMessage(), QString("Unable to connect to position info source"));
    }

    // Each row: the previous fix's time, then a fix; the published status.
    void fixes_data()
    {
        QTest::addColumn<QGeoPositionInfo>("info");
        QTest::addColumn<int>("status");
        QTest::addColumn<float>("course");
        QTest::addColumn<float>("speed");
        QTest::addColumn<float>("accuracy");
        // One second after the second priming fix that fixes() sends at 1.6e9.
        const double t = 1.6e9 + 1;
        QTest::newRow("3D") << fix(t, true) << 1 << 0.f << 0.f << 0.f;
        QTest::newRow("2D without speed") << fix(t, false) << 0 << 0.f << 0.f << 0.f;
        // An accuracy of 30 keeps status 1 and 30.5 drops it to 0, so the limit is 30 inclusive.
        QTest::newRow("accuracy 30") << fix(t, true, 30) << 1 << 0.f << 0.f << 30.f;
        QTest::newRow("accuracy 30.5") << fix(t, true, 30.5) << 0 << 0.f << 0.f << 30.5f;
        // A 2D fix still gets status 1 once it has speed and direction; 10 m/s is 10 × 3600 / 1852
        // = 19.4384449 knots.
        QTest::newRow("speed and direction") << fix(t, false, 5, 10, 90) << 1 << 90.f << 19.4384449f << 5.f;
        // Without direction the speed is published as 0.
        QTest::newRow("speed without direction") << fix(t, false, -1, 10) << 1 << 0.f << 0.f << 0.f;
        // At t + 5 the fix comes 6 s after the one at 1.6e9, so the status falls to 0.
        QTest::newRow("gap of 6 s") << fix(t + 5, true) << 0 << 0.f << 0.f << 0.f;
        QTest::newRow("invalid coordinate") << QGeoPositionInfo() << 0 << 0.f << 0.f << 0.f;
    }
    void fixes()
    {
        QFETCH(QGeoPositionInfo, info);
        QFETCH(int, status);
        QFETCH(float, course);
        QFETCH(float, speed);
        QFETCH(float, accuracy);
        Positions positions;
        auto *loc = openWith([](QObject *p) { return new StillSource(p); });
        QVERIFY(loc);
        // Fixes a second apart, the last one a second before the row's.
        COverlayGPSPosition::theLatestPosition.fix_time = 0;
        QVERIFY(QMetaObject::invokeMethod(loc, "positionUpdated", Q_ARG(QGeoPositionInfo, fix(1.6e9 - 1, true))));
        QCOMPARE(positions.last_status, 0);
        QVERIFY(QMetaObject::invokeMethod(loc, "positionUpdated", Q_ARG(QGeoPositionInfo, fix(1.6e9, true))));
        QCOMPARE(positions.last_status, 1);
        QVERIFY(!loc->closed);
        QVERIFY(QMetaObject::invokeMethod(loc, "positionUpdated", Q_ARG(QGeoPositionInfo, info)));
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        QCOMPARE(positions.last_status, status);
        QCOMPARE(own.position_source, static_cast<const void *>(loc->position_source));
        // An invalid coordinate only has its status and source checked.
        if (!info.coordinate().isValid())
            return;
        QCOMPARE(own.latitude, 50.5);
        QCOMPARE(own.gps_speed, speed);
        // The course is compared only where the row expects a speed.
        if (speed > 0)
            QCOMPARE(own.gps_course, course);
        QCOMPARE(own.accuracy, accuracy);
        if (QTest::currentDataTag() == QByteArray("gap of 6 s")) {
            // After the gap the altitude is -9999 although the fix was 3D; the next fix, one
            // second later, brings status 1 back.
            QCOMPARE(own.altitude, -9999.0);
            QVERIFY(QMetaObject::invokeMethod(loc, "positionUpdated", Q_ARG(QGeoPositionInfo, fix(1.6e9 + 7, true))));
            QCOMPARE(positions.last_status, 1);
        }
    }

    void lastKnownPositionFirst()
    {
        Positions positions;
        // The source's last known position is published as soon as the connection opens, with
        // status 1, before any update.
        auto *loc = openWith([](QObject *p) { return new StillSource(p, fix(1.6e9, true)); });
        QVERIFY(loc);
        QCOMPARE(positions.last_status, 1);
        QCOMPARE(positions.latitude, 50.5);
    }

    void errors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Codes are QGeoPositionInfoSource::Error values: 0 access, 1 closed, 2 unknown source, 3
        // no error, 4 update timeout.
        QTest::newRow("access") << 0 << "Cannot access position info due to Location Permission settings";
        QTest::newRow("closed") << 1 << "The Location service was turned off";
        QTest::newRow("unknown") << 2 << "The location service encountered an unknown error";
        QTest::newRow("time-out") << 4 << "The location service is unable to provide regular updates";
        QTest::newRow("no error") << 3 << "";
    }
    void errors()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        auto *loc = openWith([](QObject *p) { return new StillSource(p); });
        // An earlier message, so the "no error" row shows it replaced by an empty one.
        m_shell->setStatusMessage("earlier");
        QVERIFY(QMetaObject::invokeMethod(loc, "errorOccurred",
                                          Q_ARG(QGeoPositionInfoSource::Error, QGeoPositionInfoSource::Error(code))));
        QCOMPARE(m_shell->statusMessage(), text);
        // The next valid fix clears it.
        QVERIFY(QMetaObject::invokeMethod(loc, "positionUpdated", Q_ARG(QGeoPositionInfo, fix(1.6e9, true))));
        QVERIFY(loc->status.empty());
        QCOMPARE(m_shell->statusMessage(), QString());
    }

    // 30 satellites in use fill the 24 entries and count 30.
    void satellitesInUse()
    {
        auto *loc = openWith([](QObject *p) { return new StillSource(p); });
        QList<QGeoSatelliteInfo> list;
        for (int i = 1; i <= 30; ++i) {
            QGeoSatelliteInfo s;
            s.setSatelliteIdentifier(i);
            s.setSignalStrength(30 + i);
            s.setAttribute(QGeoSatelliteInfo::Elevation, 45.7);
            s.setAttribute(QGeoSatelliteInfo::Azimuth, 270.9);
            list.append(s);
        }
        QVERIFY(QMetaObject::invokeMethod(loc, "satellitesInUseUpdated", Q_ARG(QList<QGeoSatelliteInfo>, list)));
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        QCOMPARE(own.in_use, 30);
        QCOMPARE(own.satellites[23].prn, 24);
        // The 24th entry holds satellite 24 with signal 30 + 24 = 54; only 24 entries are filled,
        // while in_use counts all 30.
        QCOMPARE(own.satellites[23].signal, 54);
        // 45.7 and 270.9 are stored as 45 and 270, cut and not rounded.
        QCOMPARE(own.satellites[0].elevation, 45);
        QCOMPARE(own.satellites[0].azimuth, 270);
        QVERIFY(own.satellites[0].used);
    }

    // Qt's NMEA sources over a capture: positions as the file gives them,
    // and the satellites in use in the table.
    void nmeaSourcesOverACapture()
    {
        const QString capture = sharedDir() + "/testdata/nmea/gpsd_ublox-zed-f9p-nmea.nmea";
        const QString satellites = sharedDir() + "/testdata/nmea/gpsd_GPSmap-76S.nmea";
        // Reset first, so the wait below proves that the satellite source delivered.
        COverlayGPSPosition::theLatestPosition.in_use = 0;
        Positions positions;
        auto *loc = openWith(
            [capture](QObject *p) {
                // Simulation mode replays the capture at the pace of its timestamps; the QFile is
                // parented to the source and goes with it.
                auto *s = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, p);
                auto *f = new QFile(capture, s);
                f->open(QIODevice::ReadOnly);
                s->setDevice(f);
                return s;
            },
            [satellites](QObject *p) {
                auto *s = new QNmeaSatelliteInfoSource(QNmeaSatelliteInfoSource::UpdateMode::SimulationMode, p);
                auto *f = new QFile(satellites, s);
                f->open(QIODevice::ReadOnly);
                s->setDevice(f);
                return s;
            });
        QVERIFY(loc);
        QTRY_VERIFY_WITH_TIMEOUT(positions.count >= 2, ovtest::kHangMs);
        // The capture's ddmm.mmmm values: 45° 52.654' S is about -45.8776 and 170° 30.0067' E is
        // about 170.5001.
        QVERIFY(std::fabs(positions.latitude - -(45 + 52.654 / 60)) < 0.001);
        QVERIFY(std::fabs(positions.longitude - (170 + 30.0067 / 60)) < 0.001);
        QTRY_VERIFY_WITH_TIMEOUT(COverlayGPSPosition::theLatestPosition.in_use > 0, ovtest::kHangMs);
        QVERIFY(COverlayGPSPosition::theLatestPosition.satellites[0].used);
    }

    // A real-time NMEA source reading a socket to a socat server.
    void nmeaSourceOverASocket()
    {
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is not installed");
        const QString capture = sharedDir() + "/testdata/nmea/gpsd_GPSmap-76S.nmea";
        const int port = freeTcpPort();
        PeerProcess server;
        // -u sends one way only; after cat, sleep 600 keeps the connection open, and start waits
        // for socat's "listening on" line before the source connects.
        QVERIFY(server.start("socat", {"-d", "-d", "-u", "SYSTEM:cat " + capture + "; sleep 600",
                                       QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)},
                             "listening on"));
        Positions positions;
        auto *loc = openWith([port](QObject *p) {
            auto *s = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode, p);
            auto *socket = new QTcpSocket(s);
            socket->connectToHost(QHostAddress::LocalHost, quint16(port));
            s->setDevice(socket);
            return s;
        });
        QVERIFY(loc);
        QTRY_VERIFY_WITH_TIMEOUT(positions.count >= 1, ovtest::kHangMs);
        // 38° 54.5087' is about 38.9085, compared within 0.01.
        QVERIFY(std::fabs(positions.latitude - (38 + 54.5087 / 60)) < 0.01);
    }
};

QTEST_GUILESS_MAIN(tst_LocationServiceConnection)
#include "tst_LocationServiceConnection.moc"
