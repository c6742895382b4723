// The serial connection on a pseudo terminal pair made by socat: received
// sentences move the own ship, the autopilot sentence goes out, a vanished
// device is reported and comes back by itself, a burst of sentences is taken
// over several turns of the event loop without losing a line; and a write
// cut short is a failure.
#include "input/DataConnection.h"
#include "input/Feed_AutopilotRMB.h"
#include "input/OverlayGPSPosition.h"
#include "input/QTSerialConnection.h"

#include "core/Heartbeat.h"
#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct SerialPositions : Listener<CDataGPSPosition>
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

// Takes at most `room` bytes of each write; a negative room fails every write.
class ShortDevice : public QIODevice
{
public:
    explicit ShortDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override { return m_room < 0 ? -1 : std::min(size, m_room); }

private:
    qint64 m_room;
};

QByteArray serialWithChecksum(const QByteArray &body)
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
        ovtest::inOwnProcessGroup(m_socat);
        m_socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + gps(), "pty,raw,echo=0,link=" + peer()});
        if (!m_socat.waitForStarted())
            return false;
        if (!QTest::qWaitFor([this] { return QFile::exists(gps()) && QFile::exists(peer()); }, ovtest::kHangMs))
            return false;
        m_peer = ::open(peer().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return m_peer >= 0;
    }
    void stopSocat()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
        ovtest::endProcessGroup(m_socat);
        // A killed socat leaves its links behind, pointing at pty numbers
        // that other programs' ptys may take: the device is gone, so are they.
        QFile::remove(gps());
        QFile::remove(peer());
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
        SerialPositions positions;
        const QByteArray rmc = serialWithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,5.0,84.4,230394,,,A");
        send(rmc.left(20));
        QTest::qWait(0);
        send(rmc.mid(20));
        QTRY_COMPARE(positions.count, 1);
        QVERIFY(std::fabs(positions.latitude - (48 + 7.038 / 60)) < 1e-9);

        // The autopilot sentence goes out on the port.
        int wp = 0;
        CDataGotoMark g;
        g.mark = static_cast<COverlayMark *>(static_cast<void *>(&wp)); // identity only
        g.mark_name = "WP1";
        g.grid.SetOrigin(48.2, 11.6);
        Listener<CDataGotoMark>::Publish(g);
        QByteArray out;
        QTRY_VERIFY((out += received()).contains("\r\n"));
        QVERIFY2(out.startsWith("$ECRMB,A,") && CNMEASentence::check_checksum(out.trimmed().constData()), out.constData());

        // The device vanishes: the fix is lost once, the banner names it.
        stopSocat();
        QTRY_VERIFY(serial->lost);
        QVERIFY(QByteArray::fromStdString(serial->status).contains(gps().toLocal8Bit()));
        QTRY_COMPARE_WITH_TIMEOUT(positions.losses, 1, ovtest::kHangMs);

        // A new device on the same path brings data back unaided.
        QVERIFY(startSocat());
        QTRY_VERIFY_WITH_TIMEOUT(serial->open, ovtest::kHangMs);
        QCOMPARE(CDataConnection::theConnection, serial);
        send(serialWithChecksum("$GPRMC,123530,A,4808.000,N,01131.000,E,5.0,84.4,230394,,,A"));
        QTRY_COMPARE(positions.count, 2);
        QCOMPARE(positions.losses, 1);
    }

    // 150 sentences waiting at once: 100 are taken in one turn of the event
    // loop, the other 50 in the next, every line in order.
    void burstIsTakenOverTurns()
    {
        CDataConnection::AppWasDestroyed();
        stopSocat();
        QVERIFY(startSocat());
        CSerialConnection serial;
        serial.Setup(gps().toStdString(), 115200);
        QVERIFY2(serial.Open(), serial.status.c_str());
        ovtest::LinesByTurn received;
        received.source = &serial;

        QByteArray burst;
        QList<QByteArray> sent;
        for (int i = 0; i < 150; ++i) {
            sent.append(serialWithChecksum("$GPTXT," + QByteArray::number(i)).trimmed());
            burst += sent.back() + "\r\n";
        }
        QVERIFY(burst.size() < CSerialConnection::kReadChunk);
        send(burst);
        // Everything reaches the device before the loop runs again, so the
        // whole burst is there for the first read.
        const int fd = int(serial.port.handle());
        int queued = 0;
        QDeadlineTimer deadline(ovtest::kHangMs);
        while (::ioctl(fd, FIONREAD, &queued) == 0 && queued < burst.size() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QCOMPARE(queued, int(burst.size()));

        QTRY_COMPARE(received.lines.size(), sent.size());
        QCOMPARE(received.lines, sent);
        QCOMPARE(received.turns, (QList<int>{100, 50}));
        serial.Close();
        stopSocat();
    }

    // A write the device takes only part of is a failure.
    void partialWriteFails_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<bool>("result");
        QTest::newRow("whole") << qint64(1000) << true;
        QTest::newRow("cut short") << qint64(10) << false;
        QTest::newRow("nothing taken") << qint64(0) << false;
        QTest::newRow("write error") << qint64(-1) << false;
    }
    void partialWriteFails()
    {
        QFETCH(qint64, room);
        QFETCH(bool, result);
        ShortDevice device(room);
        QCOMPARE(CSerialConnection::writeWhole(device, "$ECRMB,A,0.00000,R,X,WP1*00\r\n"), result);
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
