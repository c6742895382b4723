// Opens arbitrary bytes as a place-name file and walks it as the place finder
// does: the category names, every name record, and matches of a few texts in
// every category. Seeds: the demo chart's place file and small files whose
// records lie about their sizes.
#include "core/GeoNameDatabase.h"

#include <QtGlobal>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

int memoryFile()
{
    static const int fd = memfd_create("fuzz.ovi", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CGeoNameDatabase db;
    if (!db.Open(path.c_str()))
        return 0;
    size_t total = 0;
    const CGeoNameDatabase::geo_cat_entry *c = nullptr;
    for (db.GetNextCategory(c); c; db.GetNextCategory(c))
        total += std::strlen(c->name());
    const CGeoNameDatabase::geo_name_entry *e = nullptr;
    for (db.GetNextEntry(e); e; db.GetNextEntry(e))
        total += std::strlen(e->name()) + size_t(e->category() & 1) + (e->latitude() > e->longitude());
    for (const char *text : {"", "A", "ST", "PORT", "\xC9", "[{"})
        for (int category = -1; category < 3; ++category)
            for (db.GetNextMatchingEntry(e, category, text); e; db.GetNextMatchingEntry(e, category, text))
                ++total;
    return total == SIZE_MAX ? 1 : 0;
}
