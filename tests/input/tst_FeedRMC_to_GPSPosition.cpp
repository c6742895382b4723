// The position feed: real captures against gpsd's own decoder, the talker
// choice, and absent fields that must stay absent.
#include "input/DataConnection.h"
#include "input/FeedRMC_to_GPSPosition.h"
#include "input/OverlayGPSPosition.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <map>
#include <vector>

namespace {

COverlayGPSPosition &own() { return COverlayGPSPosition::theLatestPosition; }

struct PositionSink : Listener<CDataGPSPosition>
{
    struct Fix
    {
        double time, latitude, longitude;
        int status;
        const void *source;
    };
    std::vector<Fix> fixes;
    void OnUpdate(CDataGPSPosition &p) override
    {
        fixes.push_back({p.fix_time, p.latitude, p.longitude, p.fix_status, own().position_source});
    }
};

class TestConnection : public CDataConnection
{
public:
    bool Open() override { return true; }
    void Close() override {}
};

bool feed(const QByteArray &line, CDataConnection *source = nullptr)
{
    QByteArray copy = line;
    return CNMEASentence::DispatchSentence(copy.data(), source);
}

// Feeds a sentence body ("$" up to the last field) with its checksum.
bool feedBody(const QByteArray &body, CDataConnection *source = nullptr)
{
    QByteArray line = body;
    line.resize(line.size() + 4);
    CNMEASentence::compute_checksum(line.data());
    return CNMEASentence::DispatchSentence(line.data(), source);
}

void resetOwnShip()
{
    CFeedRMC_to_GPSPosition::the_feed.reset();
    COverlayGPSPosition &o = own();
    o.fix_status = 0;
    o.latitude = o.longitude = 999;
    o.altitude = -9999;
    o.mode = CDataAltitude::GPS_ONLY;
    o.last_time = 0;
    o.compass.heading = 999;
    o.accuracy = 0;
    o.reset_history();
}

} // namespace

