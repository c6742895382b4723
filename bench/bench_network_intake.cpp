// NMEA intake over loopback. TCP: an unpaced capture served by socat, read
// and dispatched by the TCP connection, against gpsd's decoder reading the
// same stream through socat (ratio in one run). UDP: 5-sentence datagrams
// paced at a range of rates, the lines lost by the UDP connection and by
// gpsd's decoder behind socat at each.
#include "input/DataConnection.h"
#include "input/TCPIPConnection.h"
#include "input/UDPConnection.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Count : Listener<CNMEA_Raw>
{
    long lines = 0;
    void OnUpdate(CNMEA_Raw &) override { ++lines; }
};

// Sentence i has its own time: a second apart, a new day every 86,400.
QByteArray sentence(int i)
{
    char line[120];
    const int t = i % 86400, day = 1 + i / 86400 % 28;
    std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d,A,4807.038,N,01131.000,E,5.0,84.4,%02d1226,,,A", t / 3600,
                  t / 60 % 60, t % 60, day);
    CNMEASentence::compute_checksum(line);
    return QByteArray(line) + "\r\n";
}

int freePort()
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Starts socat and waits until its log says it is ready: `ready` is
// "listening on" for a listening socket, "starting data transfer loop" for
// a bound datagram socket.
bool startListening(QProcess &p, const QStringList &args, const QByteArray &ready = "listening on")
{
    p.start("socat", args);
    QByteArray err;
    return p.waitForStarted() && waitFor([&] {
               err += p.readAllStandardError();
               return err.contains(ready) || p.state() == QProcess::NotRunning;
           }, 10000) && err.contains(ready);
}

constexpr int kSentences = 200000;

