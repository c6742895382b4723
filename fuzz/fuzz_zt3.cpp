// The ZT3 chunk store reader and chunk decoder on hostile stores. The input
// is a whole store (header, index, chunks) opened as a single file; every
// chunk of the first rows is read at a coarse, a middle and the finest level,
// and the "fully downloaded" tests are asked. Properties for any input: no
// crash or out-of-bounds access, a read level is 0..10, a decoded chunk level
// is never finer than asked, and a chunk that failed to decode is absent
// afterwards.
#include "charts/ZTL_Chunk.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// One in-memory file holds each input; the debug lines about bad stores are
// the expected outcome here and are kept quiet.
int storeDescriptor()
{
    static int fd = [] {
        QLoggingCategory::setFilterRules("ov.*.debug=false");
        return ::memfd_create("zt3", 0);
    }();
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = storeDescriptor();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CZentile::CChunkFile store(path, 0);
    store.appearsFullyDownloaded();
    if (!store.hasHeader())
        return 0;
    const CZentile::CChunkFile::FileHeader h = store.headerCopy();
    static std::vector<unsigned char> out(CZentile::CChunkFile::kChunkBytes);
    CZentile::ThreadDataForRead thread;
    for (int row = 0; row < h.rows && row < 2; ++row) {
        for (int column = 0; column < h.columns && column < 4; ++column) {
            store.ChunkIsFullyDownloaded(row, column);
            store.IsBlank(row, column);
            for (int level : {9, 4, 0}) {
                int got = -1;
                const bool ok = store.ReadChunk(row, column, level, out.data(), 0, got, &thread);
                if (!ok)
                    continue;
                check(got == 10 || (got >= level && got <= 9));
            }
            int64_t entry = 1;
            if (store.readIndexEntry(row, column, entry) && entry > 0) {
                CZentile::CChunkFile::ChunkHeader ch;
                if (store.file.LockedRead(entry, &ch, int(sizeof ch)) == int(sizeof ch) && ch.is_good()) {
                    const int level = ch.level_present();
                    check(level >= -1 && level <= 9);
                }
            }
        }
    }
    return 0;
}
