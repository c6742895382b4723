// The TCP connection against socat servers on loopback: every valid line of a
// capture arrives in order; a server that goes away is reported, the fix loss
// is published at once and a new server is reached after the delay; lines
// behind an overlong one and behind a turn's worth are read on; a port
// outside the TCP range is refused; output reaches the server; the instant
// target list goes to a private folder; the setup dialog's accept path; a
// stopped server leaves nothing it started running.
#include "input/AISTargetManager.h"
#include "input/DataConnection.h"
#include "input/Dlg_tcp_setup.h"
#include "input/OverlayGPSPosition.h"
#include "input/TCPIPConnection.h"

#include "core/platform_utils.h"
#include "support/Rig.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ovtest;

class tst_TCPIPConnection : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    TestShell *m_shell = nullptr;

    static QString capture(const char *name) { return sharedDir() + "/testdata/nmea/" + name; }

    // A one-shot server that sends `file` to the first client and closes.
    bool serve(PeerProcess &peer, const QString &file, int port)
    {
        return peer.start("socat", {"-d", "-d", "-u", "OPEN:" + file,
                                    QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)},
                          "listening on");
    }
    QString writeFile(const char *name, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return f.fileName();
    }
    CTCPIPConnection *connectTo(int port)
    {
        CTCPIPConnection::saved_ip_address = "127.0.0.1";
        CTCPIPConnection::saved_port = port;
        CTCPIPConnection::saved_network.clear();
        CTCPIPConnection::saved_instant_acquisition = false;
        CDataConnection::gps_connection_type = 73;
        CDataConnection::CreateConnection();
        return dynamic_cast<CTCPIPConnection *>(CDataConnection::theConnection);
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("socat is not installed");
        m_shell = new TestShell;
        CTCPIPConnection::reconnect_delay_ms = 300;
    }
    void cleanup() { CDataConnection::AppWasDestroyed(); }
    void cleanupTestCase()
    {
        CDataConnection::AppWasDestroyed();
        delete m_shell;
    }

    void capturesArriveAndLossRecovers()
    {
        const int port = freeTcpPort();
        PeerProcess server;
        QVERIFY(serve(server, capture("gpsd_GPSmap-76S.nmea"), port));
        RawLines raw;
        Positions positions;
        CTCPIPConnection *tcp = connectTo(port);
        QVERIFY(tcp);
        QVERIFY(tcp->status.empty());

        // The whole capture, in order; then the server closes.
        const QList<QByteArray> expected = validLines(capture("gpsd_GPSmap-76S.nmea"));
        QVERIFY(expected.size() > 100);
        QTRY_COMPARE(raw.lines.size(), expected.size());
        QCOMPARE(raw.lines, expected);
        QVERIFY(positions.count > 0);

        // The loss is published at once, once, with the reason in the banner.
        QTRY_VERIFY(CDataConnection::theConnection == nullptr);
        QCOMPARE(m_shell->statusMessage(), QString("TCP Disconnected"));
        QCOMPARE(positions.losses, 1);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.fix_status, 0);

        // After the delay a new connection reaches the next server.
        const QByteArray rmc = withChecksum("$GPRMC,101010,A,5030.000,N,00130.000,W,5.0,84.4,230394,,,A");
        PeerProcess next;
        QVERIFY(serve(next, writeFile("one.nmea", rmc), port));
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(positions.latitude - 50.5) < 1e-9, ovtest::kHangMs);
        QVERIFY(positions.losses >= 1);
    }

    // A paced server: gpsfake replays a capture at the receiver's rate, over
    // and over, and socat serves every client a gpspipe of its own that takes
    // the sentences from it (a client that reaches the port first, such as
    // another program retrying a port it was given earlier, takes nothing
    // from ours). gpspipe names the daemon by the address the probe reached:
    // "localhost" may resolve to ::1, where another program can hold the
    // port. The lines arrive over many notifications, in the capture's
    // order.
    void pacedServer()
    {
        for (const char *tool : {"gpsfake", "gpspipe"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("gpsd tools are not installed");
        const QString log = capture("gpsd_GPSmap-76S.log");
        const int gpsdPort = freeTcpPort();
        PeerProcess fake;
        QVERIFY(fake.start("gpsfake", {"-S", "-P", QString::number(gpsdPort), log}));
        QVERIFY(waitForTcpPort(gpsdPort));
        const int port = freeTcpPort();
        PeerProcess server;
        QVERIFY(server.start("socat", {"-d", "-d", "-U",
                                       QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                                       QString("EXEC:gpspipe -r 127.0.0.1\\:%1").arg(gpsdPort)},
                             "listening on"));
        RawLines raw;
        CTCPIPConnection *tcp = connectTo(port);
        QVERIFY(tcp);
        raw.source = tcp;
        const bool arrived = QTest::qWaitFor([&] { return raw.lines.size() >= 20; }, ovtest::kHangMs);
        QVERIFY2(arrived, (QByteArray::number(raw.lines.size()) + " lines; the server's log:\n" +
                           server.log()).constData());
        // The capture's lines from where the pipe joined, none left out;
        // gpsfake loops the capture, so a run may cross its end.
        const QList<QByteArray> once = validLines(capture("gpsd_GPSmap-76S.nmea"));
        const QList<QByteArray> expected = once + once;
        const QList<QByteArray> got = raw.lines.mid(0, 20);
        QVERIFY2(containsRun(expected, got), got.join('\n').constData());
        server.stop();
        fake.stop();
    }

    // A connection replaced (new settings) just after its socket failed:
    // the failure is the old connection's, and the new one stays, fix and all.
    void failureOfAReplacedConnection()
    {
        const int port = freeTcpPort();
        PeerProcess server;
        QVERIFY(server.start("socat", {"-d", "-d", "-u", "SYSTEM:cat " + capture("gpsd_GPSmap-76S.nmea") + "; sleep 600",
                                       QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)},
                             "listening on"));
        CTCPIPConnection *old = connectTo(freeTcpPort());
        QVERIFY(old);
        Q_EMIT old->socket.errorOccurred(QAbstractSocket::ConnectionRefusedError);
        // The new connection may take the old one's freed memory: whether it
        // is another connection shows in the old one's socket being gone.
        const QPointer<QTcpSocket> oldSocket(&old->socket);
        Positions positions;
        RawLines raw;
        CTCPIPConnection *tcp = connectTo(port);
        QVERIFY(tcp && !oldSocket);
        raw.source = tcp;
        QTRY_VERIFY(raw.lines.size() > 100);
        QCOMPARE(CDataConnection::theConnection, tcp);
        QCOMPARE(positions.losses, 0);
    }

    // Lines still buffered behind an overlong line, or behind a turn's worth
    // of lines, are read without waiting for more data from the server.
    void readsOnWithBufferedBytes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("lines");
        QTest::newRow("overlong line") << QByteArray(250, 'x') + "\n" << 1;
        QTest::newRow("exactly 199 characters") << QByteArray(199, 'y') + "\r\n" << 1;
        QByteArray many;
        for (int i = 0; i < 250; ++i)
            many += withChecksum(QByteArray("$GPZDA,1010") + QByteArray::number(10 + i % 50) + ",01,01,2020,,");
        QTest::newRow("250 lines") << many << 251;
    }
    void readsOnWithBufferedBytes()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, lines);
        const QByteArray last = withChecksum("$GPRMC,101010,A,5030.000,N,00130.000,W,5.0,84.4,230394,,,A");
        // The server holds the connection open after sending, so no further
        // notification arrives from it.
        const QString file = writeFile("burst.nmea", before + last);
        const int port = freeTcpPort();
        PeerProcess server;
        QVERIFY(server.start("socat", {"-d", "-d", "-u", "SYSTEM:cat " + file + "; sleep 600",
                                       QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)},
                             "listening on"));
        RawLines raw;
        CTCPIPConnection *tcp = connectTo(port);
        QVERIFY(tcp);
        raw.source = tcp;
        QTRY_COMPARE(raw.lines.size(), lines);
        QCOMPARE(raw.lines.last(), last.trimmed());
    }

    // The shell a "SYSTEM:" address forks for a client outlives a killed
    // socat: stopping the server ends it too, and nothing of it is left.
    void serverEndsWithAllItStarted()
    {
        const int port = freeTcpPort();
        PeerProcess server;
        QVERIFY(server.start("socat", {"-d", "-d", "-u", "SYSTEM:sleep 600",
                                       QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)},
                             "listening on"));
        const qint64 group = server.group();
        QVERIFY(group > 0);
        CTCPIPConnection *tcp = connectTo(port);
        QVERIFY(tcp);
        // socat, the shell and its sleep.
        QTRY_VERIFY(livingInProcessGroup(group).size() >= 2);
        server.stop();
        QTRY_COMPARE(livingInProcessGroup(group), QList<qint64>());
    }

    void refusesPortsOutsideTheRange_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("70000") << 70000;
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
    }
    void refusesPortsOutsideTheRange()
    {
        QFETCH(int, port);
        CTCPIPConnection *tcp = connectTo(port);
        QVERIFY(tcp);
        QCOMPARE(tcp->socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m_shell->statusMessage(), QString("TCP port %1 is not between 1 and 65535").arg(port));
        QVERIFY(!tcp->Setup("127.0.0.1", port, false));
        QVERIFY(tcp->Setup("127.0.0.1", 65535, false));
    }

    void networkMismatchDoesNotConnect()
    {
        CTCPIPConnection::saved_network = "not-this-network-" + getCurrentNetworkName();
        CDataConnection::gps_connection_type = 73;
        CDataConnection::CreateConnection();
        auto *tcp = dynamic_cast<CTCPIPConnection *>(CDataConnection::theConnection);
        QVERIFY(tcp);
        QCOMPARE(tcp->status, "TCP connection set up for " + CTCPIPConnection::saved_network);
        QCOMPARE(tcp->socket.state(), QAbstractSocket::UnconnectedState);
        CTCPIPConnection::saved_network.clear();
    }

    // Sentences composed by the program go to the server; those received
    // from it are not sent back.
    void outputReachesTheServer()
    {
        const int port = freeTcpPort();
        const QString out = m_dir.filePath("out.nmea");
        PeerProcess server;
        QVERIFY(server.start("socat", {"-d", "-d", "-u", QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                                       "CREATE:" + out},
                             "listening on"));
        CDataConnection::output_filters = {"Allow *"};
        CTCPIPConnection *tcp = connectTo(port);
        CDataConnection::output_filters.clear();
        QVERIFY(tcp);
        QTRY_COMPARE(tcp->socket.state(), QAbstractSocket::ConnectedState);
        QByteArray own = withChecksum("$GPRMC,101010,A,5030.000,N,00130.000,W,5.0,84.4,230394,,,A");
        CNMEASentence::DispatchSentence(own.data(), tcp);
        CNMEA_Raw composed;
        std::strcpy(composed.text, "$ECRMB,A,0.00,L,,WP1,4812.000,N,01136.000,E,,,,V");
        composed.AddChecksumAndDispatch();
        QTRY_VERIFY(QFileInfo(out).size() > 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray sent = f.readAll();
        QVERIFY2(sent.startsWith("$ECRMB,A,") && !sent.contains("GPRMC"), sent.constData());
    }

    // A server on the instant port of a loopback address of the test's own,
    // with the rig serving the list beside it: the targets arrive once
    // connected, and the downloaded list is gone afterwards.
    void instantListIsFetched()
    {
        const QString address = QString("127.0.26.%1").arg(2 + QCoreApplication::applicationPid() % 250);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("targets"));
        QFile list(root.filePath("targets/getTargets"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("<?xml version=\"1.0\"?>\n<Watchmate><Target><MMSI>244000007</MMSI><Name>IRIS</Name>"
                   "<VesselTypeString>Sailing</VesselTypeString><CallSign>PD7</CallSign></Target></Watchmate>");
        list.close();
        Rig rig(root.path(), {}, address, CTCPIPConnection::kTargetsPort);
        QVERIFY(rig.isRunning());
        PeerProcess server;
        QVERIFY(server.start("socat", {"-d", "-d", "-u", "SYSTEM:sleep 600",
                                       QString("TCP-LISTEN:%1,bind=%2,reuseaddr")
                                           .arg(CTCPIPConnection::kDefaultPort)
                                           .arg(address)},
                             "listening on"));
        CTCPIPConnection::saved_ip_address = address.toStdString();
        CTCPIPConnection::saved_port = CTCPIPConnection::kDefaultPort;
        CTCPIPConnection::saved_network.clear();
        CTCPIPConnection::saved_instant_acquisition = true;
        CDataConnection::gps_connection_type = 73;
        CDataConnection::CreateConnection();
        CTCPIPConnection::saved_instant_acquisition = false;
        auto *tcp = dynamic_cast<CTCPIPConnection *>(CDataConnection::theConnection);
        QVERIFY(tcp);
        const QString folder = QFileInfo(QString::fromStdString(tcp->targets_file)).absolutePath();
        QTRY_VERIFY(the_CAISTargetManager.find(244000007));
        QCOMPARE(the_CAISTargetManager.find(244000007)->name, std::string("IRIS"));
        QVERIFY(tcp->targets_file.empty());
        QVERIFY(!QFileInfo::exists(folder));
        const QList<Rig::Request> requests = rig.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QString("/targets/getTargets"));
    }

    // The instant list is fetched into a folder of the connection's own,
    // readable by the user only, and only for the instant port.
    void instantListGoesToAPrivateFolder()
    {
        CTCPIPConnection::saved_ip_address = "127.0.0.1";
        CTCPIPConnection::saved_port = CTCPIPConnection::kDefaultPort;
        CTCPIPConnection::saved_instant_acquisition = true;
        CTCPIPConnection a;
        QVERIFY(a.Open());
        const QFileInfo file(QString::fromStdString(a.targets_file));
        QVERIFY(!a.targets_file.empty());
        QVERIFY(file.absolutePath() != QDir(QString::fromStdString(getTmpDirectory())).absolutePath());
        QCOMPARE(QFileInfo(file.absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
        a.Close();
        QVERIFY(a.Setup("127.0.0.1", CTCPIPConnection::kTargetsPort, true));
        QVERIFY(a.Open());
        QVERIFY(a.targets_file.empty());
        a.Close();
        CTCPIPConnection::saved_instant_acquisition = false;
    }

    // Accepting saves the settings and sets up the live connection; the
    // output choice edits the output filters; a dialog that outlives its
    // connection still saves but answers false; rejecting changes nothing.
    void dialogAccept()
    {
        struct Dialog : CDlg_tcp_setup
        {
            using CDlg_tcp_setup::onDismiss;
        };
        CTCPIPConnection::saved_ip_address = "10.0.0.1";
        CTCPIPConnection::saved_port = 1000;
        auto *tcp = new CTCPIPConnection;
        Dialog d;
        d.Init(tcp);
        QCOMPARE(d.ip_addr, QString("10.0.0.1"));
        QCOMPARE(d.port, 1000);
        d.ip_addr = "127.0.0.2";
        d.port = 10110;
        d.nmea_output = true;
        d.instant_acquisition = true;
        // Rejecting first: nothing changes.
        Dialog r;
        r.Init(tcp);
        r.port = 5;
        r.onDismiss(1);
        QCOMPARE(CTCPIPConnection::saved_port, 1000);
        d.onDismiss(0);
        QCOMPARE(CTCPIPConnection::saved_ip_address, std::string("127.0.0.2"));
        QCOMPARE(CTCPIPConnection::saved_port, 10110);
        QVERIFY(CTCPIPConnection::saved_instant_acquisition);
        QCOMPARE(CDataConnection::output_filters, std::list<std::string>{"Allow *"});
        QCOMPARE(tcp->host, std::string("127.0.0.2"));
        QCOMPARE(tcp->port, 10110);
        QVERIFY(tcp->network.empty());

        delete tcp;
        Dialog late;
        late.Init(nullptr);
        late.port = 70000;
        late.nmea_output = false;
        late.onDismiss(0);
        // A port outside 1-65535 is not taken: the saved one stays.
        QCOMPARE(CTCPIPConnection::saved_port, 10110);
        QVERIFY(CDataConnection::output_filters.empty());
        CTCPIPConnection::saved_instant_acquisition = false;
    }
};

QTEST_GUILESS_MAIN(tst_TCPIPConnection)
#include "tst_TCPIPConnection.moc"
