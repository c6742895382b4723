#pragma once
// One logical file kept either as a single ordinary file or as a folder of
// numbered slice files "0" .. "99", each at most 0xFFFFFFFF bytes long. In a
// folder a position is slice << 32 | offset; in a single file it is the plain
// offset. Reads and writes are positional, so no seek position is shared.
//
// Threads: any thread; every public call takes the one mutex, so each read or
// write is atomic with respect to the others.
#include "core/CFile64.h"

#include <QMutex>

#include <string>
#include <vector>

class CMultiThreadedSlicedFile
{
public:
    static constexpr int kMaxSlices = 100;
    static constexpr long kSliceLimit = 0xFFFFFFFFL;

    CMultiThreadedSlicedFile() = default;
    ~CMultiThreadedSlicedFile();
    CMultiThreadedSlicedFile(const CMultiThreadedSlicedFile &) = delete;
    CMultiThreadedSlicedFile &operator=(const CMultiThreadedSlicedFile &) = delete;

    // Opens `path` as a single file when something that is not a folder exists
    // there; otherwise as a folder of slices, created (with its parents) in the
    // writing modes. True when the file, or slice 0, is open.
    bool ReOpen(const char *path, CFile64::EOpenMode mode);
    void Close();

    // Bytes read, or -1.
    int LockedRead(long position, void *buffer, int size);
    // True when every byte was written.
    bool LockedWrite(long position, const void *data, int length);
    // Writes two blocks back to back under one lock; false when either fails.
    bool LockedWrite2(long position, const void *data1, int length1, const void *data2, int length2);
    // Appends a zero-filled block of `size` bytes, its start rounded up to
    // `alignment` (a power of two, or 0), never split across slices. The
    // block's position, or -1 (also when not open for writing).
    long AllocAtEnd2(int size, int alignment);

    CFile64::EOpenMode mode() const;
    bool isWritable() const;
    int lastError() const;
    bool isSingleFile() const;

private:
    void close_slices();
    int OpenSlice(int slice);
    int ReadInSlice(int slice, long offset, void *buffer, int size);
    bool WriteInSlice(int slice, long offset, const void *data, int length);
    bool splitPosition(long position, int &slice, long &offset) const;
    bool findLastSlice();

    mutable QMutex m_mutex; // guards every member below
    std::vector<int> m_slices; // descriptor per slice number; -1 = not open
    CFile64::EOpenMode m_mode = CFile64::modeClosed;
    int m_lastError = 0;
    std::string m_name; // the single file's path, or the folder's path + "/"
    size_t m_prefixLength = 0;
    int m_lastSlice = -1;
    bool m_singleFile = false;
};
