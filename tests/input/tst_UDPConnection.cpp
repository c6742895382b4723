// The UDP connection fed by socat and by the test's own datagrams on
// loopback: a capture cut into small datagrams arrives whole and in order;
// sentences split over datagrams and empty datagrams between them; a burst
// of more lines than one turn takes; the traffic of 2,000 AIS targets; a
// port held by another socket gives the failure with the reason; ports
// outside the range; the dialog's accept path.
#include "input/DataConnection.h"
#include "input/Dlg_udp_setup.h"
#include "input/UDPConnection.h"

#include "support/TestShell.h"
#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QFile>
#include <QStandardPaths>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ovtest;

class tst_UDPConnection : public QObject
{
    Q_OBJECT
    TestShell *m_shell = nullptr;

    CUDPConnection *listenOn(int port)
    {
        CUDPConnection::saved_port = port;
        CUDPConnection::saved_network.clear();
        CDataConnection::gps_connection_type = 79;
        CDataConnection::CreateConnection();
        return dynamic_cast<CUDPConnection *>(CDataConnection::theConnection);
    }

    // A connection listening on a free port, its lines collected in `raw`;
    // null when it did not come up.
    CUDPConnection *listenWithLines(int &port, RawLines &raw)
    {
        port = freeUdpPort();
        CUDPConnection *udp = listenOn(port);
        raw.source = udp;
        return udp;
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        m_shell = new TestShell;
    }
    void cleanup() { CDataConnection::AppWasDestroyed(); }
    void cleanupTestCase()
    {
        CDataConnection::AppWasDestroyed();
        delete m_shell;
    }

    void captureInSmallDatagrams()
    {
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is not installed");
        const QString capture = sharedDir() + "/testdata/nmea/gpsd_GPSmap-76S.nmea";
        int port = 0;
        RawLines raw;
        CUDPConnection *udp = listenWithLines(port, raw);
        QVERIFY(udp);
        QVERIFY2(udp->status.empty(), udp->status.c_str());
        // 100-byte datagrams: most sentences are split over two.
        PeerProcess sender;
        QVERIFY(sender.start("socat", {"-u", "-b", "100", "OPEN:" + capture,
                                       QString("UDP-SENDTO:127.0.0.1:%1").arg(port)}));
        const QList<QByteArray> expected = validLines(capture);
        QTRY_COMPARE(raw.lines.size(), expected.size());
        QCOMPARE(raw.lines, expected);
    }

