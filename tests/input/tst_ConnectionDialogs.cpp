// The TCP, UDP and serial set-up dialogs, opened as the connection menu
// opens them (the kind's Configure) and driven through their real QML, end to
// end with real peers: a socat pty link listed by the port enumeration and
// chosen in the serial dialog moves the own ship; the TCP dialog pointed at a
// local socat server connects; the UDP dialog's new port receives from
// socat. A reject changes nothing; ports outside 1-65535 and blank hosts are
// refused field by field. Screenshots go to tst_ConnectionDialogs_shots/.
#include "input/DataConnection.h"
#include "input/Dlg_serial_setup.h"
#include "input/Dlg_tcp_setup.h"
#include "input/Dlg_udp_setup.h"
#include "input/OverlayGPSPosition.h"
#include "input/QTSerialConnection.h"
#include "input/TCPIPConnection.h"
#include "input/UDPConnection.h"

#include "core/Heartbeat.h"
#include "core/PersistantData.h"

#include "support/DialogHost.h"
#include "support/RealDialogs.h"
#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QApplication>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <map>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace ovtest;

namespace {

// Walks the linked list of registered connection kinds from first_type. It returns null for an
// unknown id, and choose then returns null too.
CDataConnection::CConnectionType *kind(int id)
{
    for (auto *t = CDataConnection::CConnectionType::first_type; t; t = t->next)
        if (t->type_id == id)
            return t;
    return nullptr;
}

// The texts of every label of `root`.
QStringList labelTexts(QObject *root)
{
    QStringList texts;
    // Takes every QQuickText under root, visible or not.
    for (QQuickItem *item : root->findChildren<QQuickItem *>())
        if (item->inherits("QQuickText"))
            texts << item->property("text").toString();
    return texts;
}

// Latitude and longitude of the first valid RMC line of a capture, read
// by hand from its fields.
std::optional<std::pair<double, double>> firstRmcFix(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> p = line.split(',');
        // Needs at least seven fields, a tag ending in RMC and status A (valid fix); any other
        // line is skipped.
        if (p.size() < 7 || !p[0].endsWith("RMC") || p[2] != "A")
            continue;
        // ddmm.mmm format: "5030.000" gives 50 + 30/60 = 50.5.
        const double lat = p[3].left(2).toDouble() + p[3].mid(2).toDouble() / 60;
        // Longitude has three degree digits: "00130.000" gives 1 + 30/60 = 1.5, and W makes it
        // -1.5.
        const double lon = p[5].left(3).toDouble() + p[5].mid(3).toDouble() / 60;
        return std::make_pair(p[4] == "S" ? -lat : lat, p[6] == "W" ? -lon : lon);
    }
    // Returns nothing when the file cannot be read or holds no valid RMC line.
    return std::nullopt;
}

} // namespace

class tst_ConnectionDialogs : public QObject
{
    Q_OBJECT
    HostWindowSession m_session;
    // Adopted by the dialog host and passed as the parent handle, so each dialog opens as it does
    // from the connection menu.
    std::unique_ptr<QQuickItem> m_anchor;
    // Pulses the global heartbeat every 100 ms while the tests wait in the event loop.
    QTimer m_heartbeat;
    // Holds the pty links of the serial test.
    QTemporaryDir m_dir;

    QQuickWindow *window() const { return DialogHost::instance().window(); }
    void press(Qt::Key key) { QTest::keyClick(window(), key); }
    static QString capture() { return sharedDir() + "/testdata/nmea/gpsd_humminbird-M37.nmea"; }

    // Chooses the kind `id` as the connection menu does; the dialog its
    // Configure opened, with `result` receiving the answer.
    template <class T>
    T *choose(int id, std::optional<bool> &result)
    {
        // Cleared so that an answer left from an earlier dialog is not mistaken for this one.
        result.reset();
        CDataConnection::CConnectionType *type = kind(id);
        if (!type)
            return nullptr;
        // The callback writes into `result` by reference, so the caller keeps `result` alive and
        // waits for it with QTRY.
        CDataConnection::onConnectionSelected(OV_HWND(m_anchor.get()), type,
                                              [&result](bool ok) { result = ok; });
        // The dialog that the kind's Configure opened is found among the live dialogs.
        T *dialog = COVDialog::findLive<T>();
        return waitOpen(dialog) ? dialog : nullptr;
    }

