// From a sentence written to the far end of a pseudo terminal pair to the own
// ship's "moved" notice on the data bus, through the serial connection.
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

QByteArray sentence(int i)
{
    char line[120];
    std::snprintf(line, sizeof line, "$GPRMC,%06d,A,4807.038,N,01131.000,E,5.0,84.4,230394,,,A", 120000 + i % 60);
    CNMEASentence::compute_checksum(line);
    return QByteArray(line) + "\r\n";
}

void BM_SerialToMovedNotice(benchmark::State &state)
{
    if (QStandardPaths::findExecutable("socat").isEmpty()) {
        state.SkipWithError("socat is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString gps = dir.filePath("gps"), peer = dir.filePath("peer");
    QProcess socat;
    socat.start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + gps, "pty,raw,echo=0,link=" + peer});
    QDeadlineTimer ready(10000);
    while (!(QFile::exists(gps) && QFile::exists(peer)) && !ready.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const int fd = ::open(peer.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    CSerialConnection serial;
    serial.Setup(gps.toStdString(), 115200);
    if (fd < 0 || !serial.Open()) {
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
        if (::write(fd, line.constData(), size_t(line.size())) != line.size()) {
            state.SkipWithError("write failed");
            break;
        }
        while (moved.count == before && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double us = t.nsecsElapsed() / 1e3;
        state.SetIterationTime(us / 1e6);
        micros.push_back(us);
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    serial.Close();
    ::close(fd);
    socat.kill();
    socat.waitForFinished();
}
BENCHMARK(BM_SerialToMovedNotice)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
