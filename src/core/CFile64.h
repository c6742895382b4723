#pragma once
// A plain 64-bit file handle: the open mode, the descriptor (-1 when closed)
// and the system's error number of the last failing call.
//
// Threads: one thread at a time per handle.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

class CFile64
{
public:
    enum EOpenMode { modeRead = 0, modeWrite = 1, modeReadWrite = 2, modeClosed = 3 };

    // The open(2) flags of a mode: read-only; write-only, create and truncate;
    // read-write and create; -1 for the closed mode.
    static int openFlags(EOpenMode mode)
    {
        switch (mode) {
        case modeRead: return O_RDONLY | O_CLOEXEC;
        case modeWrite: return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        case modeReadWrite: return O_RDWR | O_CREAT | O_CLOEXEC;
        case modeClosed: break;
        }
        return -1;
    }

    CFile64() = default;
    ~CFile64() { Close(); }
    CFile64(const CFile64 &) = delete;
    CFile64 &operator=(const CFile64 &) = delete;

    // Opens `path` in `mode` (created files get 0666 less the umask); false
    // with the error number kept when it fails.
    bool Open(const char *path, EOpenMode mode)
    {
        Close();
        const int flags = openFlags(mode);
        if (flags < 0)
            return false;
        fd = ::open(path, flags, 0666);
        if (fd < 0) {
            error = errno;
            return false;
        }
        this->mode = mode;
        error = 0;
        return true;
    }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        mode = modeClosed;
    }
    bool isOpen() const { return fd >= 0; }

    EOpenMode mode = modeClosed;
    int fd = -1;
    int error = 0;
};
