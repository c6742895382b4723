// The serial connection on a pseudo terminal pair made by socat: received
// sentences move the own ship, the autopilot sentence goes out, a vanished
// device is reported and comes back by itself.
#include "input/DataConnection.h"
#include "input/Feed_AutopilotRMB.h"
#include "input/OverlayGPSPosition.h"
#include "input/QTSerialConnection.h"

#include "core/Heartbeat.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

struct Positions : Listener<CDataGPSPosition>
{
    int count = 0;
    int losses = 0;
    double latitude = 0;
    void OnUpdate(CDataGPSPosition &p) override
    {
        if (p.fix_status == 0) {
            ++losses;
            return;
        }
        ++count;
        latitude = p.latitude;
    }
};

QByteArray withChecksum(const QByteArray &body)
{
    QByteArray line = body;
    line.resize(line.size() + 4);
    CNMEASentence::compute_checksum(line.data());
    return line.left(int(strlen(line.constData()))) + "\r\n";
}

} // namespace

class tst_SerialConnection : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_socat;
    int m_peer = -1;
    QTimer m_heartbeat;

    QString gps() const { return m_dir.filePath("gps"); }
    QString peer() const { return m_dir.filePath("peer"); }

    bool startSocat()
    {
        m_socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + gps(), "pty,raw,echo=0,link=" + peer()});
        if (!m_socat.waitForStarted())
            return false;
        if (!QTest::qWaitFor([this] { return QFile::exists(gps()) && QFile::exists(peer()); }, 10000))
            return false;
        m_peer = ::open(peer().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return m_peer >= 0;
    }
    void stopSocat()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
        if (m_socat.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_socat.processId()), SIGKILL);
            m_socat.waitForFinished();
        }
    }
    void send(const QByteArray &bytes) { QCOMPARE(::write(m_peer, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
    QByteArray received()
    {
        char buf[1000];
        const ssize_t n = ::read(m_peer, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is not installed");
        connect(&m_heartbeat, &QTimer::timeout, [] { CHeartbeat::TheHeartbeat.Pulse(); });
        m_heartbeat.start(100);
    }
    void cleanupTestCase()
    {
        CDataConnection::AppWasDestroyed();
        stopSocat();
    }

    void receivesSendsAndRecovers()
    {
        QVERIFY(startSocat());
        CSerialConnection::default_device = gps().toStdString();
        CSerialConnection::default_baud = 4800;
        CDataConnection::output_filters = {"Allow *"};
        CDataConnection::gps_connection_type = 83;
        CDataConnection::CreateConnection();
        auto *serial = dynamic_cast<CSerialConnection *>(CDataConnection::theConnection);
        QVERIFY(serial);
        QVERIFY2(serial->open, serial->status.c_str());

        // A sentence split across two writes moves the ship once, whole.
        Positions positions;
        const QByteArray rmc = withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,5.0,84.4,230394,,,A");
        send(rmc.left(20));
        QTest::qWait(0);
        send(rmc.mid(20));
        QTRY_COMPARE(positions.count, 1);
        QVERIFY(std::fabs(positions.latitude - (48 + 7.038 / 60)) < 1e-9);

        // The autopilot sentence goes out on the port.
        CDataGotoMark::Target wp{"WP1", 48.2, 11.6};
        CDataGotoMark g;
        g.target = &wp;
        Listener<CDataGotoMark>::Publish(g);
        QByteArray out;
        QTRY_VERIFY((out += received()).contains("\r\n"));
        QVERIFY2(out.startsWith("$ECRMB,A,") && CNMEASentence::check_checksum(out.trimmed().constData()), out.constData());

        // The device vanishes: the fix is lost once, the banner names it.
        stopSocat();
        QTRY_VERIFY(serial->lost);
        QVERIFY(QByteArray::fromStdString(serial->status).contains(gps().toLocal8Bit()));
        QTRY_COMPARE_WITH_TIMEOUT(positions.losses, 1, 10000);

        // A new device on the same path brings data back unaided.
        QVERIFY(startSocat());
        QTRY_VERIFY_WITH_TIMEOUT(serial->open, 10000);
        QCOMPARE(CDataConnection::theConnection, serial);
        send(withChecksum("$GPRMC,123530,A,4808.000,N,01131.000,E,5.0,84.4,230394,,,A"));
        QTRY_COMPARE(positions.count, 2);
        QCOMPARE(positions.losses, 1);
    }

    // Output never goes to the console, and a port that is not open takes none.
    void consoleTakesNoOutput()
    {
        CSerialConnection c;
        c.Setup("/dev/tty0", 4800);
        c.Open();
        QVERIFY(!c.Output("$ECRMB,A*00\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_SerialConnection)
#include "tst_SerialConnection.moc"
