// From a sentence written to the far end of a pseudo terminal pair to the own
// ship's "moved" notice on the data bus, through the serial connection; and,
// for a ratio, from the same writes on a pair of its own to the position
// report of gpsd's decoder reading that pty.
#include "input/DataConnection.h"
#include "input/OverlayGPSPosition.h"
#include "input/QTSerialConnection.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct Moved : Listener<COverlayObject>
{
    int count = 0;
    void OnUpdate(COverlayObject &o) override { count += o.lastAction() == COverlayObject::ADDED_OR_MOVED; }
};

// Sentence i of a run: one a second from 10:00:00 of a recent date (gpsd's
// decoder reports a fix only when the time moves on, and it takes dates long
// past for a week rollover).
QByteArray sentence(int i)
{
    char line[120];
    const int t = 36000 + i;
    std::snprintf(line, sizeof line, "$GPRMC,%02d%02d%02d,A,4807.038,N,01131.000,E,5.0,84.4,141226,,,A", t / 3600,
                  t / 60 % 60, t % 60);
    CNMEASentence::compute_checksum(line);
    return QByteArray(line) + "\r\n";
}

// A socat pair in a temporary folder: the reading end "gps" and the far end
// "peer", opened for writing.
struct PtyPair
{
    QTemporaryDir dir;
    QString gps = dir.filePath("gps"), peer = dir.filePath("peer");
    QProcess socat;
    int fd = -1;
    bool start()
    {
        socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + gps, "pty,raw,echo=0,link=" + peer});
        QDeadlineTimer ready(10000);
        while (!(QFile::exists(gps) && QFile::exists(peer)) && !ready.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        fd = ::open(peer.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd >= 0;
    }
    bool write(const QByteArray &line) { return ::write(fd, line.constData(), size_t(line.size())) == line.size(); }
    ~PtyPair()
    {
        if (fd >= 0)
            ::close(fd);
        socat.kill();
        socat.waitForFinished();
    }
};

void setLatencyCounters(benchmark::State &state, std::vector<double> &micros)
{
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}

void BM_SerialToMovedNotice(benchmark::State &state)
{
    if (QStandardPaths::findExecutable("socat").isEmpty()) {
        state.SkipWithError("socat is not installed");
        return;
    }
    PtyPair pty;
    CSerialConnection serial;
    serial.Setup(pty.gps.toStdString(), 115200);
    if (!pty.start() || !serial.Open()) {
        state.SkipWithError("the pty pair did not open");
        return;
    }
    Moved moved;
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const QByteArray line = sentence(i++);
        const int before = moved.count;
        QElapsedTimer t;
        t.start();
        if (!pty.write(line)) {
            state.SkipWithError("write failed");
            break;
        }
        while (moved.count == before && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double us = t.nsecsElapsed() / 1e3;
        state.SetIterationTime(us / 1e6);
        micros.push_back(us);
    }
    setLatencyCounters(state, micros);
    serial.Close();
}
BENCHMARK(BM_SerialToMovedNotice)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// The same writes to gpsd's decoder reading a pty of its own, its standard
// output line-buffered: the time to its position report.
void BM_GpsdecodeOnPty(benchmark::State &state)
{
    if (QStandardPaths::findExecutable("socat").isEmpty() || QStandardPaths::findExecutable("gpsdecode").isEmpty() ||
        QStandardPaths::findExecutable("stdbuf").isEmpty()) {
        state.SkipWithError("socat, gpsdecode or stdbuf is not installed");
        return;
    }
    PtyPair pty;
    if (!pty.start()) {
        state.SkipWithError("the pty pair did not open");
        return;
    }
    QProcess decode;
    decode.setStandardInputFile(pty.gps);
    decode.start("stdbuf", {"-oL", "gpsdecode", "-j"});
    if (!decode.waitForStarted()) {
        state.SkipWithError("gpsdecode did not start");
        return;
    }
    int reports = 0;
    QObject::connect(&decode, &QProcess::readyReadStandardOutput, [&] {
        while (decode.canReadLine())
            reports += decode.readLine().contains("\"class\":\"TPV\"");
    });
    // The decoder reports from its second sentence on, once it has taken
    // the first one alone: sentences go out until the first report.
    int i = 0;
    for (QDeadlineTimer primed(20000); reports == 0 && !primed.hasExpired();) {
        pty.write(sentence(i++));
        QDeadlineTimer next(500);
        while (reports == 0 && !next.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    if (reports == 0) {
        state.SkipWithError("gpsdecode gave no report");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const QByteArray line = sentence(i++);
        const int before = reports;
        QElapsedTimer t;
        t.start();
        if (!pty.write(line)) {
            state.SkipWithError("write failed");
            break;
        }
        while (reports == before && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double us = t.nsecsElapsed() / 1e3;
        if (reports == before) {
            state.SkipWithError("gpsdecode gave no report");
            break;
        }
        state.SetIterationTime(us / 1e6);
        micros.push_back(us);
    }
    setLatencyCounters(state, micros);
    decode.kill();
    decode.waitForFinished();
}
BENCHMARK(BM_GpsdecodeOnPty)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
