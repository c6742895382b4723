// Reads arbitrary bytes as a terrain tile file through both tile readers
// (heights and normals): damaged PNG and JPEG files and headers declaring huge
// images must be refused without a crash or a large allocation. The built-in
// tiles and a few odd images seed it.
#include "elevation/CachedTiles.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static int argc = 1;
    static char name[] = "fuzz_elevation_tiles";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv); // image format plugins (JPEG)
    return true;
}();

int memoryFile()
{
    static const int fd = memfd_create("tile.png", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    static auto heights = std::make_unique<CachedHeightTile>();
    heights->readTile(path);
    const QImage image = elevation_tiles::readTileImage(path);
    if (!image.isNull()) {
        static std::vector<float> normals(3 * elevation_tiles::kSamples);
        elevation_tiles::decodeNormals(image, normals.data());
    }
    return 0;
}
