#pragma once
// Readers of map package index files ("ovpkg"): a typed stream that names the
// file server, its folder, the package name, the total size and every file
// with its size and one checksum per started MiB:
//
//   int32 0x319E8613 | string server | string server folder | string name |
//   int64 total size | int32 entry count |
//   entries: string name | int64 size | (size + 0xFFFFF) >> 20 x int32 checksum
//
// Each reader opens the index anew and closes it on return; none writes.
// Entry names are relative to the index's folder; names that would leave that
// folder (absolute, or with a ".." component) are never turned into paths.
// No shared state: any thread may call these on its own files.
#include "core/CFile64.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CTypeSerializer;

namespace CPackageCatalog {
constexpr int32_t kMagic = 0x319E8613;
constexpr int32_t kChunkSize = 1 << 20;

// Checksums a chunk of `size` bytes carries: one per started MiB.
inline int64_t chunkCount(int64_t size) { return size <= 0 ? 0 : (size + 0xFFFFF) >> 20; }

// Whether an entry name stays below the index's folder: not empty, not
// absolute, and no component is "..".
bool isSafeEntryName(const std::string &name);

// The header of an index, read after its magic.
struct Header
{
    std::string server;
    std::string serverFolder;
    std::string packageName;
    int64_t totalSize = 0;
    int32_t entryCount = 0;
};
// Reads the magic and the header; false when the magic differs or the stream
// ended.
bool readHeader(CTypeSerializer &in, Header &header);
// The header fields that follow the magic.
void readHeaderFields(CTypeSerializer &in, Header &header);
} // namespace CPackageCatalog

std::string GetPackageName(const std::string &path);
void GetDefaultFilePath(const std::string &path, std::string &out);
bool GetPackageContentFolders(const std::string &path, std::set<std::string> &folders, const char *extension);
bool GetPackageContents(const std::string &path, std::vector<std::string> &files, const char *extension);
void GetPackageFiles(const std::string &path, std::vector<std::string> &files);
int64_t EstimateNeededSpaceForPackage(const std::string &path);
bool LastPackageFileIsPresent(const std::string &path);
// Whether the file is a whole package index: the magic, the header, and every
// entry with its name, a size within the total and all its checksums.
bool IsCompletePackageIndex(const std::string &path);
// The checksum of `size` bytes at `offset` of an open file, read into
// `buffer`; -1 when positioning fails or fewer bytes were read.
int read_pkg_chunk_checksum(CFile64 &file, int64_t offset, int size, uint8_t *buffer);
// The checksum of `size` bytes in memory: their sum as unsigned bytes.
int pkg_chunk_checksum(const uint8_t *buffer, int size);
