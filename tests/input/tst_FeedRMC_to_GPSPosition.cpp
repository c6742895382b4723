// The position feed: real captures against gpsd's own decoder, the talker
// choice, and absent fields that must stay absent.
#include "input/DataConnection.h"
#include "input/FeedRMC_to_GPSPosition.h"
#include "input/NMEA_GPS.h"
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
        float speed, course;
    };
    std::vector<Fix> fixes;
    void OnUpdate(CDataGPSPosition &p) override
    {
        fixes.push_back({p.fix_time, p.latitude, p.longitude, p.fix_status, own().position_source, p.gps_speed,
                         p.gps_course});
    }
};

// The positions the feed publishes from GGA, each with the altitude of the
// GGA that gave it. Subscribed after the feed, so each GGA reaches the feed
// first.
struct GgaAltitudes : Listener<CNMEA_GPS::GGA>
{
    struct Fix
    {
        double latitude, longitude;
        bool has_altitude;
        float altitude;
    };
    explicit GgaAltitudes(const PositionSink &s) : sink(s) {}
    const PositionSink &sink;
    size_t seen = 0;
    QList<Fix> fixes;
    void OnUpdate(CNMEA_GPS::GGA &s) override
    {
        if (sink.fixes.size() == seen)
            return;
        seen = sink.fixes.size();
        const PositionSink::Fix &f = sink.fixes.back();
        if (f.source == &CFeedRMC_to_GPSPosition::kFromGGA)
            fixes.append({f.latitude, f.longitude, s.has_altitude, s.altitude});
    }
};

