// Reads arbitrary bytes as a page layout and as one exported page; whatever
// reads is written, read again and written again, and both writes must agree.
#include "views/DisplayView.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// A handler that drops every message keeps logs about bad input off the fuzzer's output; the
// lambda runs once, during static initialisation.
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

// Returns true only if the bytes open, start with a section whose magic matches, and the object
// then reads with the stream still good; on a wrong magic the object is never touched.
bool readBody(CSerializable &object, const uint8_t *data, size_t size, int magic)
{
    CSerializable::InStream in;
    if (!in.Open(data, size))
        return false;
    {
        CSerializable::Section section(in);
        if (!section.declaremagic(magic))
            return false;
    }
    return object.Serialize(in) && in.good();
}

// Lays the bytes out in the same order readBody reads them: the magic section first, then the
// object's body.
std::vector<uint8_t> write(CSerializable &object, int magic)
{
    CSerializable::OutStream out;
    out.OpenMemory();
    {
        CSerializable::Section section(out);
        section.declaremagic(magic);
    }
    object.Serialize(out);
    out.Finish(false);
    return out.bytes();
}

// Input that does not read is skipped; input that reads must be written, read back by a fresh
// object and written again to the same bytes, or the process aborts so the fuzzer records a
// failure.
template <class Make>
void roundTrip(const uint8_t *data, size_t size, int magic, Make make)
{
    auto first = make();
    if (!readBody(*first, data, size, magic))
        return;
    const std::vector<uint8_t> once = write(*first, magic);
    auto second = make();
    if (!readBody(*second, once.data(), once.size(), magic))
        std::abort();
    if (write(*second, magic) != once)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    roundTrip(data, size, CDisplayViewArrangementSet::kLayoutMagic,
              [] { return std::make_unique<CDisplayViewArrangementSet>(); });
    // The pages are made against the page set of this local arrangement set, which lives until
    // both pages of the second round trip are gone.
    CDisplayViewArrangementSet owner;
    CDisplayViewPageSet *set = owner.getPageSet();
    roundTrip(data, size, CDisplayViewArrangementSet::kPageMagic, [set] { return std::make_unique<CDisplayView>(set); });
    return 0;
}
