// Reads arbitrary bytes as a settings file: line reading, pair parsing and
// unescaping, then every kind of setting loaded from the result. Checks that
// escaping round-trips every value that was read.
#include "core/Attributes.h"
#include "core/GraphicsColor.h"
#include "core/PersistantData.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <list>
#include <set>
#include <string>

namespace {

// Bad input is logged at debug level; the fuzzer does not need to see it.
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

struct Everything : PersistantData
{
    Everything() : PersistantData("CFuzz") {}
    int i = 0;
    bool b = false;
    std::string s;
    uint8_t block[5] = {};
    double d = 0;
    float f = 0;
    std::set<std::string> set;
    std::list<std::string> list;
    GraphicsColor color;
    void DeclareData() override
    {
        Declare("i", i);
        Declare("b", b);
        Declare("s", s);
        Declare("block", block, sizeof block);
        Declare("d", d);
        Declare("f", f);
        Declare("set", set);
        Declare("list", list);
        Declare("color", color);
    }
};
Everything everything;

std::string g_settingsFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string base = std::filesystem::temp_directory_path().string() + "/ovfuzz_settings_" +
                             std::to_string(::getpid());
    std::filesystem::create_directories(base);
    ::setenv("XDG_DATA_HOME", base.c_str(), 1);
    ::setenv("HOME", base.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if (!initialised) {
        LLVMFuzzerInitialize(nullptr, nullptr);
        g_settingsFile = PersistantData::Filename("fuzz");
        initialised = true;
    }
    FILE *f = std::fopen(g_settingsFile.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CAttributes store;
    store.AddFile(g_settingsFile);
    for (const auto &[key, value] : store.pairs())
        if (unescape_string(escape_string(value)) != value)
            std::abort();
    PersistantData::LoadAll("fuzz");
    return 0;
}
