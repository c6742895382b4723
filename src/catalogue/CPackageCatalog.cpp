/*
 * Reads package index files. An index holds a 4-byte magic, a header (server, server folder,
 * package name, total size, entry count), then for each entry its name, its 8-byte size and
 * chunkCount(size) 4-byte checksums. walkIndex streams the entries to a visitor, and most of the
 * queries build on it. They resolve names against the index's own folder, and the listing queries
 * drop names that isSafeEntryName rejects. IsCompletePackageIndex reads the same layout strictly,
 * and the checksum functions compute per-chunk byte sums.
 */
#include "catalogue/CPackageCatalog.h"

#include "catalogue/ShopLog.h"
#include "core/TypeFileIn.h"
#include "core/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace CPackageCatalog {

bool isSafeEntryName(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    // The loop runs while start <= size so that the segment after a trailing separator is checked
    // too; start then passes the size and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

bool readHeader(CTypeSerializer &in, Header &header)
{
    int32_t magic = 0;
    if (!in.declare(&magic, 4) || magic != kMagic)
        return false;
    readHeaderFields(in, header);
    // good() is false when any header field ran past the end of the file.
    return in.good();
}

void readHeaderFields(CTypeSerializer &in, Header &header)
{
    in.declare(header.server);
    in.declare(header.serverFolder);
    in.declare(header.packageName);
    in.declare(&header.totalSize, 8);
    in.declare(&header.entryCount, 4);
}

} // namespace CPackageCatalog

namespace {

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Walks the entries of an index; `visit(name, size)` returns false to stop.
// The checksums are skipped. False when the index does not open or its magic
// differs.
bool walkIndex(const std::string &path, const std::function<bool(const std::string &, int64_t)> &visit,
               CPackageCatalog::Header *headerOut = nullptr)
{
    CTypeFileIn in(path);
    in.mode = CTypeSerializer::Reading;
    CPackageCatalog::Header header;
    int32_t magic = 0;
    if (!in.declare(&magic, 4) || magic != CPackageCatalog::kMagic)
        return false;
    // A header cut short still counts as an index: its fields stay empty.
    CPackageCatalog::readHeaderFields(in, header);
    if (headerOut)
        *headerOut = header;
    // Entries are read only while the stream is good. An index cut off inside its entries still
    // returns true, after visiting the entries read so far.
    for (int32_t i = 0; i < header.entryCount && in.good(); ++i) {
        std::string name;
        int64_t size = 0;
        in.declare(name);
        in.declare(&size, 8);
        if (!in.good())
            break;
        if (!visit(name, size))
            break;
        // The checksums are read and dropped to reach the next entry.
        for (int64_t k = CPackageCatalog::chunkCount(size); k > 0 && in.good(); --k) {
            int32_t sum;
            in.declare(&sum, 4);
        }
    }
    return true;
}

// Entry names are relative to the folder that holds the index; the result keeps the trailing
// slash.
std::string localFolder(const std::string &indexPath) { return dirname(indexPath) + "/"; }

bool hasExtension(const std::string &name, const char *ext)
{
    // A null extension matches every name.
    return ext == nullptr || filename_has_extension(name.c_str(), name.size(), ext);
}

} // namespace

std::string GetPackageName(const std::string &path)
{
    CPackageCatalog::Header header;
    // The visitor stops at once, so only the header is read; the result is empty when the index
    // does not open.
    if (!walkIndex(path, [](const std::string &, int64_t) { return false; }, &header))
        return {};
    return header.packageName;
}

void GetDefaultFilePath(const std::string &path, std::string &out)
{
    out.clear();
    CTypeFileIn in(path);
    in.mode = CTypeSerializer::Reading;
    CPackageCatalog::Header header;
    if (!CPackageCatalog::readHeader(in, header))
        return;
    std::string name;
    // With no entries, the result is the index's folder itself. An unreadable header or a rejected
    // first name leaves out empty.
    if (header.entryCount > 0) {
        in.declare(name);
        if (!CPackageCatalog::isSafeEntryName(name)) {
            qCDebug(lcShop) << "package index" << path.c_str() << "names an unsafe first file";
            return;
        }
    }
    out = localFolder(path) + name;
}

bool GetPackageContentFolders(const std::string &path, std::set<std::string> &folders, const char *extension)
{
    const std::string folder = localFolder(path);
    return walkIndex(path, [&](const std::string &name, int64_t) {
        if (hasExtension(name, extension) && CPackageCatalog::isSafeEntryName(name))
            folders.insert(dirname(folder + name));
        return true;
    });
}

