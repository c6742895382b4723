#pragma once
// A plain 64-bit file handle: the open mode, the descriptor (-1 when closed)
// and the system's error number of the last failing call.
//
// Threads: one thread at a time per handle.
#include <fcntl.h>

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
};