class tst_FeedRMC_to_GPSPosition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }
    void init() { resetOwnShip(); }

    void capturesAgreeWithGpsdecode_data()
    {
        QTest::addColumn<QString>("capture");
        const QDir dir(ovtest::sharedDir() + "/testdata/nmea");
        for (const QString &f : dir.entryList({"gpsd_*.nmea"}, QDir::Files))
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
    }
    void capturesAgreeWithGpsdecode()
    {
        QFETCH(QString, capture);
        if (QStandardPaths::findExecutable("gpsdecode").isEmpty())
            QSKIP("gpsdecode (gpsd-clients) is not installed");
        QProcess decode;
        decode.setStandardInputFile(capture);
        decode.start("gpsdecode", {"-j"});
        QVERIFY(decode.waitForFinished(60000));
        // gpsd's fixes by second of the day (its dates may carry a GPS week
        // rollover, so the day is left out).
        std::multimap<int, std::pair<double, double>> reference;
        for (const QByteArray &row : decode.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(row).object();
            if (o.value("class").toString() != "TPV" || !o.contains("lat") || !o.contains("time"))
                continue;
            const QDateTime t = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
            reference.emplace(int(t.time().msecsSinceStartOfDay() / 1000),
                              std::make_pair(o.value("lat").toDouble(), o.value("lon").toDouble()));
        }

        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TestConnection source;
        PositionSink sink;
        while (!file.atEnd())
            feed(file.readLine().trimmed(), &source);

        int matched = 0;
        for (const PositionSink::Fix &f : sink.fixes) {
            QVERIFY2(std::fabs(f.latitude) <= 90 || f.latitude == 999, "a position off the earth");
            if (f.status == 0 || f.source != &CFeedRMC_to_GPSPosition::kFromRMC)
                continue;
            const int second = int(std::fmod(f.time, 86400));
            auto [from, to] = reference.equal_range(second);
            if (from == to)
                continue;
            double best = 1e9;
            for (auto it = from; it != to; ++it)
                best = std::min(best, std::max(std::fabs(it->second.first - f.latitude),
                                               std::fabs(it->second.second - f.longitude)));
            QVERIFY2(best < 1.1e-6, qPrintable(QString("at %1 s: off by %2°").arg(f.time, 0, 'f', 1).arg(best)));
            ++matched;
        }
        if (reference.empty() || sink.fixes.empty())
            return;
        qInfo() << QFileInfo(capture).fileName() << "positions matched with gpsdecode:" << matched;
    }

    // Each row: the lines fed in order, then what the own ship shows.
    void talkers_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("latitude");
        const QString gp = "$GPRMC,120000,A,1000.000,N,02000.000,E,0.0,0.0,010120,,,A";
        const QString gn = "$GNRMC,120000,A,1100.000,N,02000.000,E,0.0,0.0,010120,,,A";
        const QString gl = "$GLRMC,120000,A,1200.000,N,02000.000,E,0.0,0.0,010120,,,A";
        QTest::newRow("GN wins over GP once there is a fix") << QStringList{gn, gp} << 11.0;
        QTest::newRow("GP wins over GL") << QStringList{gp, gl} << 10.0;
        QTest::newRow("GL alone is used") << QStringList{gl, gl} << 12.0;
        // A receiver that loses its multi-constellation fix and comes back
        // on GPS alone: GGA restores the fix before the first GPRMC.
        const QString gnLost = "$GNRMC,120001,V,1100.000,N,02000.000,E,0.0,0.0,010120,,,N";
        const QString ggaGp = "$GPGGA,120002,1000.000,N,02000.000,E,1,08,0.9,5.0,M,46.9,M,,";
        QTest::newRow("an invalid RMC frees the talker") << QStringList{gn, gnLost, ggaGp, gp} << 10.0;
    }
    void talkers()
    {
        QFETCH(QStringList, lines);
        QFETCH(double, latitude);
        for (const QString &l : lines) {
            QByteArray line = l.toLatin1();
            line.resize(line.size() + 4);
            CNMEASentence::compute_checksum(line.data());
            feed(line);
        }
        QCOMPARE(own().latitude, latitude);
    }

    // After an RMC receiver goes away (new connection or fix lost), GGA
    // moves the ship again.
    void rmcSeenEndsWithConnectionAndFixLoss()
    {
        PositionSink sink;
        feed("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
        QCOMPARE(sink.fixes.size(), size_t(1));
        const QByteArray gga = "$GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
        feedBody(gga);
        QCOMPARE(sink.fixes.size(), size_t(1));

        own().OnHeartbeat(); // the fix times out
        QCOMPARE(own().fix_status, 0);
        const size_t afterLoss = sink.fixes.size();
        feedBody(gga);
        QCOMPARE(sink.fixes.size(), afterLoss + 1);

        feed("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
        TestConnection next; // a new connection
        feedBody(gga);
        QCOMPARE(sink.fixes.size(), afterLoss + 3);
    }

    // Absent and malformed fields never become values.
    void absentStaysAbsent()
    {
        PositionSink sink;
        // A GGA with a position but without altitude (as the Saab R4 sends).
        feed("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
        const double altitude = own().altitude;
        QVERIFY(std::fabs(altitude - 545.4) < 0.01);
        feedBody("$GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,,M,,M,,");
        QVERIFY2(std::fabs(own().altitude - altitude) < 1 || own().altitude == -9999,
                 qPrintable(QString::number(own().altitude)));
        QVERIFY(own().altitude != 0);

        // An HDG without a heading leaves the compass alone.
        feed("$SDHDG,,,,,*70");
        QCOMPARE(own().compass.heading, 999.0f);

        // A malformed latitude is no position, not a fix at 0°.
        const size_t before = sink.fixes.size();
        QVERIFY(feedBody("$GPRMC,123521,A,48O7.038,N,01131.000,E,0.0,0.0,230394,,,A"));
        QCOMPARE(sink.fixes.size(), before);
        QVERIFY(own().latitude > 48);
    }

    // The feed states the accuracy, so an approximate position's 10,000 m
    // does not hide a receiver's ship.
    void accuracyIsSet()
    {
        own().accuracy = 10000;
        feed("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
        QCOMPARE(own().accuracy, 0.0f);
    }

    void fixStatus_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("status");
        const QString gga2 = "$GPGGA,123519,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,,";
        const QString rmcA = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
        const QString rmcV = "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
        const QString rmcVA = "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A";
        QTest::newRow("GGA 2 then valid RMC keeps 2") << QStringList{gga2, rmcA} << 2;
        QTest::newRow("GGA 2 then invalid RMC") << QStringList{gga2, rmcV} << 0;
        QTest::newRow("status V with mode A is valid") << QStringList{rmcVA} << 1;
    }
    void fixStatus()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        for (const QString &l : lines) {
            QByteArray line = l.toLatin1();
            line.resize(line.size() + 4);
            CNMEASentence::compute_checksum(line.data());
            feed(line);
        }
        QCOMPARE(own().fix_status, status);
    }
};

QTEST_GUILESS_MAIN(tst_FeedRMC_to_GPSPosition)
#include "tst_FeedRMC_to_GPSPosition.moc"