bool GetPackageContents(const std::string &path, std::vector<std::string> &files, const char *extension)
{
    const std::string folder = localFolder(path);
    return walkIndex(path, [&](const std::string &name, int64_t) {
        // Empty names are skipped.
        if (!name.empty() && hasExtension(name, extension) && CPackageCatalog::isSafeEntryName(name))
            files.push_back(folder + name);
        return true;
    });
}

void GetPackageFiles(const std::string &path, std::vector<std::string> &files)
{
    GetPackageContents(path, files, nullptr);
}

int64_t EstimateNeededSpaceForPackage(const std::string &path)
{
    const std::string folder = localFolder(path);
    int64_t needed = 0;
    // Only missing files count: an entry of 100 bytes that is present and one of 200 bytes that is
    // missing give 200. The result is -1 when the index does not open.
    if (!walkIndex(path, [&](const std::string &name, int64_t size) {
            if (size > 0 && !fileExists(folder + name))
                needed += size;
            return true;
        }))
        return -1;
    return needed;
}

bool LastPackageFileIsPresent(const std::string &path)
{
    const std::string folder = localFolder(path);
    CPackageCatalog::Header header;
    bool sizesOk = true;
    std::string last;
    if (!walkIndex(path,
                   [&](const std::string &name, int64_t size) {
                       // A size of zero or less, or one above the package total, stops the walk
                       // and makes the result false.
                       if (size <= 0 || size > header.totalSize) {
                           sizesOk = false;
                           return false;
                       }
                       last = name;
                       return true;
                   },
                   &header))
        return false;
    // The header is filled before the first entry is visited, so the size
    // rule above sees the real total.
    if (!sizesOk)
        return false;
    if (!last.empty() && !CPackageCatalog::isSafeEntryName(last))
        return false;
    // With no entries, the existence of the folder is tested instead.
    return fileExists(last.empty() ? folder : folder + last);
}

bool IsCompletePackageIndex(const std::string &path)
{
    CTypeFileIn in(path);
    in.mode = CTypeSerializer::Reading;
    CPackageCatalog::Header header;
    if (!CPackageCatalog::readHeader(in, header))
        return false;
    // Unlike walkIndex, any short read, bad size or missing checksum makes the result false. An
    // index with zero entries passes once its header reads.
    for (int32_t i = 0; i < header.entryCount; ++i) {
        std::string name;
        int64_t size = 0;
        in.declare(name);
        in.declare(&size, 8);
        if (!in.good() || size <= 0 || size > header.totalSize)
            return false;
        for (int64_t k = CPackageCatalog::chunkCount(size); k > 0 && in.good(); --k) {
            int32_t sum;
            in.declare(&sum, 4);
        }
        if (!in.good())
            return false;
    }
    return true;
}

int read_pkg_chunk_checksum(CFile64 &file, int64_t offset, int size, uint8_t *buffer)
{
    // Sizes of zero or less do no I/O and give 0.
    if (size <= 0)
        return 0;
    if (::lseek(file.fd, off_t(offset), SEEK_SET) < 0) {
        file.error = errno;
        return -1;
    }
    int got = 0;
    while (got < size) {
        // Loops over short reads and retries on EINTR; the buffer must hold size bytes.
        const ssize_t n = ::read(file.fd, buffer + got, size_t(size - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            file.error = errno;
            return -1;
        }
        // End of file before size bytes are read gives -1 and leaves file.error as it was.
        if (n == 0)
            return -1;
        got += int(n);
    }
    return pkg_chunk_checksum(buffer, size);
}

// The result is the plain sum of all bytes, so {1, 2, 3} gives 6. Every byte lands in exactly one
// lane, so the result does not depend on byte order.
int pkg_chunk_checksum(const uint8_t *buffer, int size)
{
    // Eight bytes at a time into four 16-bit lanes (two bytes each); a lane
    // gains at most 510 per step, so the lanes are folded every 128 steps.
    uint64_t lanes = 0, sum = 0;
    int i = 0;
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        // Copies with memcpy so the buffer need not be aligned.
        std::memcpy(&w, buffer + i, 8);
        lanes += (w & kLow) + ((w >> 8) & kLow);
        if (((i >> 3) & 0x7F) == 0x7F) {
            for (int k = 0; k < 4; ++k)
                sum += (lanes >> (16 * k)) & 0xFFFF;
            lanes = 0;
        }
    }
    for (int k = 0; k < 4; ++k)
        sum += (lanes >> (16 * k)) & 0xFFFF;
    // The last bytes, fewer than eight, are added one by one.
    for (; i < size; ++i)
        sum += buffer[i];
    return int(sum);
}
