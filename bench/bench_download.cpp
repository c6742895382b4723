// Whole-file download throughput over loopback: CWebServer_NB::GetFile of a
// 512 MiB file from the local test server (tests/rig/rig_server.py, which
// sends it with sendfile), written to the temporary folder's disk (arg 0) or
// to a memory file system, /dev/shm (arg 1), which leaves out the disk.
#include "core/WebServer.h"
#include "support/Rig.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr qint64 kSize = 512LL * 1024 * 1024;

// A 512 MiB file in a folder served by the local test server.
struct Server
{
    QTemporaryDir dir;
    std::unique_ptr<ovtest::Rig> rig;

    Server()
    {
        QFile f(dir.filePath("big.bin"));
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 0);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7);
        for (qint64 done = 0; done < kSize; done += block.size())
            f.write(block);
        f.close();
        rig = std::make_unique<ovtest::Rig>(dir.path());
    }
};

void BM_DownloadLoopback512MB(benchmark::State &state)
{
    static Server server;
    if (!server.rig->isRunning()) {
        state.SkipWithError("test server did not start");
        return;
    }
    CWebServer_NB client("127.0.0.1", false, false, server.rig->httpPort());
    const QString shmBase = qEnvironmentVariable("ORVANTA_BENCH_SHM", "/dev/shm");
    QTemporaryDir shm(shmBase + "/ov_bench_XXXXXX");
    const std::string local = (state.range(0) ? shm.filePath("copy.bin") : server.dir.filePath("copy.bin")).toStdString();
    for (auto _ : state) {
        int result = -2;
        client.resultCallback = [&result](int r) { result = r; };
        client.GetFile("/big.bin", local);
        while (result == -2)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (result != 1)
            state.SkipWithError(client.errorText.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
BENCHMARK(BM_DownloadLoopback512MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
