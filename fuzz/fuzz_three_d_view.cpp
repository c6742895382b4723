// Reads arbitrary bytes as a saved 3D view (".dv3d": the item's section,
// then the view's). Whatever reads must leave values the view can use (a
// place or none, a positive finite lock distance and exaggeration, a field
// of view of 20 to 80 degrees), and must write and read back.
#include "threed/ThreeDMap.h"
#include "threed/ThreeDMapItem.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The 3D view classes need a GUI application, so one is built on the offscreen platform before the
// first input; argc and argv are static because QGuiApplication keeps using them.
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_three_d_view";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return true;
}();

// Owns the view state that SerializeView fills; the download request does nothing here.
class Host : public IThreeDMapHost
{
public:
    ThreeDViewState state;
    ThreeDViewState &viewState() override { return state; }
    void DownloadBestFreeMap() override {}
};

// The host is declared before the view, so it exists when the constructor hands it to the view;
// Serialize then reads or writes the host's state and the view together.
class SavedView : public CSerializable
{
public:
    SavedView() { view.setHost(&host); }
    bool Serialize(IOStream &stream) override { return CThreeDMapItem::SerializeView(stream, host.state, &view); }
    Host host;
    CThreeDMap view;
};

// Succeeds only with a leading section carrying the 3D view magic, followed by a body that reads
// with the stream still good.
bool readBody(CSerializable &object, const uint8_t *data, size_t size)
{
    CSerializable::InStream in;
    if (!in.Open(data, size))
        return false;
    {
        CSerializable::Section section(in);
        if (!section.declaremagic(CThreeDMapItem::kFileMagic))
            return false;
    }
    return object.Serialize(in) && in.good();
}

// Writes the magic section and then the body, the layout readBody expects.
std::vector<uint8_t> write(CSerializable &object)
{
    CSerializable::OutStream out;
    out.OpenMemory();
    {
        CSerializable::Section section(out);
        section.declaremagic(CThreeDMapItem::kFileMagic);
    }
    object.Serialize(out);
    out.Finish(false);
    return out.bytes();
}

// A location.y of 999 stands for no place and passes with any x; otherwise y must lie within ±90
// and x must be finite, so a y of 91 fails.
bool usable(const SavedView &v)
{
    const ThreeDViewState &s = v.host.state;
    const bool place = s.location.y == 999 || (std::fabs(s.location.y) <= 90 && std::isfinite(s.location.x));
    return place && std::isfinite(s.cameraPitch) && std::isfinite(s.cameraYaw) && s.cameraDistance > 0 &&
           std::isfinite(s.cameraDistance) && std::isfinite(s.cameraHeight) && v.view.lockDistance > 0 &&
           std::isfinite(v.view.lockDistance) && v.view.verticalExaggeration() > 0 &&
           std::isfinite(v.view.verticalExaggeration()) && v.view.cameraFOV() >= 20 && v.view.cameraFOV() <= 80 &&
           std::isfinite(v.view.lockPointX) && std::isfinite(v.view.lockPointY) && std::isfinite(v.view.yawOffset);
}

} // namespace

// Input that does not read is skipped, but anything that reads must already be usable, and its
// written form must read back and be usable too; the two writes are not compared byte for byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SavedView first;
    if (!readBody(first, data, size))
        return 0;
    if (!usable(first))
        std::abort();
    const std::vector<uint8_t> once = write(first);
    SavedView second;
    if (!readBody(second, once.data(), once.size()) || !usable(second))
        std::abort();
    return 0;
}