// gpsd's decode of NMEA bytes: its reports of time, position and velocity.
QList<QJsonObject> gpsdecode(const QByteArray &bytes)
{
    QList<QJsonObject> out;
    QProcess decode;
    decode.start("gpsdecode", {"-j"});
    if (!decode.waitForStarted())
        return out;
    decode.write(bytes);
    decode.closeWriteChannel();
    if (!decode.waitForFinished(60000))
        return out;
    for (const QByteArray &row : decode.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(row).object();
        if (o.value("class").toString() == "TPV")
            out.append(o);
    }
    return out;
}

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
bool feedBodyFeedRMCtoGPSPosition(const QByteArray &body, CDataConnection *source = nullptr)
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

    // Every capture through the feed, its RMC and its GGA lines through
    // gpsd's decoder: in order, each fix the feed publishes from RMC agrees
    // with gpsd's report in date and time, position, speed and course, and
    // the positions the feed publishes from GGA alone, with the altitudes it
    // reads, agree with gpsd's. The number of fixes compared is part of each
    // row.
    void capturesAgreeWithGpsdecode_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::addColumn<int>("rmcFixes");
        QTest::addColumn<int>("ggaFixes");
        const QDir dir(ovtest::sharedDir() + "/testdata/nmea");
        const struct
        {
            const char *file;
            int rmc, gga;
        } rows[] = {
            {"gpsd_GPSmap-76S.nmea", 0, 11},
            {"gpsd_bundg_zeus_9.nmea", 145, 137},
            {"gpsd_firefly-II.nmea", 22, 0},
            {"gpsd_gp-320fw-2019-04-07-coldboot.nmea", 0, 1},
            {"gpsd_humminbird-M37.nmea", 16, 7},
            {"gpsd_saab-r4.nmea", 11, 0},
            {"gpsd_ublox-zed-f9p-nmea.nmea", 28, 28},
        };
        for (const auto &row : rows)
            QTest::newRow(row.file) << dir.filePath(row.file) << row.rmc << row.gga;
    }
    void capturesAgreeWithGpsdecode()
    {
        QFETCH(QString, capture);
        QFETCH(int, rmcFixes);
        QFETCH(int, ggaFixes);
        if (QStandardPaths::findExecutable("gpsdecode").isEmpty())
            QSKIP("gpsdecode (gpsd-clients) is not installed");
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QByteArray rmcOnly, ggaOnly;
        for (const QByteArray &line : lines) {
            if (line.size() > 6 && line.mid(3, 3) == "RMC")
                rmcOnly += line + '\n';
            if (line.size() > 6 && line.mid(3, 3) == "GGA")
                ggaOnly += line + '\n';
        }

        // Fed one kind at a time, gpsd reports once per sentence, from that
        // sentence alone, in order; it leaves out the first, which only
        // starts its cycle.
        QList<QJsonObject> rmcReference;
        for (const QJsonObject &o : gpsdecode(rmcOnly))
            if (o.contains("lat"))
                rmcReference.append(o);
        TestConnection source;
        QList<PositionSink::Fix> rmc;
        {
            PositionSink sink;
            for (const QByteArray &line : lines)
                feed(line.trimmed(), &source);
            for (const PositionSink::Fix &f : sink.fixes) {
                QVERIFY2(std::fabs(f.latitude) <= 90 || f.latitude == 999, "a position off the earth");
                if (f.status != 0 && f.source == &CFeedRMC_to_GPSPosition::kFromRMC)
                    rmc.append(f);
            }
        }
        // gpsd takes no fix from an RMC with status "V", even in simulator
        // mode "S" (as the GPSmap 76S sends them), which the feed takes:
        // such a capture has no RMC fix to compare.
        const qsizetype rmcSkipped = rmcReference.isEmpty() ? 0 : rmc.size() - rmcReference.size();
        QVERIFY2(rmcSkipped == 0 || rmcSkipped == 1,
                 qPrintable(QString("%1 RMC fixes against gpsd's %2").arg(rmc.size()).arg(rmcReference.size())));
        // gpsd moves dates of old receivers by whole 1024-week GPS rollovers;
        // a date that differs otherwise is wrong.
        constexpr qint64 kRollover = 1024 * 7 * 86400;
        for (qsizetype i = 0; i < rmcReference.size(); ++i) {
            const QJsonObject &report = rmcReference.at(i);
            const PositionSink::Fix &f = rmc.at(i + rmcSkipped);
            const QString at = QString("RMC fix %1 at %2: ").arg(i + rmcSkipped).arg(f.time, 0, 'f', 1);
            const qint64 apart =
                QDateTime::fromString(report.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch() / 1000 -
                qint64(std::floor(f.time));
            QVERIFY2(apart >= 0 && apart % kRollover == 0,
                     qPrintable(at + "gpsd's time is " + report.value("time").toString()));
            const double off = std::max(std::fabs(report.value("lat").toDouble() - f.latitude),
                                        std::fabs(report.value("lon").toDouble() - f.longitude));
            QVERIFY2(off < 1.1e-6, qPrintable(at + QString("off by %1°").arg(off)));
            // gpsd gives metres per second to 3 places; the feed knots, and
            // none below 0.1 kn.
            const double speed = report.value("speed").toDouble(-1);
            QVERIFY2(speed >= 0, qPrintable(at + "gpsd reports no speed"));
            const double kn = 1852.0 / 3600;
            QVERIFY2(f.speed > 0 ? std::fabs(f.speed * kn - speed) < 1e-3 : speed < 0.1 * kn + 1e-3,
                     qPrintable(at + QString("speed %1 kn against %2 m/s").arg(f.speed).arg(speed)));
            const QString course =
                at + QString("course %1 against %2").arg(f.course).arg(report.value("track").toDouble(-1));
            QVERIFY2(report.contains("track") == (f.course < 900), qPrintable(course));
            if (f.course < 900)
                QVERIFY2(std::fabs(f.course - report.value("track").toDouble()) < 1e-3, qPrintable(course));
        }

        // GGA alone: the positions the feed publishes from it, with the
        // altitudes it reads, in order against gpsd's reports (which leave
        // out the first GGA).
        QList<QJsonObject> ggaReference;
        for (const QJsonObject &o : gpsdecode(ggaOnly))
            if (o.contains("lat"))
                ggaReference.append(o);
        resetOwnShip();
        PositionSink sink;
        GgaAltitudes gga(sink);
        for (const QByteArray &line : ggaOnly.split('\n'))
            feed(line.trimmed(), &source);
        // gpsd takes no position from a GGA without a satellite count (as
        // the Saab R4 sends them); such a capture has nothing to compare.
        const qsizetype skipped = ggaReference.isEmpty() ? 0 : gga.fixes.size() - ggaReference.size();
        QVERIFY2(skipped == 0 || skipped == 1, qPrintable(QString("%1 GGA fixes against gpsd's %2")
                                                              .arg(gga.fixes.size())
                                                              .arg(ggaReference.size())));
        for (qsizetype i = 0; i < ggaReference.size(); ++i) {
            const QJsonObject &o = ggaReference.at(i);
            const GgaAltitudes::Fix &f = gga.fixes.at(i + skipped);
            const QString at = QString("GGA fix %1: ").arg(i + skipped);
            QVERIFY2(std::fabs(o.value("lat").toDouble() - f.latitude) < 1.1e-6 &&
                         std::fabs(o.value("lon").toDouble() - f.longitude) < 1.1e-6,
                     qPrintable(at + QString("%1 %2 against %3 %4")
                                         .arg(f.latitude, 0, 'f', 9)
                                         .arg(f.longitude, 0, 'f', 9)
                                         .arg(o.value("lat").toDouble(), 0, 'f', 9)
                                         .arg(o.value("lon").toDouble(), 0, 'f', 9)));
            QVERIFY2(o.contains("altMSL") == f.has_altitude, qPrintable(at + "an altitude on one side only"));
            if (f.has_altitude)
                QVERIFY2(std::fabs(o.value("altMSL").toDouble() - f.altitude) < 1e-3,
                         qPrintable(at + QString("altitude %1 against %2")
                                             .arg(f.altitude)
                                             .arg(o.value("altMSL").toDouble())));
        }
        qInfo() << QFileInfo(capture).fileName() << "compared with gpsdecode: RMC fixes" << rmcReference.size()
                << "GGA fixes" << ggaReference.size();
        QCOMPARE(int(rmcReference.size()), rmcFixes);
        QCOMPARE(int(ggaReference.size()), ggaFixes);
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
        feedBodyFeedRMCtoGPSPosition(gga);
        QCOMPARE(sink.fixes.size(), size_t(1));

        own().OnHeartbeat(); // the fix times out
        QCOMPARE(own().fix_status, 0);
        const size_t afterLoss = sink.fixes.size();
        feedBodyFeedRMCtoGPSPosition(gga);
        QCOMPARE(sink.fixes.size(), afterLoss + 1);

        feed("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
        TestConnection next; // a new connection
        feedBodyFeedRMCtoGPSPosition(gga);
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
        feedBodyFeedRMCtoGPSPosition("$GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,,M,,M,,");
        QVERIFY2(std::fabs(own().altitude - altitude) < 1 || own().altitude == -9999,
                 qPrintable(QString::number(own().altitude)));
        QVERIFY(own().altitude != 0);

        // An HDG without a heading leaves the compass alone.
        feed("$SDHDG,,,,,*70");
        QCOMPARE(own().compass.heading, 999.0f);

        // A malformed latitude is no position, not a fix at 0°.
        const size_t before = sink.fixes.size();
        QVERIFY(feedBodyFeedRMCtoGPSPosition("$GPRMC,123521,A,48O7.038,N,01131.000,E,0.0,0.0,230394,,,A"));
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
