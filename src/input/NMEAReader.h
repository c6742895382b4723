#pragma once
// The one reader of received NMEA bytes: the serial, TCP and UDP connections
// (and the fuzz and benchmark drivers) cut their bytes into lines here and
// hand each line to the dispatcher with their connection as the source.
//
//   "$" or "!"   starts a new sentence: whatever stood before it on the line
//                is line noise and is dropped, so a sentence glued behind
//                noise arrives whole
//   LF           ends the line: it goes to the NMEA debug log, then to
//                CNMEASentence::DispatchSentence
//   CR, NUL      skipped wherever they stand (a NUL would end the line early)
//   200th char   the line is dropped with "Error: Data not NMEA format."; the
//                bytes after it start a new line
//
// A connection reads in turns: a turn takes chunks from the connection's fill
// function until nothing waits or the connection's cap of lines is reached;
// what is left stays where it is (in the reader or in the device) for the
// next turn, so a burst is spread over turns and nothing is lost. The reader
// may be destroyed from inside a dispatch (a listener switches connections);
// the turn then ends without touching it again.
// Fixed buffers, no allocation per line. One connection, on its thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class CDataConnection;

class CNMEAReader
{
public:
    static constexpr int kMaxLine = 199;
    static constexpr int kChunk = 4000;
    static constexpr const char *kOverlongMessage = "Error: Data not NMEA format.";

    // How much one turn takes.
    struct Cap
    {
        int lines = 0;              // lines per turn; 0 takes everything
        bool accepted_only = false; // count only lines the dispatcher took
        bool whole_chunks = false;  // end a turn only between two chunks
    };
    enum class Turn { DRAINED, CAPPED, GONE };
    enum Result { MORE, LINE, OVERLONG };
    // Reads at most `size` bytes into `buffer`; how many, 0 or less when
    // nothing waits.
    using Fill = std::function<std::int64_t(char *buffer, std::int64_t size)>;

    CNMEAReader() = default;
    explicit CNMEAReader(Cap cap) : m_cap(cap) {}
    ~CNMEAReader() { *m_alive = false; }
    CNMEAReader(const CNMEAReader &) = delete;
    CNMEAReader &operator=(const CNMEAReader &) = delete;

    // One turn over what `fill` gives, with `source` as the lines' connection
    // (null for none).
    Turn readTurn(CDataConnection *source, const Fill &fill);
    // Every line of bytes already in hand, without a cap.
    void feed(CDataConnection *source, const char *bytes, std::size_t size);

    // Takes one byte; on LINE the zero-ended line is in line() until the
    // next push.
    Result push(char c)
    {
        switch (c) {
        case '\n':
            m_line[m_length] = 0;
            m_length = 0;
            return LINE;
        case '\r':
        case '\0': return MORE;
        case '$':
        case '!': m_length = 0; break;
        default:
            if (m_length >= kMaxLine) {
                m_length = 0;
                return OVERLONG;
            }
        }
        m_line[m_length++] = c;
        return MORE;
    }
    char *line() { return m_line; }

    // Bytes of the last chunk not taken yet.
    bool pending() const { return m_pos < m_end; }
    // Drops the partial line and what is left of the chunk.
    void clear()
    {
        m_length = 0;
        m_pos = m_end = m_chunk;
    }
    // Bytes taken from fill functions so far.
    std::uint64_t taken() const { return m_taken; }

private:
    Cap m_cap;
    char m_line[kMaxLine + 1] = {};
    int m_length = 0;
    char m_chunk[kChunk];
    char *m_pos = m_chunk;
    char *m_end = m_chunk;
    std::uint64_t m_taken = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
