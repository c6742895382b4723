/*
 * Feeds a typed stream from a file: a short read clears the sticky good flag, and so does any
 * put_data call.
 */
#include "core/TypeFileIn.h"

CTypeFileIn::CTypeFileIn(const std::string &path)
{
    mode = Reading;
    m_file = std::fopen(path.c_str(), "rb");
    m_good = m_file != nullptr;
}

CTypeFileIn::~CTypeFileIn() { Close(); }

void CTypeFileIn::put_data(const void *, int) { m_good = false; }

bool CTypeFileIn::get_data(void *bytes, int length)
{
    if (!m_good || !m_file)
        return false;
    if (length <= 0)
        return true;
    // A short read, even at end of file, fails the stream.
    m_good = std::fread(bytes, 1, size_t(length), m_file) == size_t(length);
    return m_good;
}

void CTypeFileIn::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}
