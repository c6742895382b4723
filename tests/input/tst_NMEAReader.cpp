// The one NMEA reader behind the serial, TCP and UDP connections, driven
// through each of them for real: a pseudo terminal pair made by socat, and
// loopback TCP and UDP sockets. A table of byte streams (line noise before a
// sentence, NUL bytes, "$" and "!" in the noise, 199 and 200 characters,
// long noise, CR anywhere, streams split across reads) gives the same lines
// on each connection, in the debug log and at the dispatcher; a burst is
// taken in turns of each connection's cap without losing a line.
#include "input/DataConnection.h"
#include "input/NMEAReader.h"
#include "input/QTSerialConnection.h"
#include "input/TCPIPConnection.h"
#include "input/UDPConnection.h"

#include "support/TestSupport.h"

#include "PeerProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace ovtest;

namespace {

// One connection kind with its far end: bytes sent from the far end reach
// the connection's reader.
struct Transport
{
    virtual ~Transport() = default;
    virtual CDataConnection *connection() = 0;
    virtual const CNMEAReader &reader() = 0;
    // One write (one datagram for UDP).
    virtual bool send(const QByteArray &bytes) = 0;
    // Waits until `bytes` wait at the connection before it reads any.
    virtual bool holds(qint64 bytes) = 0;
};

bool waitForQueued(int fd, qint64 bytes)
{
    int queued = 0;
    QDeadlineTimer deadline(kHangMs);
    while (::ioctl(fd, FIONREAD, &queued) == 0 && queued < bytes && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    return queued >= bytes;
}

struct SerialTransport : Transport
{
    CSerialConnection serial;
    int peer;
    SerialTransport(const QString &device, int peerFd) : peer(peerFd)
    {
        serial.Setup(device.toStdString(), 115200);
        serial.Open();
    }
    CDataConnection *connection() override { return serial.open ? &serial : nullptr; }
    const CNMEAReader &reader() override { return serial.reader; }
    bool send(const QByteArray &bytes) override
    {
        return ::write(peer, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    }
    bool holds(qint64 bytes) override { return waitForQueued(int(serial.port.handle()), bytes); }
};

struct TcpTransport : Transport
{
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    // Destroyed before the server and its peer, so that it never sees the
    // server go away.
    std::unique_ptr<CTCPIPConnection> tcp;
    TcpTransport()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        tcp = std::make_unique<CTCPIPConnection>();
        tcp->Setup("127.0.0.1", server.serverPort(), false);
        tcp->Open();
        if (server.waitForNewConnection(kHangMs))
            peer = server.nextPendingConnection();
        // connection() tells whether it got there.
        (void)QTest::qWaitFor([this] { return tcp->socket.state() == QAbstractSocket::ConnectedState; }, kHangMs);
    }
    ~TcpTransport() override { tcp.reset(); }
    CDataConnection *connection() override
    {
        return peer && tcp->socket.state() == QAbstractSocket::ConnectedState ? tcp.get() : nullptr;
    }
    const CNMEAReader &reader() override { return tcp->reader; }
    bool send(const QByteArray &bytes) override { return peer->write(bytes) == bytes.size() && peer->flush(); }
    bool holds(qint64 bytes) override { return waitForQueued(int(tcp->socket.socketDescriptor()), bytes); }
};

struct UdpTransport : Transport
{
    CUDPConnection udp;
    QUdpSocket out;
    UdpTransport()
    {
        udp.Setup(freeUdpPort());
        udp.Open();
    }
    CDataConnection *connection() override
    {
        return udp.socket.state() == QAbstractSocket::BoundState ? &udp : nullptr;
    }
    const CNMEAReader &reader() override { return udp.reader; }
    bool send(const QByteArray &bytes) override
    {
        return out.writeDatagram(bytes, QHostAddress::LocalHost, quint16(udp.port)) == bytes.size();
    }
    // Loopback datagrams are queued at the receiver when the send returns.
    bool holds(qint64) override { return true; }
};

// The NMEA debug log, kept in memory while it lives.
class DebugLog
{
public:
    DebugLog() { CDataConnection::debug_file = open_memstream(&m_text, &m_size); }
    // A connection going away closes the log (and so the stream).
    ~DebugLog()
    {
        if (CDataConnection::debug_file)
            std::fclose(CDataConnection::debug_file);
        CDataConnection::debug_file = nullptr;
        std::free(m_text);
    }
    QList<QByteArray> lines()
    {
        std::fflush(CDataConnection::debug_file);
        QList<QByteArray> out = QByteArray(m_text, qsizetype(m_size)).split('\n');
        out.removeLast();
        return out;
    }

private:
    char *m_text = nullptr;
    size_t m_size = 0;
};

// A valid sentence of exactly `length` characters.
QByteArray sentenceOfLength(int length)
{
    QByteArray body = "$GPTXT,01,01,02,";
    body += QByteArray(length - body.size() - 3, 'p');
    return withChecksum(body).trimmed();
}

} // namespace

class tst_NMEAReader : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_socat;
    int m_peer = -1;

