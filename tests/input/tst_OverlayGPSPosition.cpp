// The own ship: heading and course rules, the fix time-out, the state file
// under a writer killed amid saves, and the NMEA debug log in the shared
// temporary folder.
#include "input/DataConnection.h"
#include "input/OverlayGPSPosition.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// All tests share the one theLatestPosition object, so each test first resets whatever its checks
// depend on.
COverlayGPSPosition &own() { return COverlayGPSPosition::theLatestPosition; }

// It counts position updates and records lastAction of each overlay update. fixTimesOutOnce relies
// on an instance receiving updates from the moment it is constructed.
struct Notices : Listener<CDataGPSPosition>, Listener<COverlayObject>
{
    int positions = 0;
    std::vector<int> actions;
    void OnUpdate(CDataGPSPosition &) override { ++positions; }
    void OnUpdate(COverlayObject &o) override { actions.push_back(o.lastAction()); }
};

// Drives the own ship east at `knots` with one fix a second from t0,
// starting `along` seconds of travel east of a fixed point.
void sail(double t0, int seconds, double knots, float accuracy, double along = 0)
{
    COverlayGPSPosition &o = own();
    CSimpleGrid start;
    start.SetOrigin(50, -5);
    for (int i = 0; i <= seconds; ++i) {
        double lat = 0, lon = 0;
        // This is metres travelled east of 50 N, 5 W. At 6 kn a second is 6 × 1852 / 3600 = 3.087
        // m, so 130 s come to about 401 m.
        start.xy_to_latlon(knots * 1852 / 3600 * (along + i), 0, lat, lon);
        // Each fix is marked valid with its own time before the position is set, matching one fix
        // a second from t0.
        o.fix_status = 1;
        o.fix_time = t0 + i;
        o.accuracy = accuracy;
        o.set_latlon(lat, lon);
        // A course of 90 (east) matches the track that the positions trace.
        o.set_course(90, float(knots));
        o.DispatchPositionUpdate();
    }
}

// An unreadable or missing file gives an empty array, which the callers treat as no file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One generation of the state file: every saved value derives from `gen`.
void setGeneration(COverlayGPSPosition &o, int gen)
{
    // Each saved value is a known function of gen. For gen 4 they are odometer 6, time constant 4,
    // last_time 4.5, offset -4, user offset 1 and pressure 1004, so a reader can recover gen from
    // odometer_total / 1.5 and check the rest.
    o.odometer_total = gen * 1.5;
    o.mode = CDataAltitude::GPS_ONLY;
    o.gps_time_const = gen;
    o.last_time = gen + 0.5;
    o.smoothed_offset = -gen;
    o.user_offset = gen * 0.25;
    o.reference_pressure = 1000 + gen;
    o.baro_time_const = 0.5;
}

// The writer of the crash test: saves the state file generation after
// generation from `first` on and reports each finished save on stdout.
int runWriter(const std::string &file, int first)
{
    // This loop never ends on its own; the parent test kills the process.
    for (int gen = first;; ++gen) {
        setGeneration(own(), gen);
        // A generation is reported only when WriteFile succeeded.
        if (own().WriteFile(file, OV_HWND(), COverlayGPSPosition::kFileMagic))
            std::printf("saved %d\n", gen);
        // Flushing after each line lets the parent see a report before it kills the writer.
        std::fflush(stdout);
    }
}

