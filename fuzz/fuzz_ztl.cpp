// Opens arbitrary bytes as a ZTL chart and reads it: header texts, boundary,
// coordinates and rectangles at every level. The bytes are also decoded as a
// Huffman byte-tree and run stream. Charts from tests/data/charts seed it.
#include "core/MessageBox.h"
#include "charts/Zentile.h"
#include "charts/huffman_decode.h"

#include <QtGlobal>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Runs once at static initialisation: Qt log messages are discarded and message box requests are
// handed to a presenter that ignores them, so a broken chart produces no output and no message
// box.
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    setMessageBoxPresenter([](CMessageBoxRequest &) {});
    return true;
}();

// One in-memory file, refilled for every input.
int memoryFile()
{
    // The descriptor is made once and reused for every input; if memfd_create fails it stays
    // negative and every input returns at the check below.
    static const int fd = memfd_create("fuzz.ztl", 0);
    return fd;
}

void readChart(CZentile *chart)
{
    chart->GetTitle();
    chart->GetCopyright();
    chart->GetMapType();
    CPolygon outline;
    chart->getBoundaryPolygon(outline);
    double lat, lon, x, y;
    // A point a third of the way into the image is mapped to latitude and longitude and back
    // through both latlong_to_xy overloads.
    chart->xy_to_latlong(chart->imageWidth() / 3, chart->imageHeight() / 3, lat, lon);
    chart->latlong_to_xy(lat, lon, x, y);
    chart->doesContain(lat, lon);
    POINT p;
    chart->latlong_to_xy(lat, lon, p);

    CZentile::ThreadDataForRead data;
    static std::vector<unsigned int> out(256 * 256);
    // Reads are capped at 256 by 256 so they fit the static 256*256 buffer at a stride of 256. At
    // level 0 and up the size is shifted right by the level, e.g. 256 at level 3 reads 32;
    // negative levels keep the full size.
    const int w = std::min(chart->imageWidth(), 256), h = std::min(chart->imageHeight(), 256);
    for (int level = -2; level <= 3; ++level) {
        const int ow = level >= 0 ? w >> level : w, oh = level >= 0 ? h >> level : h;
        chart->ReadRectRGB(0, 0, ow, oh, 256, level, out.data(), &data);
        chart->ReadRectRGB(chart->imageWidth() - 64, chart->imageHeight() - 64, 64, 64, 256, level, out.data(),
                           &data);
    }
    // One rectangle starts off the image and one starts at an unaligned origin at level -2.
    chart->ReadRectRGB(-64, -64, 128, 128, 256, 0, out.data(), &data);
    chart->ReadRectRGB(30, 17, 64, 64, 256, -2, out.data(), &data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<unsigned char> pixels(4096);
    // The same bytes are decoded as a Huffman byte-tree and as a run stream of size / 4 whole
    // 32-bit words, with any trailing bytes left out.
    CHuffmanEncoding::decode(data, size, pixels.data(), 4096);
    if (size >= 4)
        CHuffmanEncoding::decode_run(reinterpret_cast<const unsigned int *>(data), unsigned(size / 4), pixels.data(),
                                     4096);

    const int fd = memoryFile();
    // Truncating first keeps bytes of a longer previous input from remaining past this one's end.
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CZentile *chart = nullptr;
    bool ok = false;
    // A chart can be handed back even when opening failed, so it is read only when opened but
    // destroyed whenever it was set.
    CZentile::Create(OV_HWND(), path, [&](CZentile *c, bool opened) {
        chart = c;
        ok = opened;
    });
    if (chart && ok)
        readChart(chart);
    if (chart)
        chart->Destroy();
    return 0;
}