    QString gps() const { return m_dir.filePath("gps"); }
    QString peer() const { return m_dir.filePath("peer"); }

    // Null for a serial connection without socat.
    std::unique_ptr<Transport> makeTransport(const QString &kind)
    {
        if (kind == "serial")
            return m_peer < 0 ? nullptr : std::make_unique<SerialTransport>(gps(), m_peer);
        if (kind == "tcp")
            return std::make_unique<TcpTransport>();
        return std::make_unique<UdpTransport>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        isolateUserFolders();
        if (QStandardPaths::findExecutable("socat").isEmpty())
            return;
        ovtest::inOwnProcessGroup(m_socat);
        m_socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + gps(), "pty,raw,echo=0,link=" + peer()});
        QVERIFY(m_socat.waitForStarted());
        QVERIFY(QTest::qWaitFor([this] { return QFile::exists(gps()) && QFile::exists(peer()); }, kHangMs));
        m_peer = ::open(peer().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(m_peer >= 0);
    }
    void cleanupTestCase()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_socat.state() != QProcess::NotRunning)
            ovtest::endProcessGroup(m_socat);
    }

    // Each write waits until the connection has read the one before, so a
    // stream split over writes is split over reads.
    void streams_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QList<QByteArray>>("logged");
        QTest::addColumn<QList<QByteArray>>("accepted");
        const QByteArray rmc = withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,5.0,84.4,230394,,,A");
        const QByteArray r = rmc.trimmed();
        const QByteArray vdm = withChecksum("!AIVDM,1,1,,A,15M67FC000G?ufbE`FepT@3n00Sa,0");
        const QByteArray v = vdm.trimmed();
        const QByteArray s199 = sentenceOfLength(199);
        const QByteArray over = CNMEAReader::kOverlongMessage;
        using L = QList<QByteArray>;
        struct Row
        {
            const char *name;
            L writes, logged, accepted;
        };
        const Row rows[] = {
            {"noise before a sentence", {"#~junk" + rmc}, {r}, {r}},
            {"NUL bytes in the noise", {QByteArray("\0\0\xff\0", 4) + rmc}, {r}, {r}},
            {"NUL inside a sentence", {rmc.left(10) + QByteArray(2, '\0') + rmc.mid(10)}, {r}, {r}},
            {"$ in the noise", {"$GPGGA,1235" + rmc}, {r}, {r}},
            {"! in the noise", {"x!AIVD" + vdm}, {v}, {v}},
            {"noise and sentence past 199", {QByteArray(180, '~') + rmc}, {r}, {r}},
            // Too long for a raw copy: the log shows that it reached the
            // dispatcher whole.
            {"199 characters behind noise", {"noise" + s199 + "\r\n" + rmc}, {s199, r}, {r}},
            {"200 characters", {"$" + QByteArray(199, 'y') + "\r\n" + rmc}, {over, "", r}, {r}},
            {"long noise line", {QByteArray(450, 'z') + "\n" + rmc}, {over, over, QByteArray(50, 'z'), r}, {r}},
            {"noise line of its own", {"line noise\r\n" + rmc}, {"line noise", r}, {r}},
            {"CR anywhere", {"\r" + rmc.left(15) + "\r" + rmc.mid(15, 20) + "\r\r" + rmc.mid(35)}, {r}, {r}},
            {"noise between sentences", {rmc + QByteArray("\x07\0garbage", 9) + vdm}, {r, v}, {r, v}},
            {"split across reads",
             {QByteArray("\0ju", 3), "nk$GPG", QByteArray("GA,1\0", 5) + rmc.left(20), rmc.mid(20, 30), rmc.mid(50)},
             {r},
             {r}},
            {"CR and LF in separate reads", {"~~" + r + "\r", "\n" + vdm}, {r, v}, {r, v}},
        };
        for (const Row &row : rows)
            for (const char *kind : {"serial", "tcp", "udp"})
                QTest::addRow("%s: %s", kind, row.name) << QString(kind) << row.writes << row.logged << row.accepted;
    }
    void streams()
    {
        QFETCH(QString, transport);
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QList<QByteArray>, logged);
        QFETCH(QList<QByteArray>, accepted);
        DebugLog log;
        std::unique_ptr<Transport> t = makeTransport(transport);
        if (!t)
            QSKIP("socat is not installed");
        QVERIFY(t->connection());
        RawLines raw;
        raw.source = t->connection();
        quint64 sent = 0;
        for (const QByteArray &bytes : writes) {
            QVERIFY(t->send(bytes));
            sent += quint64(bytes.size());
            QTRY_COMPARE(t->reader().taken(), sent);
        }
        QCOMPARE(log.lines(), logged);
        QCOMPARE(raw.lines, accepted);
    }

    // A burst waiting at once, each sentence glued behind noise with a "$"
    // and a NUL (for serial, between lines with bad checksums): every
    // sentence arrives, in order, and no turn of the event loop takes more
    // than the connection's cap (serial: 100 accepted sentences; TCP and UDP:
    // 200 lines, UDP ending a turn between datagrams), which some turn
    // reaches.
    void burstsTakeTurnsOfTheCap_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("sentences");
        QTest::addColumn<int>("cap");
        QTest::addColumn<bool>("badLines");
        // The pseudo terminal holds about 4 KB; the TCP connection's read
        // buffer takes 4000 bytes at a time. Lines with bad checksums count
        // towards the cap of TCP and UDP, not of serial.
        QTest::newRow("serial") << "serial" << 120 << 100 << true;
        QTest::newRow("tcp") << "tcp" << 300 << 200 << false;
        QTest::newRow("udp") << "udp" << 300 << 200 << false;
    }
    void burstsTakeTurnsOfTheCap()
    {
        QFETCH(QString, transport);
        QFETCH(int, sentences);
        QFETCH(int, cap);
        QFETCH(bool, badLines);
        std::unique_ptr<Transport> t = makeTransport(transport);
        if (!t)
            QSKIP("socat is not installed");
        QVERIFY(t->connection());
        LinesByTurn received;
        received.source = t->connection();
        QList<QByteArray> expected;
        QByteArray burst, datagram;
        for (int i = 0; i < sentences; ++i) {
            const QByteArray line = withChecksum("$GPTXT," + QByteArray::number(i));
            expected.append(line.trimmed());
            datagram += QByteArray("\0$x", 3) + line;
            if (badLines && i % 3 == 0)
                datagram += "$GPTXT,bad*00\r\n";
            // Datagrams of 25 sentences: a UDP turn ends on the cap exactly.
            if (transport != "udp" || (i + 1) % 25 == 0 || i + 1 == sentences) {
                QVERIFY(t->send(datagram));
                burst += datagram;
                datagram.clear();
            }
        }
        QVERIFY(t->holds(transport == "serial" ? burst.size() : std::min<qint64>(burst.size(), 4000)));
        QTRY_COMPARE(received.lines.size(), expected.size());
        QCOMPARE(received.lines, expected);
        QVERIFY2(received.turns.size() > 1, qPrintable(QString::number(received.turns.size())));
        QCOMPARE(*std::max_element(received.turns.begin(), received.turns.end()), cap);
    }
};

QTEST_GUILESS_MAIN(tst_NMEAReader)
#include "tst_NMEAReader.moc"
