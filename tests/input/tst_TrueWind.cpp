// True wind smoothing and ranges with readings at chosen times, the MWD
// lines of a real capture arriving over UDP, and the mast angle from XDR.
#include "input/DataConnection.h"
#include "input/TrueWind.h"
#include "input/UDPConnection.h"

#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QFile>

#include <cmath>

using namespace ovtest;

namespace {

// Records each published true wind: counts the publications and keeps the last smoothed direction
// and speed, which the tests compare with their tables.
struct Winds : Listener<CDataTrueWind>
{
    int count = 0;
    float direction = 0, speed = 0;
    void OnUpdate(CDataTrueWind &w) override
    {
        ++count;
        direction = w.damping.direction;
        speed = w.damping.speed;
    }
};

// Counts mast rotation publications and keeps the last angle, so a row can check both whether an
// XDR line published and what it carried.
struct Mast : Listener<CMastRotation>
{
    int count = 0;
    float angle = 0;
    void OnUpdate(CMastRotation &m) override
    {
        ++count;
        angle = m.angle;
    }
};

// Clears the live and the average records alike (smoothing vector, last reading time and both
// ranges) and restores the time constants 10 and 300, so every test starts from a first reading.
void resetWind()
{
    for (CDataTrueWind *w : {&CDataTrueWind::theTrueWind, &CDataTrueWind::theAverageTrueWind}) {
        w->damping.SetXY(0, 0, 0);
        w->damping.last_time = 0;
        w->speed_range.reset();
        w->direction_range.reset();
    }
    CDataTrueWind::time_constant = 10;
    CDataTrueWind::avg_wind_time_constant = 300;
}

} // namespace