    // gpsfake replays a capture, gps2udp sends its sentences as datagrams.
    void pacedSender()
    {
        for (const char *tool : {"gpsfake", "gps2udp"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("gpsd tools are not installed");
        const QString log = sharedDir() + "/testdata/nmea/gpsd_GPSmap-76S.log";
        const int gpsdPort = freeTcpPort();
        PeerProcess fake;
        QVERIFY(fake.start("gpsfake", {"-S", "-P", QString::number(gpsdPort), log}));
        QVERIFY(waitForTcpPort(gpsdPort));
        int port = 0;
        RawLines raw;
        CUDPConnection *udp = listenWithLines(port, raw);
        QVERIFY(udp);
        // The daemon's address as the probe reached it: "localhost" may
        // resolve to ::1, where another program can hold the same port.
        const QStringList senderArgs = {"-n", "-u", QString("127.0.0.1:%1").arg(port),
                                        QString("127.0.0.1:%1").arg(gpsdPort)};
        PeerProcess sender;
        QVERIFY(sender.start("gps2udp", senderArgs));
        // gps2udp reconnects to gpsd by itself but can still end (its
        // requests to the daemon are plain writes: one on a reset connection
        // kills it): a sender that ended is started again, a few times, and
        // the test then fails at once with how it ended.
        QByteArray endings;
        int starts = 1;
        (void)QTest::qWaitFor([&] {
            if (raw.lines.size() >= 20)
                return true;
            if (sender.running())
                return false;
            endings += "gps2udp " + sender.ending() + '\n';
            return ++starts > 3 || !sender.start("gps2udp", senderArgs);
        }, ovtest::kHangMs);
        if (!endings.isEmpty())
            qInfo("%s", endings.constData());
        QVERIFY2(raw.lines.size() >= 20, endings.isEmpty() ? "no datagram from gps2udp" : endings.constData());
        // gpsfake loops the capture: a run may cross its end.
        const QList<QByteArray> once = validLines(sharedDir() + "/testdata/nmea/gpsd_GPSmap-76S.nmea");
        const QList<QByteArray> expected = once + once;
        const QList<QByteArray> got = raw.lines.mid(0, 20);
        QVERIFY2(containsRun(expected, got), got.join('\n').constData());
        sender.stop();
        fake.stop();
    }

    // Datagrams sent at once, before the connection reads any: whatever sits
    // behind an empty datagram is read in the same turn.
    void datagramsSplitAndEmpty_data()
    {
        const QByteArray a = withChecksum("$GPRMC,101010,A,5030.000,N,00130.000,W,5.0,84.4,230394,,,A");
        const QByteArray b = withChecksum("$GPZDA,101011,01,01,2020,,");
        QTest::addColumn<QList<QByteArray>>("datagrams");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("split") << QList<QByteArray>{a.left(20), a.mid(20) + b} << QList<QByteArray>{a.trimmed(), b.trimmed()};
        QTest::newRow("empty between halves")
            << QList<QByteArray>{a.left(20), QByteArray(), a.mid(20)} << QList<QByteArray>{a.trimmed()};
        QTest::newRow("empty first") << QList<QByteArray>{QByteArray(), a, QByteArray(), b}
                                     << QList<QByteArray>{a.trimmed(), b.trimmed()};
        QTest::newRow("binary then sentence")
            << QList<QByteArray>{QByteArray("\x00\xff\x01\n", 4), a} << QList<QByteArray>{a.trimmed()};
        QTest::newRow("overlong then sentence") << QList<QByteArray>{QByteArray(300, 'z'), a} << QList<QByteArray>{a.trimmed()};
        QTest::newRow("five in one") << QList<QByteArray>{a + b + a + b + a}
                                     << QList<QByteArray>{a.trimmed(), b.trimmed(), a.trimmed(), b.trimmed(), a.trimmed()};
    }
    void datagramsSplitAndEmpty()
    {
        QFETCH(QList<QByteArray>, datagrams);
        QFETCH(QList<QByteArray>, lines);
        int port = 0;
        RawLines raw;
        CUDPConnection *udp = listenWithLines(port, raw);
        QVERIFY(udp);
        QUdpSocket out;
        for (const QByteArray &d : datagrams)
            QCOMPARE(out.writeDatagram(d, QHostAddress::LocalHost, quint16(port)), qint64(d.size()));
        // Loopback delivers at once: one turn of the reader takes them all.
        QVERIFY(QMetaObject::invokeMethod(udp, "onDataAvailable", Qt::DirectConnection));
        QCOMPARE(raw.lines, lines);
    }

    // 300 lines in six datagrams: every line arrives, in order, over more
    // than one turn, and reading goes on after them.
    void burstOverTurns()
    {
        int port = 0;
        RawLines raw;
        CUDPConnection *udp = listenWithLines(port, raw);
        QVERIFY(udp);
        QUdpSocket out;
        QList<QByteArray> expected;
        for (int d = 0; d < 6; ++d) {
            QByteArray datagram;
            for (int i = 0; i < 50; ++i) {
                const QByteArray line = withChecksum("$GPZDA,10" + QByteArray::number(1000 + d * 50 + i) + ",01,01,2020,,");
                datagram += line;
                expected.append(line.trimmed());
            }
            QVERIFY(datagram.size() <= CUDPConnection::kDatagramBuffer);
            out.writeDatagram(datagram, QHostAddress::LocalHost, quint16(port));
        }
        QTRY_COMPARE(raw.lines.size(), expected.size());
        QCOMPARE(raw.lines, expected);
        // Reading goes on: datagrams sent after the burst arrive too.
        for (int d = 0; d < 3; ++d) {
            const QByteArray line = withChecksum("$GPZDA,11" + QByteArray::number(1000 + d) + ",01,01,2020,,");
            out.writeDatagram(line, QHostAddress::LocalHost, quint16(port));
            expected.append(line.trimmed());
            QTRY_COMPARE(raw.lines.size(), expected.size());
        }
        QCOMPARE(raw.lines, expected);
    }

    // The traffic of 2,000 AIS targets (1,500 class A every 2 to 10 s, 500
    // class B every 30 s: about 270 sentences a second), one sentence to a
    // datagram as AIS receivers send them, ten seconds of it. Each second
    // goes out in two bursts, the next once the last has arrived: nothing is
    // lost and the order holds. Real sentences from a capture, repeated.
    void aisTrafficOfTwoThousandTargets()
    {
        QFile capture(sharedDir() + "/testdata/ais/gpsd_sample.aivdm");
        QVERIFY(capture.open(QIODevice::ReadOnly));
        QList<QByteArray> sample;
        for (const QByteArray &line : capture.readAll().split('\n'))
            if (line.startsWith('!'))
                sample.append(line.trimmed());
        QVERIFY(sample.size() > 100);
        int port = 0;
        RawLines raw;
        CUDPConnection *udp = listenWithLines(port, raw);
        QVERIFY(udp);
        QUdpSocket out;
        QList<QByteArray> sent;
        constexpr int kPerSecond = 270, kSeconds = 10;
        for (int burst = 0; burst < 2 * kSeconds; ++burst) {
            for (int i = 0; i < kPerSecond / 2; ++i) {
                const QByteArray &line = sample.at(sent.size() % sample.size());
                QCOMPARE(out.writeDatagram(line + "\r\n", QHostAddress::LocalHost, quint16(port)), qint64(line.size() + 2));
                sent.append(line);
            }
            QTRY_COMPARE(raw.lines.size(), sent.size());
        }
        QCOMPARE(raw.lines, sent);
    }

    // A port another socket holds without sharing: Open() fails with the
    // reason in the banner, and the last working kind stays saved.
    void bindFailureIsReported()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        const int port = ntohs(addr.sin_port);

        CUDPConnection::saved_port = port;
        CUDPConnection udp;
        QVERIFY(!udp.Open());
        QVERIFY2(QByteArray::fromStdString(udp.status).startsWith("Socket bind failed: ") &&
                     udp.status.size() > strlen("Socket bind failed: "),
                 udp.status.c_str());
        CUDPConnection *current = listenOn(port);
        QVERIFY(current);
        QCOMPARE(m_shell->statusMessage(), QString::fromStdString(udp.status));
        ::close(fd);
    }

    void refusesPortsOutsideTheRange_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("70000") << 70000;
        QTest::newRow("0") << 0;
    }
    void refusesPortsOutsideTheRange()
    {
        QFETCH(int, port);
        CUDPConnection *udp = listenOn(port);
        QVERIFY(udp);
        QCOMPARE(udp->socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m_shell->statusMessage(), QString("UDP port %1 is not between 1 and 65535").arg(port));
    }

    void dialogAccept()
    {
        struct Dialog : CDlg_udp_setup
        {
            using CDlg_udp_setup::onDismiss;
        };
        CUDPConnection::saved_port = 2000;
        auto *udp = new CUDPConnection;
        Dialog rejected;
        rejected.Init(udp);
        QCOMPARE(rejected.port, 2000);
        rejected.port = 3000;
        rejected.onDismiss(1);
        QCOMPARE(CUDPConnection::saved_port, 2000);
        Dialog d;
        d.Init(udp);
        d.port = 10110;
        d.onDismiss(0);
        QCOMPARE(CUDPConnection::saved_port, 10110);
        QCOMPARE(udp->port, 10110);
        QVERIFY(udp->network.empty());
        delete udp;
    }
};

QTEST_GUILESS_MAIN(tst_UDPConnection)
#include "tst_UDPConnection.moc"
