/*
 * Runs the reader's turns. Whenever the chunk is used up, the caller's fill function refills it.
 * Each byte goes through push(), and each finished line is logged and handed to the dispatcher
 * with the given source. feed wraps bytes already in memory as such a fill function.
 */
#include "input/NMEAReader.h"
#include "input/DataConnection.h"

#include <algorithm>
#include <cstring>

CNMEAReader::Turn CNMEAReader::readTurn(CDataConnection *source, const Fill &fill)
{
    // Kept beside the loop: a dispatch may delete this reader with its
    // connection.
    const std::shared_ptr<bool> alive = m_alive;
    int counted = 0;
    for (;;) {
        if (m_pos >= m_end) {
            // With a cap, a turn can stop here between two chunks once enough lines were counted.
            // Bytes still waiting stay in the device for the next turn.
            if (m_cap.lines > 0 && counted >= m_cap.lines)
                return Turn::CAPPED;
            const std::int64_t n = fill(m_chunk, kChunk);
            if (!*alive)
                return Turn::GONE;
            if (n <= 0)
                return Turn::DRAINED;
            m_pos = m_chunk;
            // A fill that reports more than kChunk bytes is held to the buffer's size.
            m_end = m_chunk + std::min<std::int64_t>(n, kChunk);
            m_taken += std::uint64_t(m_end - m_pos);
        }
        switch (push(*m_pos++)) {
        case LINE: {
            CDataConnection::DebugLog(m_line);
            const bool accepted = CNMEASentence::DispatchSentence(m_line, source);
            if (!*alive)
                return Turn::GONE;
            // Every line counts toward the cap, or only the lines the dispatcher took when
            // accepted_only is set.
            if (accepted || !m_cap.accepted_only)
                ++counted;
            // Without whole_chunks, the turn stops at the line that reaches the cap; the rest of
            // the chunk waits in m_chunk for the next turn.
            if (m_cap.lines > 0 && !m_cap.whole_chunks && counted >= m_cap.lines)
                return Turn::CAPPED;
            break;
        }
        case OVERLONG: CDataConnection::DebugLog(kOverlongMessage); break;
        case MORE: break;
        }
    }
}

void CNMEAReader::feed(CDataConnection *source, const char *bytes, std::size_t size)
{
    // The fill hands out the remaining bytes in pieces of at most kChunk, then 0. The turn
    // therefore ends once all of them are pushed, unless the cap stops it first.
    readTurn(source, [&bytes, &size](char *buffer, std::int64_t room) {
        const std::size_t n = std::min(size, std::size_t(room));
        std::memcpy(buffer, bytes, n);
        bytes += n;
        size -= n;
        return std::int64_t(n);
    });
}