void BM_TcpIntakeVsGpsdecode(benchmark::State &state)
{
    for (const char *tool : {"socat", "gpsdecode"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            state.SkipWithError("socat or gpsdecode is not installed");
            return;
        }
    QTemporaryDir dir;
    const QString file = dir.filePath("stream.nmea");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < kSentences; ++i)
            f.write(sentence(i));
    }
    CDataConnection::gps_connection_type = 70; // no reconnect into TCP
    CTCPIPConnection::reconnect_delay_ms = 1000000;
    double ours = 0, theirs = 0;
    long lost = 0;
    for (auto _ : state) {
        const int port = freePort();
        QProcess server;
        if (!startListening(server, {"-d", "-d", "-u", "OPEN:" + file,
                                     QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)})) {
            state.SkipWithError("socat did not listen");
            return;
        }
        Count count;
        CTCPIPConnection::saved_ip_address = "127.0.0.1";
        CTCPIPConnection::saved_port = port;
        auto *tcp = new CTCPIPConnection;
        CDataConnection::theConnection = tcp;
        QElapsedTimer t;
        t.start();
        tcp->Open();
        waitFor([&] { return count.lines >= kSentences; }, 60000);
        const double ourSeconds = t.nsecsElapsed() / 1e9;
        lost += kSentences - count.lines;
        CDataConnection::AppWasDestroyed();
        server.kill();
        server.waitForFinished();

        // gpsd's decoder on the same stream, through socat.
        const int port2 = freePort();
        QProcess server2, client, decode;
        if (!startListening(server2, {"-d", "-d", "-u", "OPEN:" + file,
                                      QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port2)})) {
            state.SkipWithError("socat did not listen");
            return;
        }
        client.setStandardOutputProcess(&decode);
        decode.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t2;
        t2.start();
        decode.start("gpsdecode", {"-j"});
        client.start("socat", {"-u", QString("TCP:127.0.0.1:%1").arg(port2), "-"});
        decode.waitForFinished(120000);
        const double theirSeconds = t2.nsecsElapsed() / 1e9;
        client.waitForFinished();
        server2.kill();
        server2.waitForFinished();
        state.SetIterationTime(ourSeconds);
        ours += ourSeconds;
        theirs += theirSeconds;
    }
    state.counters["sentences_per_s"] = benchmark::Counter(double(kSentences) * double(state.iterations()) / ours);
    state.counters["gpsdecode_sentences_per_s"] =
        benchmark::Counter(double(kSentences) * double(state.iterations()) / theirs);
    state.counters["speed_vs_gpsdecode"] = theirs / ours;
    state.counters["lost"] = double(lost);
}
BENCHMARK(BM_TcpIntakeVsGpsdecode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Sends datagrams to 127.0.0.1:port from a thread of its own, paced on the
// steady clock at `rate` per second.
class PacedSender
{
public:
    PacedSender(int port, const std::vector<QByteArray> &datagrams, double rate)
    {
        m_thread = std::thread([this, port, &datagrams, rate] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(quint16(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const auto start = std::chrono::steady_clock::now();
            for (size_t k = 0; k < datagrams.size(); ++k) {
                const auto due = start + std::chrono::nanoseconds(int64_t(double(k) * 1e9 / rate));
                while (std::chrono::steady_clock::now() < due)
                    ;
                ::sendto(fd, datagrams[k].constData(), size_t(datagrams[k].size()), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
            }
            m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ::close(fd);
            m_done = true;
        });
    }
    ~PacedSender() { m_thread.join(); }
    bool done() const { return m_done; }
    double seconds() const { return m_seconds; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    double m_seconds = 0;
};

int freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Datagrams of five sentences, every sentence with a time of its own (gpsd's
// decoder reports each new time once).
std::vector<QByteArray> fiveSentenceDatagrams(int count)
{
    std::vector<QByteArray> out;
    out.reserve(size_t(count));
    for (int d = 0; d < count; ++d) {
        QByteArray datagram;
        for (int i = 5 * d; i < 5 * d + 5; ++i)
            datagram += sentence(i);
        out.push_back(datagram);
    }
    return out;
}

// 5-sentence datagrams at a paced rate for about a second, read by the UDP
// connection, and the same datagrams at the same rate read by gpsd's decoder
// through socat: the lines each lost. The highest rate with no line lost is
// the row before the first that loses any.
void BM_UdpPacedRate(benchmark::State &state)
{
    for (const char *tool : {"socat", "gpsdecode"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            state.SkipWithError("socat or gpsdecode is not installed");
            return;
        }
    const double rate = double(state.range(0));
    const std::vector<QByteArray> datagrams = fiveSentenceDatagrams(std::max(20000, int(rate)));
    const long expected = 5L * long(datagrams.size());
    long lost = 0, theirLost = 0;
    double sentRate = 0;
    for (auto _ : state) {
        const int port = freeUdpPort();
        CUDPConnection::saved_port = port;
        auto *udp = new CUDPConnection;
        CDataConnection::theConnection = udp;
        udp->Open();
        udp->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 << 20);
        Count count;
        double seconds;
        {
            PacedSender sender(port, datagrams, rate);
            waitFor([&] { return sender.done(); }, 120000);
            // Whatever is still on its way arrives now or never.
            waitFor([&] { return count.lines >= expected; }, 500);
            seconds = sender.seconds();
        }
        state.SetIterationTime(seconds);
        sentRate += double(datagrams.size()) / seconds;
        lost += expected - count.lines;
        CDataConnection::AppWasDestroyed();

        // gpsd's decoder behind socat, with the same receive buffer.
        const int port2 = freeUdpPort();
        QProcess receiver, decode;
        receiver.setStandardOutputProcess(&decode);
        decode.start("gpsdecode", {"-j"});
        if (!startListening(receiver, {"-d", "-d", "-u",
                                       QString("UDP-RECV:%1,bind=127.0.0.1,rcvbuf=%2").arg(port2).arg(8 << 20),
                                       "STDOUT"},
                            "starting data transfer loop")) {
            state.SkipWithError("socat did not listen");
            return;
        }
        // The decoder's reports counted as they come, until they stop.
        long reported = 0;
        QElapsedTimer quiet;
        quiet.start();
        {
            PacedSender sender(port2, datagrams, rate);
            while (!sender.done() || quiet.elapsed() < 1000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                decode.waitForReadyRead(0);
                const long more = decode.readAllStandardOutput().count('\n');
                if (more > 0)
                    quiet.restart();
                reported += more;
            }
        }
        receiver.terminate();
        receiver.waitForFinished();
        decode.waitForFinished(120000);
        // The decoder reports every sentence but the first.
        reported += decode.readAllStandardOutput().count('\n');
        theirLost += std::max(0L, expected - 1 - reported);
    }
    state.counters["datagrams_per_s_sent"] = sentRate / double(state.iterations());
    state.counters["lines_lost"] = double(lost);
    state.counters["gpsdecode_lines_lost"] = double(theirLost);
}
BENCHMARK(BM_UdpPacedRate)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(150000)
    ->Arg(200000)
    ->Arg(300000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
