// The replay connection over real captures, junk and made files: positions
// come from valid lines only, one per tick, marked simulated (fix status 3);
// the end of the file starts again with a fresh simulation track; a file
// without any sentence stops with "Simulation file error" after one pass, and
// a read error at once; a missing file fails without starting a track.
#include "input/NMEASimulation.h"
#include "input/OverlayGPSPosition.h"

#include "core/file_save.h"

#include "support/TestShell.h"
#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace ovtest;

namespace {

struct FakeTracks : ISimulationTracks
{
    int starts = 0, ends = 0;
    ISimulationTracks *previous = InterfaceSlot<ISimulationTracks>::install(this);
    ~FakeTracks() override { InterfaceSlot<ISimulationTracks>::install(previous); }
    void startSimulation() override { ++starts; }
    void endSimulation() override { ++ends; }
};

struct Fixes : Listener<CDataGPSPosition>
{
    QList<int> status;
    QList<double> latitude;
    void OnUpdate(CDataGPSPosition &p) override
    {
        status.append(p.fix_status);
        latitude.append(p.latitude);
    }
};

} // namespace

class tst_NMEASimulation : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestShell *m_shell = nullptr;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return f.fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        m_shell = new TestShell;
    }
    void cleanupTestCase() { delete m_shell; }

    void replays_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("minLatitude");
        QTest::addColumn<double>("maxLatitude");
        const QString nmea = sharedDir() + "/testdata/nmea/";
        QTest::newRow("handheld") << nmea + "gpsd_GPSmap-76S.nmea" << 38.9 << 38.92;
        QTest::newRow("cold boot with junk") << nmea + "gpsd_gp-320fw-2019-04-07-coldboot.nmea" << 48.14 << 48.16;
        QTest::newRow("southern hemisphere") << nmea + "gpsd_ublox-zed-f9p-nmea.nmea" << -45.9 << -45.8;
    }
    void replays()
    {
        QFETCH(QString, file);
        QFETCH(double, minLatitude);
        QFETCH(double, maxLatitude);
        FakeTracks tracks;
        Fixes fixes;
        CNMEASimulation::filename = file.toStdString();
        CNMEASimulation sim;
        QVERIFY(sim.simulated);
        QVERIFY(sim.Open());
        QCOMPARE(tracks.starts, 1);
        const int lines = validLines(file).size();
        // Enough ticks to pass the end of the file at least once.
        int ticks = 0;
        while (tracks.starts < 2 && ticks < lines + 10) {
            const int before = fixes.status.size();
            sim.OnHeartbeat();
            ++ticks;
            QVERIFY(fixes.status.size() - before <= 1);
        }
        QCOMPARE(tracks.starts, 2);
        QVERIFY(fixes.status.contains(3));
        for (int i = 0; i < fixes.status.size(); ++i) {
            if (fixes.status[i] == 0)
                continue;
            QCOMPARE(fixes.status[i], 3);
            QVERIFY2(fixes.latitude[i] >= minLatitude && fixes.latitude[i] <= maxLatitude,
                     QByteArray::number(fixes.latitude[i]));
        }
        sim.Close();
        QCOMPARE(tracks.ends, 1);
    }

    // One RMC and one GGA a second: one position per tick, in file order.
    void onePositionPerTick()
    {
        QByteArray text;
        for (int s = 0; s < 3; ++s) {
            text += withChecksum("$GPRMC,10101" + QByteArray::number(s) + ",A,50" + QByteArray::number(10 + s) +
                                 ".000,N,00130.000,W,5.0,84.4,230394,,,D");
            text += withChecksum("$GPGGA,10101" + QByteArray::number(s) + ",50" + QByteArray::number(10 + s) +
                                 ".000,N,00130.000,W,2,08,1.0,10.0,M,0.0,M,,");
        }
        FakeTracks tracks;
        Fixes fixes;
        CNMEASimulation::filename = writeFile("seconds.nmea", text).toStdString();
        CNMEASimulation sim;
        QVERIFY(sim.Open());
        for (int i = 0; i < 3; ++i)
            sim.OnHeartbeat();
        QCOMPARE(fixes.status, (QList<int>{3, 3, 3}));
        QCOMPARE(fixes.latitude[0], 50 + 10 / 60.0);
        QCOMPARE(fixes.latitude[2], 50 + 12 / 60.0);
    }

    // A pass that finds no sentence stops the replay once, with the reason.
    void fileWithoutSentences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("no sentences here\r\nGPRMC,1,2,3\n");
        QByteArray noise(5000, 0);
        QRandomGenerator rng(26);
        for (char &c : noise) {
            do
                c = char(rng.bounded(256));
            while (c == '$' || c == '!');
        }
        QTest::newRow("random bytes") << noise;
    }
    void fileWithoutSentences()
    {
        QFETCH(QByteArray, bytes);
        FakeTracks tracks;
        Fixes fixes;
        CNMEASimulation::filename = writeFile("none.nmea", bytes).toStdString();
        CNMEASimulation sim;
        QVERIFY(sim.Open());
        for (int i = 0; i < 5; ++i)
            sim.OnHeartbeat();
        QCOMPARE(tracks.starts, 1);
        QCOMPARE(tracks.ends, 1);
        QCOMPARE(sim.status, std::string("Simulation file error"));
        QCOMPARE(m_shell->statusMessage(), QString("Simulation file error"));
        QVERIFY(fixes.status.isEmpty());
    }

    // Random bytes with sentence starts among them: nothing is taken for a
    // position, and the replay loops.
    // A read error amid the file (a failing memory card) stops the replay
    // there: starting over would replay the part before it without end.
    void readErrorStopsTheReplay()
    {
        QByteArray text;
        for (int s = 0; s < 3; ++s)
            text += withChecksum("$GPRMC,10101" + QByteArray::number(s) + ",A,5010.000,N,00130.000,W,5.0,84.4,230394,,,D");
        FakeTracks tracks;
        Fixes fixes;
        CNMEASimulation::filename = writeFile("failing.nmea", text).toStdString();
        CNMEASimulation sim;
        QVERIFY(sim.Open());
        std::fclose(sim.file);
        sim.file = failingStream(text);
        for (int i = 0; i < 10 && sim.file; ++i)
            sim.OnHeartbeat();
        QCOMPARE(fixes.status.size(), 3);
        QVERIFY(!sim.file);
        QCOMPARE(tracks.starts, 1);
        QCOMPARE(tracks.ends, 1);
        QCOMPARE(sim.status, std::string("Simulation file error"));
        QCOMPARE(m_shell->statusMessage(), QString("Simulation file error"));
    }

    void randomBytesLoop()
    {
        QByteArray noise(20000, 0);
        QRandomGenerator rng(74);
        for (char &c : noise)
            c = char(rng.bounded(256));
        noise[100] = '$';
        FakeTracks tracks;
        Fixes fixes;
        CNMEASimulation::filename = writeFile("noise.bin", noise).toStdString();
        CNMEASimulation sim;
        QVERIFY(sim.Open());
        for (int i = 0; i < 200 && tracks.starts < 3; ++i)
            sim.OnHeartbeat();
        QCOMPARE(tracks.starts, 3);
        QVERIFY(fixes.status.isEmpty());
        QVERIFY(sim.status.empty());
    }

    void missingFile()
    {
        FakeTracks tracks;
        CNMEASimulation::filename = m_dir.filePath("absent.nmea").toStdString();
        CNMEASimulation sim;
        QVERIFY(!sim.Open());
        QCOMPARE(sim.status, std::string("Simulation file error"));
        sim.OnHeartbeat();
        sim.Close();
        QCOMPARE(tracks.starts, 0);
        QCOMPARE(tracks.ends, 0);
    }

    // Choosing the file: the open dialog offers NMEA captures by all their
    // usual names and any file; a cancelled choice keeps the file replayed so
    // far, a chosen one is kept for the next start.
    void choosingTheFile()
    {
        const QString kept = writeFile("kept.log", "$GPRMC\r\n");
        const QString chosen = writeFile("chosen.nmea", "$GPRMC\r\n");
        std::vector<CFileOpenSaveDialog *> shown;
        auto previous = CFileOpenSaveDialog::setPresenter([&](CFileOpenSaveDialog *d) { shown.push_back(d); });
        CNMEASimulation::filename = kept.toStdString();
        CNMEASimulation sim;
        std::vector<bool> results;
        sim.Configure(OV_HWND(), [&](bool ok) { results.push_back(ok); });
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0]->nameFilters(), (std::vector<std::string>{"nmea files (*.nmea)", "log files (*.log)",
                                                                    "txt files (*.txt)", "All files (*)"}));
        shown[0]->finish({});
        QCOMPARE(results, std::vector<bool>{false});
        QCOMPARE(CNMEASimulation::filename, kept.toStdString());

        sim.Configure(OV_HWND(), [&](bool ok) { results.push_back(ok); });
        QCOMPARE(shown.size(), size_t(2));
        shown[1]->finish({chosen.toStdString()});
        QCOMPARE(results, (std::vector<bool>{false, true}));
        QCOMPARE(CNMEASimulation::filename, chosen.toStdString());
        CFileOpenSaveDialog::setPresenter(std::move(previous));
    }
};

QTEST_GUILESS_MAIN(tst_NMEASimulation)
#include "tst_NMEASimulation.moc"
