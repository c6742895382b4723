// The classic Windows-style file-access calls over POSIX descriptors and
// memory mapping, and MIME types by extension.
#include "core/file_utils.h"

#include "core/utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

// Access 2 opens read-only. Access 1 opens for writing, creating and truncating. Any other value
// opens for reading and writing, creating without truncation. The descriptor serves as the handle,
// -1 when open fails, and the remaining arguments are ignored.
HANDLE CreateFileA(const char *path, uint32_t access, uint32_t, void *, uint32_t, uint32_t, int)
{
    int flags;
    switch (access) {
    case 2:
        flags = O_RDONLY;
        break;
    case 1:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    default:
        flags = O_RDWR | O_CREAT;
        break;
    }
    return ::open(path, flags | O_CLOEXEC, 0666);
}

// True only when at least one byte arrived; end of file and an error both give false.
bool ReadFile(HANDLE handle, void *buffer, uint32_t size, uint32_t *bytesRead, void *)
{
    const ssize_t n = ::read(handle, buffer, size);
    if (bytesRead)
        *bytesRead = uint32_t(n);
    return n > 0;
}

bool WriteFile(HANDLE handle, const void *data, uint32_t size, uint32_t *bytesWritten, void *)
{
    const ssize_t n = ::write(handle, data, size);
    if (bytesWritten)
        *bytesWritten = uint32_t(n);
    return n > 0;
}

bool CloseHandle(HANDLE handle) { return ::close(handle) == 0; }

// Offsets above INT64_MAX give -1 without seeking. Otherwise the result is lseek's new position,
// or -1 on failure.
int64_t SetFilePointer32(HANDLE handle, uint64_t offset)
{
    if (offset > uint64_t(INT64_MAX))
        return -1;
    return ::lseek(handle, off_t(offset), SEEK_SET);
}

// Origins 0, 1 and 2 select SEEK_SET, SEEK_CUR and SEEK_END; any other origin gives -1. The offset
// is unsigned, so this overload never moves backwards.
int64_t SetFilePointer32(HANDLE handle, uint32_t offset, int origin)
{
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2)
        return -1;
    return ::lseek(handle, off_t(offset), whence[origin]);
}

int64_t SetFilePointer(HANDLE handle, uint32_t offset, int32_t *, int origin)
{
    return SetFilePointer32(handle, offset, origin);
}

// mmap needs an offset that is a multiple of the page size, otherwise it fails and this returns
// nullptr. offsetHigh 1 with offset 0x1000 maps from 0x100001000.
const void *MapViewOfFile(HANDLE handle, uint32_t, uint32_t offsetHigh, uint32_t offset, int length)
{
    if (length <= 0)
        return nullptr;
    // The high part lets charts over 4 GiB map windows beyond their first 4 GiB.
    const uint64_t where = uint64_t(offsetHigh) << 32 | offset;
    void *view = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, handle, off_t(where));
    return view == MAP_FAILED ? nullptr : view;
}

bool UnmapViewOfFile(const void *address, int length)
{
    // A null address or a non-positive length gives false without calling munmap.
    if (!address || length <= 0)
        return false;
    return ::munmap(const_cast<void *>(address), size_t(length)) == 0;
}

bool DeleteFileA(const char *path) { return ::unlink(path) == 0; }

bool MoveFileA(const char *from, const char *to) { return ::rename(from, to) == 0; }

const char *mime_type_from_extension(const char *extension)
{
    static const struct
    {
        const char *extension;
        const char *mime;
    } kTypes[] = {
        {"gpx", "application/gpx+xml"},
        {"txt", "text/plain"},
        {"dvtf", "application/vnd.orvane.dvtf"},
        {"pstf", "application/vnd.orvane.pstf"},
        {"ztl", "application/vnd.orvane.ztl"},
    };
    for (const auto &t : kTypes)
        if (_tcsicmp(extension, t.extension) == 0)
            return t.mime;
    return "*/*";
}
