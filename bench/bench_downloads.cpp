// Map package verification: bringing a sparse 1 GiB package up to date when
// every chunk already matches (one local read and checksum per MiB, no
// network), against `cmp` comparing the package file with a second sparse
// 1 GiB file. Both are I/O-bound reads of holes; the target is within 1.5x.
#include "catalogue/map_package_download.h"
#include "core/TypeFileOut.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Both package files are made this size by ftruncate alone, so they are sparse: every byte reads
// as a hole, with no data blocks behind them.
constexpr int64_t kSize = 1LL << 30;

// Built once: two sparse files of kSize bytes each, plus an index that names one of them as the
// package's single entry.
struct Package
{
    QTemporaryDir dir;
    std::string index;
    std::string file;
    std::string other;

    Package()
    {
        file = dir.filePath("big.ztl").toStdString();
        other = dir.filePath("other.ztl").toStdString();
        for (const std::string &p : {file, other}) {
            // O_TRUNC first, so a file left over from an earlier run is cut back before ftruncate
            // extends it. Any failure aborts, so no benchmark runs against a short or missing
            // file.
            const int fd = ::open(p.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, kSize) != 0)
                abort();
            ::close(fd);
        }
        index = dir.filePath("big.ovpkg").toStdString();
        // The order of the declare calls sets the index's byte layout: magic, server, folder,
        // name, total size, entry count, the entry's name and size, then one 4-byte value for each
        // chunk that chunkCount gives for kSize.
        CTypeFileOut out(index);
        out.mode = CTypeSerializer::Writing;
        int32_t magic = CPackageCatalog::kMagic, count = 1, zero = 0;
        std::string server = "files.orvane.invalid", folder = "/OVS/big/", name = "Big", entry = "big.ztl";
        int64_t size = kSize;
        out.declare(&magic, 4);
        out.declare(server);
        out.declare(folder);
        out.declare(name);
        out.declare(&size, 8);
        out.declare(&count, 4);
        out.declare(entry);
        out.declare(&size, 8);
        for (int64_t k = 0; k < CPackageCatalog::chunkCount(kSize); ++k)
            out.declare(&zero, 4);
        out.Close();
    }
};

Package &package()
{
    // A function-local static, so whichever benchmark runs first pays for building the files. That
    // happens outside its timed loop, and the folder is removed at exit.
    static Package p;
    return p;
}

void BM_PackageVerify1GiB(benchmark::State &state)
{
    Package &p = package();
    for (auto _ : state) {
        bool ok = false;
        auto *download = new CMapPackageDownload(OV_HWND(), p.index, [&ok](bool r) { ok = r; });
        // The check follows the constructor directly, with no event loop run, so the benchmark
        // passes only if verification and its callback finished inside the constructor.
        if (!download->finished || !ok)
            state.SkipWithError("verification did not finish at once");
        delete download;
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_PackageVerify1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Cmp1GiB(benchmark::State &state)
{
    Package &p = package();
    for (auto _ : state) {
        QProcess cmp;
        cmp.start("cmp", {QString::fromStdString(p.file), QString::fromStdString(p.other)});
        // cmp exits 0 only when the two files are equal. A run longer than 60 s counts as a
        // failure too.
        if (!cmp.waitForFinished(60000) || cmp.exitCode() != 0)
            state.SkipWithError("cmp failed");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Cmp1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
