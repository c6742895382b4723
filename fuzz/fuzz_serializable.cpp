// Reads arbitrary bytes as a serialised object file: sections nested and
// absent, every field kind, and polymorphic records of known and unknown types.
#include "core/GraphicsColor.h"
#include "core/Serializable.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Bad input is logged at debug level; the fuzzer does not need to see it.
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

// The global cType instance below is built with id 1 and its Create returns a new Leaf, matching
// GetTypeId.
struct Leaf : CSerializable
{
    int32_t n = 0;
    std::string s;
    int GetTypeId() const override { return 1; }
    bool Serialize(IOStream &stream) override
    {
        Section sec(stream);
        return sec.declare_fblock(&n, 4) && sec.declare(s);
    }
    struct cType : Type
    {
        cType() : Type(1) {}
        CSerializable *Create() override { return new Leaf; }
    };
};
Leaf::cType leafType;

struct Branch : CSerializable
{
    uint8_t block[8] = {};
    double d = 0;
    int GetTypeId() const override { return 2; }
    // Each Branch can hold another record through ReadPolymorphic, so the input decides how deep
    // records nest; the child is discarded, and only the stream's state decides the result once
    // the sections have read.
    bool Serialize(IOStream &stream) override
    {
        Section outer(stream);
        if (!outer.declare_vblock(block, sizeof block))
            return false;
        {
            Section inner(stream);
            if (!inner.declare_fblock(&d, 8))
                return false;
        }
        // A child record inside the record.
        if (CSerializable *child = ReadPolymorphic(stream))
            delete child;
        return stream.good();
    }
    struct cType : Type
    {
        cType() : Type(2) {}
        CSerializable *Create() override { return new Branch; }
    };
};
Branch::cType branchType;

struct Root : CSerializable
{
    int32_t i = 0;
    double d = 0;
    std::string text, file;
    uint8_t vblock[8] = {};
    uint8_t array[3][6] = {};
    GraphicsColor color;
    int32_t records = 0;
    // Root has no type id and is read directly, not through ReadPolymorphic; it covers every
    // declare kind in one section.
    bool Serialize(IOStream &stream) override
    {
        {
            Section a(stream);
            if (!(a.declaremagic(0x1234) && a.declare_fblock(&i, 4) && a.declare_fblock(&d, 8) && a.declare(text) &&
                  a.declarefilename(file) && a.declare_vblock(vblock, sizeof vblock) &&
                  a.declare_array(array, 6, 3) && a.declarecolor(color)))
                return false;
            // This section is opened while a is still open, so the count is read as nested inside
            // a.
            Section nested(stream);
            if (!nested.declare_fblock(&records, 4))
                return false;
        }
        Section list(stream);
        // At most 16 records are read, whatever count the input gives; a count of zero or less
        // reads none.
        for (int k = 0; k < 16 && k < records; ++k) {
            CSerializable *object = ReadPolymorphic(stream);
            // A null record with the stream still good is skipped and the loop goes on; only a
            // failed stream stops it.
            if (!object && !stream.good())
                return false;
            delete object;
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CSerializable::InStream in;
    in.folder = "/charts/";
    if (!in.Open(data, size))
        return 0;
    Root root;
    // The result is ignored: this harness only requires that reading never crashes.
    root.Serialize(in);
    return 0;
}
