#pragma once
// Cuts received bytes into NMEA lines: LF ends a line, CR is skipped
// wherever it stands, and a line that grows past 199 characters is dropped
// (the bytes after it start a new line). Fixed buffer, no allocation.
// Used by one connection on its thread.
class CNMEALineSplitter
{
public:
    enum Result { MORE, LINE, OVERLONG };
    static constexpr int kMaxLine = 199;

    // Takes one byte; on LINE the zero-ended line is in line() until the
    // next push.
    Result push(char c)
    {
        if (c == '\n') {
            m_line[m_length] = 0;
            m_length = 0;
            return LINE;
        }
        if (c == '\r')
            return MORE;
        if (m_length >= kMaxLine) {
            m_length = 0;
            return OVERLONG;
        }
        m_line[m_length++] = c;
        return MORE;
    }
    char *line() { return m_line; }
    void clear() { m_length = 0; }

private:
    char m_line[kMaxLine + 1] = {};
    int m_length = 0;
};
