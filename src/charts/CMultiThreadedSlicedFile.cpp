/*
 * Implements the sliced file. ReOpen chooses between one ordinary file and a folder of numbered
 * slices. OpenSlice opens slice descriptors when first needed and keeps them in m_slices.
 * ReadInSlice and WriteInSlice loop pread and pwrite until the whole request is done. The public
 * Locked calls split a position into slice and offset, then use those helpers under the one mutex;
 * the private helpers expect it held. AllocAtEnd2 finds the last slice once per open and grows it,
 * moving on to a new slice when a block would pass the slice limit.
 */
#include "charts/CMultiThreadedSlicedFile.h"

#include "core/file_utils.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

CMultiThreadedSlicedFile::~CMultiThreadedSlicedFile()
{
    Close();
}

// Closes every open descriptor but keeps the vector's length. Resetting m_lastSlice makes the next
// AllocAtEnd2 probe the folder again.
void CMultiThreadedSlicedFile::close_slices()
{
    for (int &fd : m_slices) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    m_lastSlice = -1;
    m_mode = CFile64::modeClosed;
}

void CMultiThreadedSlicedFile::Close()
{
    QMutexLocker lock(&m_mutex);
    close_slices();
}

// Everything from an earlier open is dropped first, so a failed ReOpen leaves the object closed,
// with m_lastError set.
bool CMultiThreadedSlicedFile::ReOpen(const char *path, CFile64::EOpenMode mode)
{
    QMutexLocker lock(&m_mutex);
    close_slices();
    m_slices.clear();
    m_mode = mode;
    m_singleFile = false;
    m_prefixLength = 0;
    m_name.clear();
    m_lastError = 0;
    if (!path || !*path || CFile64::openFlags(mode) < 0) {
        m_lastError = EINVAL;
        return false;
    }

    struct stat st;
    const bool exists = ::stat(path, &st) == 0;
    if (exists && !S_ISDIR(st.st_mode)) {
        m_singleFile = true;
        m_name = path;
        m_slices.assign(1, -1);
        const int fd = ::open(path, CFile64::openFlags(mode), 0644);
        if (fd < 0) {
            m_lastError = errno;
            return false;
        }
        m_slices[0] = fd;
        return true;
    }
    // A missing path fails with ENOENT in read mode. In a writing mode the folder (and its
    // parents) is created and slice 0 is opened in it.
    if (!exists) {
        if (mode == CFile64::modeRead || !createPath(path)) {
            m_lastError = mode == CFile64::modeRead ? ENOENT : errno;
            return false;
        }
    }
    // The trailing slash makes m_prefixLength the point where the slice number is appended: slice
    // 7 of folder "a" is "a/7".
    m_name = std::string(path) + "/";
    m_prefixLength = m_name.size();
    return OpenSlice(0) >= 0;
}

int CMultiThreadedSlicedFile::OpenSlice(int slice)
{
    if (slice < 0 || slice >= kMaxSlices) {
        m_lastError = EINVAL;
        return -1;
    }
    // The vector grows with ten spare entries so neighbouring slices don't each resize it; new
    // entries are -1 (not open).
    if (int(m_slices.size()) <= slice)
        m_slices.resize(size_t(slice) + 10, -1);
    if (m_slices[size_t(slice)] >= 0)
        return m_slices[size_t(slice)];
    const int flags = CFile64::openFlags(m_mode);
    if (flags < 0) {
        m_lastError = EBADF;
        return -1;
    }
    std::string name = m_singleFile ? m_name : m_name.substr(0, m_prefixLength) + std::to_string(slice);
    const int fd = ::open(name.c_str(), flags, 0644);
    if (fd < 0) {
        m_lastError = errno;
        return -1;
    }
    m_slices[size_t(slice)] = fd;
    return fd;
}

int CMultiThreadedSlicedFile::ReadInSlice(int slice, long offset, void *buffer, int size)
{
    const int fd = OpenSlice(slice);
    if (fd < 0)
        return -1;
    if (size < 0 || offset < 0) {
        m_lastError = EINVAL;
        return -1;
    }
    auto *p = static_cast<char *>(buffer);
    int done = 0;
    // Loops because pread may return fewer bytes than asked for. EINTR is retried; end of file
    // stops early, so the result can be less than size.
    while (done < size) {
        const ssize_t n = ::pread(fd, p + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += int(n);
    }
    return done;
}

bool CMultiThreadedSlicedFile::WriteInSlice(int slice, long offset, const void *data, int length)
{
    const int fd = OpenSlice(slice);
    if (fd < 0)
        return false;
    if (length < 0 || offset < 0) {
        m_lastError = EINVAL;
        return false;
    }
    auto *p = static_cast<const char *>(data);
    int done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, p + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return false;
        }
        // A write that stores nothing would loop forever, so it is reported as a full disk.
        if (n == 0) {
            m_lastError = ENOSPC;
            return false;
        }
        done += int(n);
    }
    return true;
}