// The state file as the independent reader decodes it.
QJsonObject readStateFile(const QString &file)
{
    // There are two sections: one f64 (the odometer), then seven values whose order matches
    // expected[] in the crash test, with the mode as i32.
    const char *schema = R"([{"section": ["f64"]}, {"section": ["f64", "f64", "f64", "f64", "i32", "f64", "f64"]}])";
    QProcess p;
    p.start(ovtest::python(), {ovtest::sourceDir() + "/tests/core/ovformats.py", "read-ovtf", schema, file, "0x23592A83"});
    // A timeout or a failing reader yields an empty object, which then fails the check on "end".
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

class tst_OverlayGPSPosition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void heading_data()
    {
        QTest::addColumn<float>("in");
        QTest::addColumn<float>("stored");
        QTest::newRow("365") << 365.f << 5.f;
        QTest::newRow("-10") << -10.f << 350.f;
        // Out-of-range values wrap into 0 to 360, except 900, which is cleared to the 999 marker.
        QTest::newRow("900 clears") << 900.f << 999.f;
    }
    void heading()
    {
        QFETCH(float, in);
        QFETCH(float, stored);
        // A fresh CompassDamping keeps a heading left by an earlier row from damping the stored
        // value.
        own().compass = CompassDamping();
        own().set_heading(in, 1000);
        QCOMPARE(own().compass.heading, stored);
    }

    void slowCourseGivesNoVector()
    {
        own().set_course(45, 0.05f);
        QCOMPARE(own().gps_course, 45.f);
        // At 0.05 kn the course is kept, but speed and both vector components are zeroed.
        QCOMPARE(own().gps_speed, 0.f);
        QCOMPARE(own().gps_east, 0.f);
        QCOMPARE(own().gps_north, 0.f);
    }

    // No position for 5 s gives exactly one loss notice.
    void fixTimesOutOnce()
    {
        Notices n;
        own().fix_status = 1;
        own().fix_time = 1000;
        own().set_latlon(48, 11);
        own().DispatchPositionUpdate();
        QCOMPARE(n.positions, 1);
        QCOMPARE(own().countdown, 50);
        own().OnHeartbeat();
        // The first heartbeat is expected to drop the fix and set altitude to the -9999 marker.
        QCOMPARE(own().fix_status, 0);
        QCOMPARE(own().altitude, -9999.0);
        own().OnHeartbeat();
        QCOMPARE(n.positions, 2);
        // The second heartbeat brings the second position notice. The overlay sees a move followed
        // by an appearance change, and nothing more.
        QCOMPARE(n.actions, (std::vector<int>{COverlayObject::ADDED_OR_MOVED, COverlayObject::APPEARANCE}));
    }

    void averaging_data()
    {
        QTest::addColumn<float>("accuracy");
        QTest::addColumn<bool>("averaged");
        QTest::newRow("accurate") << 5.f << true;
        QTest::newRow("20 m suspends averaging") << 20.f << false;
    }
    void averaging()
    {
        QFETCH(float, accuracy);
        QFETCH(bool, averaged);
        // History and averages are reset to zero and the 999 marker, so only this run's fixes
        // count.
        own().reset_history();
        own().averaged_speed = 0;
        own().averaged_course = 999;
        own().odometer_total = 0;
        // This sails 131 fixes at 6 kn from t = 1e6 with the row's accuracy.
        sail(1e6, 130, 6, accuracy);
        if (!averaged) {
            QCOMPARE(own().averaged_speed, 0.f);
            // At 20 m accuracy nothing enters the history.
            QCOMPARE(own().history_count, 0);
            return;
        }
        QVERIFY2(std::fabs(own().averaged_speed - 6) < 0.05, qPrintable(QString::number(own().averaged_speed)));
        QCOMPARE(own().averaged_course, 90.f);
        // The test expects exactly 10 history entries after a run of 130 s.
        QCOMPARE(own().history_count, 10);
    }

    // The odometer survives a crash: it is saved when its anchor advances,
    // at most once a minute.
    void odometerSavedAsItAdvances()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("gpsdata.ovtf");
        // A non-empty state_file enables saving; it is cleared after the run so that later tests
        // write nothing.
        own().state_file = file.toStdString();
        own().reset_history();
        own().odometer_total = 0;
        sail(2e6, 150, 6, 5);
        own().state_file.clear();
        // 150 s at 6 kn is about 463 m, well over 100.
        QVERIFY(own().odometer_total > 100);
        const QByteArray saved = fileBytes(file);
        QVERIFY(!saved.isEmpty());
        COverlayGPSPosition reread;
        QVERIFY(reread.ReadFile(file.toStdString(), OV_HWND(), COverlayGPSPosition::kFileMagic));
        QVERIFY(reread.odometer_total > 100);
        // Within the minute, a later advance does not write again.
        own().state_file = file.toStdString();
        // Passing along = 151 continues the track where the first run ended, so the odometer
        // advances without a jump.
        sail(2e6 + 151, 150, 6, 5, 151);
        own().state_file.clear();
        QCOMPARE(fileBytes(file), saved);
    }

    // A writer killed at any moment amid saves leaves the state file one
    // whole generation, never older than the last save it reported.
    void killedWriterLeavesWholeGeneration()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("gpsdata.ovtf");
        int reported = 0;
        // Each round starts a writer at reported + 1, so generations only grow across rounds.
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            // stderr passes straight through while stdout carries the "saved N" reports.
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(),
                         {"--writer", file, QString::number(reported + 1)});
            QVERIFY(writer.waitForStarted());
            // bounded(6) yields 0 to 5, so each writer is killed after 1 to 6 reported saves.
            const int target = 1 + int(QRandomGenerator::global()->bounded(6));
            int saves = 0;
            while (saves < target) {
                // Each wait is bounded by kHangMs, so a stalled writer fails the test instead of
                // hanging it.
                QVERIFY(writer.waitForReadyRead(ovtest::kHangMs));
                while (writer.canReadLine()) {
                    const QByteArray line = writer.readLine();
                    if (line.startsWith("saved ")) {
                        ++saves;
                        reported = line.mid(6).trimmed().toInt();
                    }
                }
            }
            writer.kill();
            QVERIFY(writer.waitForFinished());

            const QJsonObject o = readStateFile(file);
            // The reader must reach the end with nothing skipped and nothing failed, which means
            // the file is one whole write.
            QVERIFY2(o.value("end").toBool() && !o.value("skipped").toBool() && !o.contains("failed"),
                     qPrintable(QJsonDocument(o).toJson()));
            const QJsonArray values = o.value("values").toArray();
            const QJsonArray altitude = values[1].toArray();
            const double gen = values[0].toArray()[0].toDouble() / 1.5;
            // The writer may finish a save after its last report was read, so with reported 7 a
            // file of gen 8 passes, while 6 or 7.5 fails.
            QVERIFY2(gen >= reported && gen == std::floor(gen), qPrintable(QString::number(gen)));
            const double expected[] = {gen, gen + 0.5, -gen, gen * 0.25, CDataAltitude::GPS_ONLY, 1000 + gen, 0.5};
            QCOMPARE(altitude.size(), qsizetype(std::size(expected)));
            for (qsizetype i = 0; i < altitude.size(); ++i)
                QCOMPARE(altitude[i].toDouble(), expected[i]);

            // The program reads it back as the same generation.
            COverlayGPSPosition reread;
            QVERIFY(reread.ReadFile(file.toStdString(), OV_HWND(), COverlayGPSPosition::kFileMagic));
            QCOMPARE(reread.odometer_total, gen * 1.5);
            QCOMPARE(reread.reference_pressure, 1000 + gen);
            // The next writer then starts past the generation actually on disk.
            reported = int(gen);
        }
    }

    // The log is the user's alone and never written through a planted link.
    void debugLogIsPrivateAndFollowsNoLink()
    {
        const QString path = QString::fromStdString(CDataConnection::debugFilePath());
        // The folder must exist before a link can be placed at the log path.
        QDir().mkpath(QFileInfo(path).path());
        const QString target = QFileInfo(path).path() + "/victim";
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        // A symbolic link to the victim file is placed where the log will be written.
        QVERIFY(QFile::link(target, path));
        CDataConnection::startDebug();
        QVERIFY(CDataConnection::isDebugging());
        CDataConnection::DebugLog("$GPRMC");
        CDataConnection::stopDebug(OV_HWND());
        // After logging, the path must be a plain file, and the victim must still hold only
        // "keep".
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("keep"));
        struct stat st{};
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &st), 0);
        // Only the owner's read and write bits may be set.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QFile log(path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("$GPRMC\n"));
    }
};

int main(int argc, char **argv)
{
    // When run as "--writer file first", the same binary becomes the crash test's writer child and
    // runs no tests.
    if (argc >= 4 && std::strcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        // runWriter loops forever, so this process ends only when it is killed.
        return runWriter(argv[2], std::atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    tst_OverlayGPSPosition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OverlayGPSPosition.moc"
