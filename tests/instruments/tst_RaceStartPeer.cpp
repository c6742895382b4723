// The race start with another instrument on the TCP connection, a peer on
// loopback: Start sends the new start time; the peer's start line reaches
// the settings and is not sent back.
#include "instruments/RaceStartItems.h"
#include "instruments/StartData.h"

#include "input/DataConnection.h"
#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"
#include "input/TCPIPConnection.h"

#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include "support/TestShell.h"
#include "support/TestSupport.h"

#include "RaceFixtures.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

using namespace racetest;

namespace {

// How many of `lines` pynmea2 parses with their checksum checked.
int acceptedByPynmea2(const QList<QByteArray> &lines)
{
    // Each line is parsed with check=True, so a bad checksum or an unparsable line raises and the
    // script ends with a nonzero exit. That case returns −1; otherwise the script prints how many
    // lines it parsed.
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import sys, pynmea2\n"
                                            "n = 0\n"
                                            "for line in sys.stdin:\n"
                                            "    pynmea2.parse(line.strip(), check=True)\n"
                                            "    n += 1\n"
                                            "print(n)\n"});
    python.waitForStarted();
    for (const QByteArray &line : lines)
        python.write(line + "\n");
    // Closing stdin ends the script's loop, so it prints the count and exits.
    python.closeWriteChannel();
    python.waitForFinished();
    return python.exitCode() == 0 ? python.readAllStandardOutput().trimmed().toInt() : -1;
}

} // namespace

class tst_RaceStartPeer : public QObject
{
    Q_OBJECT
    ovtest::TestShell *m_shell = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        installRaceStartKinds();
        // The shell lives for the whole test case. cleanupTestCase shuts the connection down
        // before deleting the shell.
        m_shell = new ovtest::TestShell;
    }
    void cleanupTestCase()
    {
        CDataConnection::AppWasDestroyed();
        delete m_shell;
    }

    void exchangeWithAPeer()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free loopback port; serverPort then reports it to the
        // connection settings.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        CTCPIPConnection::saved_ip_address = "127.0.0.1";
        CTCPIPConnection::saved_port = server.serverPort();
        CTCPIPConnection::saved_network.clear();
        CTCPIPConnection::saved_instant_acquisition = false;
        // The filters are cleared right after CreateConnection, yet sentences still go out later.
        // The connection therefore takes its filters when it is created.
        CDataConnection::output_filters = {"Allow *"};
        CDataConnection::gps_connection_type = 73;
        CDataConnection::CreateConnection();
        CDataConnection::output_filters.clear();
        auto *tcp = dynamic_cast<CTCPIPConnection *>(CDataConnection::theConnection);
        QVERIFY(tcp);
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QTRY_COMPARE(tcp->socket.state(), QAbstractSocket::ConnectedState);

        QByteArray received;
        // Reads accumulate across calls until at least one complete line has arrived.
        auto gotLine = [&] {
            received += peer->readAll();
            return received.contains('\n');
        };

        // Start: the new start time, in whole seconds, with the countdown.
        FakeWindow window;
        std::unique_ptr<CDisplayView::CItemSettings> settings(
            dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(DisplayStartCountdown::kKind)));
        std::unique_ptr<CDisplayView::CItem> start(settings->CreateItem(window));
        // A click on the countdown item starts the timer with the default 5-minute countdown, as
        // the ",5" in the expected sentence shows.
        static_cast<CDisplayView::CItemButton *>(start.get())->OnClick();
        // The start time is sent rounded to whole seconds and followed by the countdown; the
        // checksum after '*' is left to pynmea2 to check.
        const QByteArray expected = "$POVI,SetStartTimer," + QByteArray::number(qint64(std::llround(theStartTime.time_of_start))) + ",5*";
        QTRY_VERIFY(gotLine());
        QList<QByteArray> lines = received.split('\n');
        QVERIFY2(lines[0].startsWith(expected), lines[0].constData());
        // trimmed drops any '\r' before the line goes to pynmea2.
        QCOMPARE(acceptedByPynmea2({lines[0].trimmed()}), 1);
        received.clear();

        // The peer's start line reaches the record and the settings; it is
        // not sent back.
        struct Seen : Listener<CDataStartLine>
        {
            // Counts every update of the start-line record published while `seen` lives.
            void OnUpdate(CDataStartLine &) override { ++count; }
            int count = 0;
        } seen;
        peer->write(withChecksum("$POVI,SetStartLine,50.000000,-1.001398,50.000000,-1.000000"));
        QTRY_COMPARE(seen.count, 1);
        QCOMPARE(theStartLine.left_lon, -1.001398);
        QCOMPARE(theStartLine.right_lat, 50.0);
        // Data from the peer does not leave the record marked modified, while the settings file
        // holds its fields.
        QVERIFY(!CDataStartLine::persistor.modified);
        QVERIFY(QString::fromStdString(read_whole_file(PersistantData::Filename())).contains("CDataStartLine:left_lon"));

        // The next local change is the next thing the peer hears.
        static_cast<CDisplayView::CItemButton *>(start.get())->OnClick();
        QTRY_VERIFY(gotLine());
        lines = received.split('\n');
        QVERIFY2(lines[0].startsWith("$POVI,SetStartTimer,"), lines[0].constData());
    }
};

QTEST_MAIN(tst_RaceStartPeer)
#include "tst_RaceStartPeer.moc"