// Worked: in a folder, position 0x200000010 gives slice 2, offset 0x10. A single file uses the
// position unchanged. The result is always true.
bool CMultiThreadedSlicedFile::splitPosition(long position, int &slice, long &offset) const
{
    if (m_singleFile) {
        slice = 0;
        offset = position;
    } else {
        slice = int(position >> 32);
        offset = position & 0xFFFFFFFFL;
    }
    return true;
}

int CMultiThreadedSlicedFile::LockedRead(long position, void *buffer, int size)
{
    QMutexLocker lock(&m_mutex);
    int slice;
    long offset;
    splitPosition(position, slice, offset);
    return ReadInSlice(slice, offset, buffer, size);
}

bool CMultiThreadedSlicedFile::LockedWrite(long position, const void *data, int length)
{
    QMutexLocker lock(&m_mutex);
    int slice;
    long offset;
    splitPosition(position, slice, offset);
    return WriteInSlice(slice, offset, data, length);
}

bool CMultiThreadedSlicedFile::LockedWrite2(long position, const void *data1, int length1, const void *data2,
                                            int length2)
{
    QMutexLocker lock(&m_mutex);
    int slice;
    long offset;
    splitPosition(position, slice, offset);
    if (!WriteInSlice(slice, offset, data1, length1))
        return false;
    // The second block goes right after the first, in the same slice. The held lock keeps other
    // writes from landing between them.
    return WriteInSlice(slice, offset + length1, data2, length2);
}

// Under the mutex: the highest slice of a folder, found by probing the names
// "0", "1", ... until one is missing.
bool CMultiThreadedSlicedFile::findLastSlice()
{
    if (m_singleFile) {
        m_lastSlice = 0;
        return true;
    }
    for (int i = 0; i < kMaxSlices; ++i) {
        const std::string name = m_name.substr(0, m_prefixLength) + std::to_string(i);
        struct stat st;
        if (::stat(name.c_str(), &st) == 0)
            continue;
        if (errno != ENOENT) {
            m_lastError = errno;
            return false;
        }
        // Worked: with "0", "1" and "2" present and "3" missing, the last slice is 2; with none
        // present it is 0. A stat error other than ENOENT fails instead.
        m_lastSlice = i > 0 ? i - 1 : 0;
        return true;
    }
    m_lastSlice = kMaxSlices - 1;
    return true;
}

long CMultiThreadedSlicedFile::AllocAtEnd2(int size, int alignment)
{
    QMutexLocker lock(&m_mutex);
    if (m_mode != CFile64::modeWrite && m_mode != CFile64::modeReadWrite)
        return -1;
    if (m_lastSlice < 0 && !findLastSlice())
        return -1;

    int fd = OpenSlice(m_lastSlice);
    if (fd < 0)
        return -1;
    const off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) {
        m_lastError = errno;
        return -1;
    }
    // Worked: length 1000 with alignment 256 gives (1000 + 255) & -256 = 1024. With size 100 the
    // block ends at 1124.
    long offset = long(length);
    if (alignment > 0)
        offset = (offset + alignment - 1) & -long(alignment);
    long end = offset + (size > 0 ? size : 0);
    // A block that would end past the slice limit starts at offset 0 of the next slice, so no
    // block spans two slices.
    if (!m_singleFile && end > kSliceLimit) {
        fd = OpenSlice(m_lastSlice + 1);
        if (fd < 0)
            return -1;
        ++m_lastSlice;
        offset = 0;
        end = size > 0 ? size : 0;
    }
    const long base = m_singleFile ? 0 : long(m_lastSlice) << 32;
    if (size <= 0)
        return base + offset;
    // One zero byte written at the block's last position extends the file. The gap before it reads
    // as zeros, so the whole block is zero-filled without writing it.
    const char zero = 0;
    if (!WriteInSlice(m_lastSlice, end - 1, &zero, 1))
        return -1;
    return base + offset;
}

CFile64::EOpenMode CMultiThreadedSlicedFile::mode() const
{
    QMutexLocker lock(&m_mutex);
    return m_mode;
}

bool CMultiThreadedSlicedFile::isWritable() const
{
    QMutexLocker lock(&m_mutex);
    return m_mode == CFile64::modeWrite || m_mode == CFile64::modeReadWrite;
}

int CMultiThreadedSlicedFile::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

bool CMultiThreadedSlicedFile::isSingleFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_singleFile;
}