    // Setting the text property directly is what the dialog's field checks react to; the tests
    // read the "refused" property afterwards.
    static void setText(QQuickItem *field, const QString &text) { field->setProperty("text", text); }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        trapQmlWarnings();
        PersistantData::LoadAll("test");
        installDialogPresenters();
        QVERIFY(m_session.start());
        m_anchor = std::make_unique<QQuickItem>();
        DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(100, 80));
        connect(&m_heartbeat, &QTimer::timeout, [] { CHeartbeat::TheHeartbeat.Pulse(); });
        m_heartbeat.start(100);
        // Every peer is a socat process, so the whole run fails without socat.
        if (QStandardPaths::findExecutable("socat").isEmpty())
            QFAIL("socat is needed for the peers");
    }

    void cleanupTestCase() { CDataConnection::AppWasDestroyed(); }

    void init()
    {
        // Ends any connection left by an earlier test.
        CDataConnection::AppWasDestroyed();
        // 70 is none of the kinds under test (73, 79, 83), so a reject or cancel must leave
        // exactly this value.
        CDataConnection::gps_connection_type = 70;
        CDataConnection::output_filters.clear();
        CTCPIPConnection::saved_ip_address = "192.168.1.1";
        CTCPIPConnection::saved_port = CTCPIPConnection::kDefaultPort;
        CTCPIPConnection::saved_network.clear();
        CTCPIPConnection::saved_instant_acquisition = false;
        CUDPConnection::saved_port = CUDPConnection::kDefaultPort;
        CUDPConnection::saved_network.clear();
    }

    void cleanup()
    {
        // Iterates over a copy because closing a dialog removes it from liveDialogs.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        // Waits until the dialog layer is empty, so the next test's findLive sees only its own
        // dialog.
        QTRY_VERIFY(DialogHost::instance().dialogLayer()->childItems().isEmpty());
    }

    // ---- TCP -----------------------------------------------------------------------

    void tcpDefaults()
    {
        std::optional<bool> result;
        auto *d = choose<CDlg_tcp_setup>(73, result);
        QVERIFY(d);
        QVERIFY(keepScreenshot("tcp_setup"));
        QCOMPARE(itemNamed(d, "ip_addr")->property("text").toString(), QString("192.168.1.1"));
        QCOMPARE(itemNamed(d, "port")->property("text").toString(), QString("39150"));
        QVERIFY(!itemNamed(d, "instant_acquisition")->property("checked").toBool());
        QVERIFY(!itemNamed(d, "nmea_output")->property("checked").toBool());
        QCOMPARE(itemNamed(d, "network_name")->property("text").toString(), QString());
        // The program's texts name no device maker.
        const QStringList labels = labelTexts(d);
        QVERIFY2(labels.contains("Instant Acquisition: "), qPrintable(labels.join('|')));
        // Labels carry no bracketed text, such as a maker's name.
        for (const QString &l : labels)
            QVERIFY2(!l.contains('('), qPrintable(l));
        press(Qt::Key_Escape);
        QTRY_VERIFY(result.has_value());
        // Escape rejects, so the answer is false.
        QVERIFY(!*result);
    }

    // Pointed at a socat server on loopback, the connection comes up and the
    // capture's positions move the own ship.
    void tcpConnects()
    {
        const int port = freeTcpPort();
        PeerProcess server;
        // With -d -d socat logs "listening on" to stderr; start waits for that text so the dialog
        // connects only once the server listens.
        QVERIFY(server.start("socat", {"-d", "-d", "-u", "OPEN:" + capture(),
                                       QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)},
                             "listening on"));
        Positions positions;
        std::optional<bool> result;
        auto *d = choose<CDlg_tcp_setup>(73, result);
        QVERIFY(d);
        setText(itemNamed(d, "ip_addr"), " 127.0.0.1 ");
        setText(itemNamed(d, "port"), QString::number(port));
        itemNamed(d, "nmea_output")->setProperty("checked", true);
        press(Qt::Key_Return);
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        auto *tcp = dynamic_cast<CTCPIPConnection *>(CDataConnection::theConnection);
        QVERIFY(tcp);
        QTRY_COMPARE(tcp->socket.state(), QAbstractSocket::ConnectedState);
        const auto fix = firstRmcFix(capture());
        QVERIFY(fix);
        QTRY_VERIFY(positions.count > 0);
        QVERIFY(std::fabs(COverlayGPSPosition::theLatestPosition.latitude - fix->first) < 0.01);
        // The own ship must sit within 0.01° of the capture's first valid RMC fix.
        QVERIFY(std::fabs(COverlayGPSPosition::theLatestPosition.longitude - fix->second) < 0.01);
        // Saved, and read back by section and key.
        QCOMPARE(CDataConnection::gps_connection_type, 73);
        // Keys are "section:key" as the settings file stores them.
        auto file = ovtest::settingsFileValues();
        QCOMPARE(file["CTCPIPConnection:ip_address"], QString("127.0.0.1"));
        QCOMPARE(ovtest::storedInt(file["CTCPIPConnection:port"]), port);
        QCOMPARE(ovtest::storedInt(file["CDataConnection:gps_connection_type"]), 73);
        QCOMPARE(CDataConnection::output_filters, (std::list<std::string>{"Allow *"}));
        // The connection ends before its server does.
        CDataConnection::AppWasDestroyed();
        server.stop();
    }

    // A port that is not 1-65535 or a blank host keeps the saved one, the
    // field shows it; the other field is taken.
    void tcpRefusedTexts_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // Empty, non-numeric, negative, exponent, above 65535, NaN, zero and fractional ports are
        // all refused.
        for (const char *t : {"", "abc", "-5", "1e9", "70000", "NaN", "0", "80.5"})
            QTest::addRow("port '%s'", t) << "port" << QString(t);
        for (const char *t : {"", "   "})
            QTest::addRow("host '%s'", t) << "ip_addr" << QString(t);
    }
    void tcpRefusedTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        std::optional<bool> result;
        auto *d = choose<CDlg_tcp_setup>(73, result);
        QVERIFY(d);
        QQuickItem *edited = itemNamed(d, field.toLatin1().constData());
        setText(edited, text);
        // The field shows the refusal as soon as the text is set, before any accept.
        QVERIFY(edited->property("refused").toBool());
        if (QTest::currentDataTag() == QByteArray("port '70000'"))
            QVERIFY(keepScreenshot("tcp_setup_refused"));
        const bool portRefused = field == "port";
        // The other field gets a valid value, so the accept has something of its own to save.
        setText(itemNamed(d, portRefused ? "ip_addr" : "port"), portRefused ? "127.0.0.9" : "4100");
        press(Qt::Key_Return);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(CTCPIPConnection::saved_port, portRefused ? 39150 : 4100);
        QCOMPARE(CTCPIPConnection::saved_ip_address, std::string(portRefused ? "127.0.0.9" : "192.168.1.1"));
        auto *tcp = dynamic_cast<CTCPIPConnection *>(CDataConnection::theConnection);
        QVERIFY(tcp);
        // The connection made on accept uses the saved port, which is also what was written to the
        // settings file.
        QCOMPARE(tcp->port, CTCPIPConnection::saved_port);
        QCOMPARE(ovtest::storedInt(ovtest::settingsFileValues()["CTCPIPConnection:port"]), CTCPIPConnection::saved_port);
    }

    // The class itself keeps a bad port or host out, whatever reaches it.
    void tcpClassRefusesBadValues()
    {
        std::optional<bool> result;
        auto *d = choose<CDlg_tcp_setup>(73, result);
        QVERIFY(d);
        // Set on the dialog object itself, past the QML fields and their checks.
        d->port = 70000;
        d->ip_addr = " ";
        d->closeDialog(0);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(CTCPIPConnection::saved_port, 39150);
        QCOMPARE(CTCPIPConnection::saved_ip_address, std::string("192.168.1.1"));
    }

    // ---- UDP -----------------------------------------------------------------------

    // The new port receives what socat sends to it.
    void udpReceivesOnNewPort()
    {
        const int port = freeUdpPort();
        Positions positions;
        std::optional<bool> result;
        auto *d = choose<CDlg_udp_setup>(79, result);
        QVERIFY(d);
        QCOMPARE(itemNamed(d, "port")->property("text").toString(), QString("2000"));
        QVERIFY(keepScreenshot("udp_setup"));
        setText(itemNamed(d, "port"), QString::number(port));
        press(Qt::Key_Return);
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        auto *udp = dynamic_cast<CUDPConnection *>(CDataConnection::theConnection);
        QVERIFY(udp);
        // The new connection's socket is already bound to the chosen port.
        QCOMPARE(int(udp->socket.localPort()), port);
        QCOMPARE(ovtest::storedInt(ovtest::settingsFileValues()["CUDPConnection:port"]), port);
        PeerProcess sender;
        // socat sends the capture as datagrams. No ready text is awaited because the receiver is
        // already bound.
        QVERIFY(sender.start("socat", {"-u", "OPEN:" + capture(), QString("UDP-SENDTO:127.0.0.1:%1").arg(port)}));
        const auto fix = firstRmcFix(capture());
        QVERIFY(fix);
        QTRY_VERIFY(positions.count > 0);
        QVERIFY(std::fabs(COverlayGPSPosition::theLatestPosition.latitude - fix->first) < 0.01);
        QVERIFY(std::fabs(COverlayGPSPosition::theLatestPosition.longitude - fix->second) < 0.01);
        sender.stop();
        CDataConnection::AppWasDestroyed();
    }

    void udpRefusedTexts_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *t : {"", "abc", "-5", "1e9", "70000", "NaN", "0"})
            QTest::addRow("'%s'", t) << QString(t);
    }
    void udpRefusedTexts()
    {
        QFETCH(QString, text);
        // A free port is saved first, so the refused text falls back to a port that can actually
        // be bound.
        CUDPConnection::saved_port = freeUdpPort();
        const int saved = CUDPConnection::saved_port;
        std::optional<bool> result;
        auto *d = choose<CDlg_udp_setup>(79, result);
        QVERIFY(d);
        setText(itemNamed(d, "port"), text);
        QVERIFY(itemNamed(d, "port")->property("refused").toBool());
        press(Qt::Key_Return);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(CUDPConnection::saved_port, saved);
        auto *udp = dynamic_cast<CUDPConnection *>(CDataConnection::theConnection);
        QVERIFY(udp);
        QCOMPARE(udp->port, saved);
        CDataConnection::AppWasDestroyed();
    }

    // ---- Serial --------------------------------------------------------------------

    // A pty link made by socat, listed by the enumeration and chosen: the
    // port opens, and a line written at the other end moves the own ship.
    void serialChoosesPtyLink()
    {
        const QString gps = m_dir.filePath("gps"), peerPath = m_dir.filePath("peer");
        PeerProcess socat;
        // socat joins two ptys under symlinks; "starting data transfer loop" means both links
        // exist.
        QVERIFY(socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + gps, "pty,raw,echo=0,link=" + peerPath},
                            "starting data transfer loop"));
        QVERIFY(QFile::exists(gps) && QFile::exists(peerPath));
        // The enumeration is replaced, so the link is the only port offered.
        CSerialConnection::enumerate_ports = [gps] {
            return std::vector<CSerialConnection::PortInfo>{{"gps", "socat link", gps.toStdString()}};
        };
        Positions positions;
        std::optional<bool> result;
        auto *d = choose<CDlg_serial_setup>(83, result);
        QVERIFY(d);
        QQuickItem *ports = itemNamed(d, "port_combo");
        // Only the link is listed, and the boxes open filled: the first
        // port and 4800.
        QCOMPARE(ports->property("count").toInt(), 1);
        QCOMPARE(ports->property("currentIndex").toInt(), 0);
        QCOMPARE(ports->property("displayText").toString(), QString("gps (socat link)"));
        QCOMPARE(itemNamed(d, "baud_combo")->property("currentIndex").toInt(), 0);
        QCOMPARE(itemNamed(d, "baud_combo")->property("displayText").toString(), QString("4800"));
        itemNamed(d, "baud_combo")->setProperty("currentIndex", 1);
        QVERIFY(keepScreenshot("serial_setup"));
        press(Qt::Key_Return);
        QTRY_VERIFY(result.has_value());
        auto *serial = dynamic_cast<CSerialConnection *>(CDataConnection::theConnection);
        QVERIFY(serial);
        // The connection's status text explains a failed open.
        QVERIFY2(*result, serial->status.c_str());
        QVERIFY2(serial->open, serial->status.c_str());
        QCOMPARE(serial->device_path, gps.toStdString());
        QCOMPARE(serial->baud_rate, 9600);
        QCOMPARE(CDataConnection::gps_connection_type, 83);

        // Opens the other end without making it a controlling terminal and without blocking on
        // writes.
        const int fd = ::open(peerPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        // 5030.000 N and 00130.000 W are 50.5 and -1.5, matched to 1e-9.
        const QByteArray rmc = withChecksum("$GPRMC,101500,A,5030.000,N,00130.000,W,4.0,90.0,140326,,,A");
        QCOMPARE(::write(fd, rmc.constData(), size_t(rmc.size())), ssize_t(rmc.size()));
        QTRY_VERIFY(positions.count > 0);
        QVERIFY(std::fabs(COverlayGPSPosition::theLatestPosition.latitude - 50.5) < 1e-9);
        QVERIFY(std::fabs(COverlayGPSPosition::theLatestPosition.longitude - -1.5) < 1e-9);
        ::close(fd);
        // The connection closes first, then socat stops, then the links are removed.
        CDataConnection::AppWasDestroyed();
        socat.stop();
        QFile::remove(gps);
        QFile::remove(peerPath);
    }

    // ---- A look at another kind ----------------------------------------------------

    // With a TCP feed running, a look at another kind's set-up and a cancel
    // keep the feed: fixes come while the dialog is open and after it, on the
    // same connection, and the ship never loses its fix.
    void lookAndCancelKeepsTheFeed_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("UDP") << 79;
        QTest::newRow("serial") << 83;
        QTest::newRow("TCP") << 73;
    }
    void lookAndCancelKeepsTheFeed()
    {
        QFETCH(int, id);
        // A made-up port gives the serial dialog something to list; the cancel means it is never
        // opened.
        CSerialConnection::enumerate_ports = [] {
            return std::vector<CSerialConnection::PortInfo>{{"ttyUSB7", "", "/dev/ttyUSB7"}};
        };
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        CTCPIPConnection::saved_ip_address = "127.0.0.1";
        CTCPIPConnection::saved_port = server.serverPort();
        CDataConnection::gps_connection_type = 73;
        // The TCP feed is built straight from the saved settings, not through a dialog, and
        // connects to the in-process server.
        CDataConnection::CreateConnection();
        CDataConnection *running = CDataConnection::theConnection;
        QVERIFY(dynamic_cast<CTCPIPConnection *>(running));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), ovtest::kHangMs);
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(peer);
        Positions positions;
        // Counts up so each RMC line carries a new time, 101500, 101501 and so on.
        int minute = 0;
        // One fix more from the feed; true when it reached the own ship.
        auto fixFlows = [&] {
            const int before = positions.count;
            const QByteArray rmc =
                withChecksum(QString("$GPRMC,1015%1,A,5030.000,N,00130.000,W,4.0,90.0,140326,,,A")
                                 .arg(minute++, 2, 10, QChar('0'))
                                 .toLatin1());
            peer->write(rmc);
            peer->flush();
            // True when the position count rose within kHangMs.
            return QTest::qWaitFor([&] { return positions.count > before; }, ovtest::kHangMs);
        };
        QVERIFY(fixFlows());

        std::optional<bool> result;
        QQuickItem *d = id == 79 ? static_cast<QQuickItem *>(choose<CDlg_udp_setup>(id, result))
                        : id == 83 ? static_cast<QQuickItem *>(choose<CDlg_serial_setup>(id, result))
                                   : static_cast<QQuickItem *>(choose<CDlg_tcp_setup>(id, result));
        QVERIFY(d);
        // Opening another kind's dialog does not replace the running connection.
        QCOMPARE(CDataConnection::theConnection, running);
        QVERIFY(fixFlows());
        press(Qt::Key_Escape);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!*result);
        QCOMPARE(CDataConnection::theConnection, running);
        QCOMPARE(CDataConnection::gps_connection_type, 73);
        QVERIFY(fixFlows());
        QVERIFY(fixFlows());
        // No position with fix_status 0 arrived, so the ship never lost its fix.
        QCOMPARE(positions.losses, 0);
        QCOMPARE(peer->state(), QAbstractSocket::ConnectedState);
        CDataConnection::AppWasDestroyed();
    }

    // ---- Reject --------------------------------------------------------------------

    void rejectChangesNothing_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("TCP") << 73;
        QTest::newRow("UDP") << 79;
        QTest::newRow("serial") << 83;
    }
    void rejectChangesNothing()
    {
        QFETCH(int, id);
        CSerialConnection::enumerate_ports = [] {
            return std::vector<CSerialConnection::PortInfo>{{"ttyUSB7", "", "/dev/ttyUSB7"}};
        };
        // Snapshots of the serial defaults and of the settings file, compared after the reject.
        const std::string device = CSerialConnection::default_device;
        const int baud = CSerialConnection::default_baud;
        const auto before = ovtest::settingsFileValues();
        std::optional<bool> result;
        QQuickItem *d = nullptr;
        if (id == 73) {
            d = choose<CDlg_tcp_setup>(id, result);
            QVERIFY(d);
            setText(itemNamed(d, "ip_addr"), "10.0.0.1");
            setText(itemNamed(d, "port"), "1234");
            itemNamed(d, "instant_acquisition")->setProperty("checked", true);
        } else if (id == 79) {
            d = choose<CDlg_udp_setup>(id, result);
            QVERIFY(d);
            setText(itemNamed(d, "port"), "1234");
        } else {
            d = choose<CDlg_serial_setup>(id, result);
            QVERIFY(d);
            // Changes the serial choices, none of which may survive the Escape.
            itemNamed(d, "port_combo")->setProperty("currentIndex", 0);
            itemNamed(d, "baud_combo")->setProperty("currentIndex", 2);
            itemNamed(d, "nmea_output")->setProperty("checked", true);
        }
        press(Qt::Key_Escape);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!*result);
        // Every saved value still equals what init set.
        QCOMPARE(CTCPIPConnection::saved_ip_address, std::string("192.168.1.1"));
        QCOMPARE(CTCPIPConnection::saved_port, 39150);
        QVERIFY(!CTCPIPConnection::saved_instant_acquisition);
        QCOMPARE(CUDPConnection::saved_port, 2000);
        QCOMPARE(CSerialConnection::default_device, device);
        QCOMPARE(CSerialConnection::default_baud, baud);
        QVERIFY(CDataConnection::output_filters.empty());
        QCOMPARE(CDataConnection::gps_connection_type, 70);
        QVERIFY(ovtest::settingsFileValues() == before);
    }
};

int main(int argc, char **argv)
{
    // Draws for real on the X server of xvfb-run, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // A QApplication, since the dialogs' QML needs the GUI.
    QApplication app(argc, argv);
    tst_ConnectionDialogs test;
    // Sets the source path that QTest uses to locate test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ConnectionDialogs.moc"