class tst_TrueWind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before every data row too, so no row inherits smoothing or ranges from the
    // one before.
    void init() { resetWind(); }
    // Drops the UDP connection that captureOverUdp creates, so no later test still receives from
    // it.
    void cleanup() { CDataConnection::AppWasDestroyed(); }

    // Each row: readings (direction, speed, seconds after 1e9), the time
    // constant, then the live and average direction and speed expected.
    void smoothing_data()
    {
        QTest::addColumn<QList<QList<double>>>("readings");
        QTest::addColumn<float>("timeConstant");
        QTest::addColumn<float>("liveDirection");
        QTest::addColumn<float>("liveSpeed");
        QTest::addColumn<float>("averageDirection");
        QTest::addColumn<float>("tolerance");
        QTest::newRow("first reading jumps") << QList<QList<double>>{{270, 12, 0}} << 10.f << 270.f << 12.f << 270.f << 0.5f;
        // With a 10 s time constant a reading 1 s later moves the live direction about a tenth of
        // the 10 degree step, 270 to 271; the 300 s average barely moves from 270.
        QTest::newRow("second 1 s later") << QList<QList<double>>{{270, 12, 0}, {280, 12, 1}} << 10.f << 271.f << 12.f
                                          << 270.f << 1.f;
        // 15 s is beyond the 10 s time constant, so the second reading replaces the first
        // outright: 300 degrees, 8 kn.
        QTest::newRow("15 s apart unsmoothed") << QList<QList<double>>{{270, 12, 0}, {300, 8, 15}} << 10.f << 300.f << 8.f
                                               << 270.f << 0.6f;
        // A speed of 0.05 is below the 0.1 calm limit checked below, so the direction comes out 0
        // whatever was sent.
        QTest::newRow("calm") << QList<QList<double>>{{123, 0.05, 0}} << 10.f << 0.f << 0.05f << 0.f << 0.01f;
        // A 0.08 s gap already exceeds a 0.05 s time constant, so 0 degrees is taken as it is,
        // while the average still holds 270.
        QTest::newRow("time constant 0.05: no smoothing")
            << QList<QList<double>>{{270, 12, 0}, {0, 12, 0.08}} << 0.05f << 0.f << 12.f << 270.f << 0.6f;
    }
    void smoothing()
    {
        QFETCH(QList<QList<double>>, readings);
        QFETCH(float, timeConstant);
        QFETCH(float, liveDirection);
        QFETCH(float, liveSpeed);
        QFETCH(float, averageDirection);
        QFETCH(float, tolerance);
        CDataTrueWind::time_constant = timeConstant;
        Winds winds;
        for (const QList<double> &r : readings)
            Feed_TrueWind_from_MWD::Take(float(r[0]), float(r[1]), 1e9 + r[2]);
        QCOMPARE(winds.count, readings.size());
        const VelocityDamping &live = CDataTrueWind::theTrueWind.damping;
        QVERIFY2(std::fabs(live.direction - liveDirection) <= tolerance, QByteArray::number(live.direction));
        QVERIFY2(std::fabs(live.speed - liveSpeed) <= 0.05f, QByteArray::number(live.speed));
        const VelocityDamping &avg = CDataTrueWind::theAverageTrueWind.damping;
        QVERIFY2(std::fabs(avg.direction - averageDirection) <= tolerance, QByteArray::number(avg.direction));
        // A calm has no direction: the unit vector must be zero, not merely the speed small.
        if (live.speed <= 0.1f)
            QVERIFY(live.unit_east == 0 && live.unit_north == 0);
    }

    // A wind swinging across north ranges over the 20 degrees between, not
    // the 340 the other way round.
    void rangeThroughNorth_data()
    {
        QTest::addColumn<QList<double>>("directions");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // 10 after 350 is carried on to 370, the nearer way round, so the range is 350 to 370; the
        // next row runs the other way, down to -10.
        QTest::newRow("350 then 10") << QList<double>{350, 10} << 350.0 << 370.0;
        QTest::newRow("10 then 350") << QList<double>{10, 350} << -10.0 << 10.0;
        QTest::newRow("355, 5, 355") << QList<double>{355, 5, 355} << 355.0 << 365.0;
        // Steps of 90 degrees keep winding on, so for this row low and high bound the running
        // direction rather than the range.
        QTest::newRow("two turns clockwise")
            << QList<double>{0, 90, 180, 270, 0, 90, 180, 270, 0, 90, 180, 270, 350, 10} << -180.0 << 540.0;
    }
    void rangeThroughNorth()
    {
        QFETCH(QList<double>, directions);
        QFETCH(double, low);
        QFETCH(double, high);
        // Readings start at 1e9 s and step 15 s, beyond the 10 s time constant set by resetWind.
        double t = 1e9;
        for (double d : directions) {
            Feed_TrueWind_from_MWD::Take(float(d), 10, t);
            t += 15; // beyond the smoothing: each reading is taken as it is
        }
        const MinMaxRange &r = CDataTrueWind::theTrueWind.direction_range;
        // Short rows are checked against their exact range to a degree; the long row only needs a
        // full circle covered.
        if (directions.size() <= 3) {
            // Whole degrees from the table.
            QVERIFY2(std::fabs(r.GetMin() - low) <= 1, QByteArray::number(r.GetMin()));
            QVERIFY2(std::fabs(r.GetMax() - high) <= 1, QByteArray::number(r.GetMax()));
        } else {
            // Round and round: the range covers the whole circle, and the
            // running direction stays within a turn of 0-360.
            QVERIFY2(r.GetMax() - r.GetMin() >= 359, QByteArray::number(r.GetMin()) + " " +
                                                         QByteArray::number(r.GetMax()));
            const float last = CDataTrueWind::theTrueWind.range_direction;
            QVERIFY2(last >= low && last < high, QByteArray::number(last));
        }
    }

    // The MWD lines of a real capture over UDP: the live record follows
    // them (the last one within the smoothing of its neighbours).
    void captureOverUdp()
    {
        QFile f(sharedDir() + "/testdata/nmea/gpsd_bundg_zeus_9.nmea");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> mwd;
        // Only the MWD lines are kept, each ended with CR LF as on the wire, one per datagram.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("$WIMWD"))
                mwd.append(line.trimmed() + "\r\n");
        QVERIFY(mwd.size() >= 100);
        const int port = freeUdpPort();
        CUDPConnection::saved_port = port;
        CUDPConnection::saved_network.clear();
        // Type 79 selects the UDP connection, as the cast below confirms.
        CDataConnection::gps_connection_type = 79;
        CDataConnection::CreateConnection();
        QVERIFY(dynamic_cast<CUDPConnection *>(CDataConnection::theConnection));
        Winds winds;
        QUdpSocket out;
        for (const QByteArray &line : mwd)
            out.writeDatagram(line, QHostAddress::LocalHost, quint16(port));
        // Waits until every datagram has been parsed and published; the event loop must run for
        // the socket to deliver them.
        QTRY_COMPARE(winds.count, mwd.size());
        // The capture's wind lies between 326.6 and 335.1 degrees true and
        // 10.4 and 11.8 kn; smoothing keeps the reading inside.
        QVERIFY2(winds.direction >= 326 && winds.direction <= 336, QByteArray::number(winds.direction));
        QVERIFY2(winds.speed >= 10.3f && winds.speed <= 11.9f, QByteArray::number(winds.speed));
    }

    void mastRotation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("published");
        QTest::addColumn<float>("angle");
        QTest::newRow("MAST") << QByteArray("$IIXDR,A,-12.5,D,MAST") << 1 << -12.5f;
        // Only a transducer named exactly MAST publishes; MAST1 and other names are ignored.
        QTest::newRow("MAST1") << QByteArray("$IIXDR,A,7.0,D,MAST1") << 0 << 0.f;
        QTest::newRow("other transducer") << QByteArray("$IIXDR,C,19.52,C,TempAir") << 0 << 0.f;
    }
    void mastRotation()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, published);
        QFETCH(float, angle);
        Mast mast;
        // The checksum is added and the line end trimmed before dispatch, with no connection given
        // as the source.
        QByteArray line = withChecksum(body).trimmed();
        CNMEASentence::DispatchSentence(line.data(), nullptr);
        QCOMPARE(mast.count, published);
        if (published)
            QCOMPARE(mast.angle, angle);
    }
};

QTEST_GUILESS_MAIN(tst_TrueWind)
#include "tst_TrueWind.moc"
