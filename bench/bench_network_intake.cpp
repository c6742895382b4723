// NMEA intake over loopback. TCP: an unpaced capture served by socat, read
// and dispatched by the TCP connection, against gpsd's decoder reading the
// same stream through socat (ratio in one run). UDP: 5-sentence datagrams
// sent unpaced by socat; the rate reached and the lines lost.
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

namespace {

struct Count : Listener<CNMEA_Raw>
{
    long lines = 0;
    void OnUpdate(CNMEA_Raw &) override { ++lines; }
};

QByteArray sentence(int i)
{
    char line[120];
    const int t = 36000 + i % 50000;
    std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d,A,4807.038,N,01131.000,E,5.0,84.4,141226,,,A", t / 3600,
                  t / 60 % 60, t % 60);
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

bool startListening(QProcess &p, const QStringList &args)
{
    p.start("socat", args);
    QByteArray err;
    return p.waitForStarted() && waitFor([&] {
               err += p.readAllStandardError();
               return err.contains("listening on") || p.state() == QProcess::NotRunning;
           }, 10000) && err.contains("listening on");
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

// 5-sentence datagrams sent as fast as socat can: the rate reached and the
// lines that did not arrive.
void BM_UdpFiveSentenceDatagrams(benchmark::State &state)
{
    if (QStandardPaths::findExecutable("socat").isEmpty()) {
        state.SkipWithError("socat is not installed");
        return;
    }
    const int datagrams = int(state.range(0));
    QTemporaryDir dir;
    const QString file = dir.filePath("datagrams.nmea");
    const int block = 5 * sentence(0).size();
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 5 * datagrams; ++i)
            f.write(sentence(i));
    }
    double seconds = 0;
    long lost = 0;
    for (auto _ : state) {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        const int port = probe.localPort();
        probe.close();
        CUDPConnection::saved_port = port;
        auto *udp = new CUDPConnection;
        CDataConnection::theConnection = udp;
        udp->Open();
        udp->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 << 20);
        Count count;
        QProcess sender;
        QElapsedTimer t;
        t.start();
        sender.start("socat", {"-u", "-b", QString::number(block), "OPEN:" + file,
                               QString("UDP-SENDTO:127.0.0.1:%1").arg(port)});
        waitFor([&] { return count.lines >= 5L * datagrams; }, 5000);
        sender.waitForFinished();
        // Whatever is still on its way arrives now or never.
        waitFor([&] { return count.lines >= 5L * datagrams; }, 200);
        const double s = t.nsecsElapsed() / 1e9;
        lost += 5L * datagrams - count.lines;
        state.SetIterationTime(s);
        seconds += s;
        CDataConnection::AppWasDestroyed();
    }
    state.counters["datagrams_per_s"] = benchmark::Counter(double(datagrams) * double(state.iterations()) / seconds);
    state.counters["lines_lost"] = double(lost);
}
BENCHMARK(BM_UdpFiveSentenceDatagrams)->Arg(100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
