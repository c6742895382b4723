/*
 * Sends a typed stream into a file: a failed or partial write, a failed close or any get_data call
 * clears the good flag.
 */
#include "core/TypeFileOut.h"

CTypeFileOut::CTypeFileOut(const std::string &path)
{
    mode = Writing;
    m_file = std::fopen(path.c_str(), "wb");
    m_good = m_file != nullptr;
}

CTypeFileOut::~CTypeFileOut() { Close(); }

void CTypeFileOut::put_data(const void *bytes, int length)
{
    if (!m_good || !m_file || length <= 0)
        return;
    if (std::fwrite(bytes, 1, size_t(length), m_file) != size_t(length))
        m_good = false;
}

bool CTypeFileOut::get_data(void *, int)
{
    m_good = false;
    return false;
}

bool CTypeFileOut::Close()
{
    if (m_file) {
        // fclose flushes buffered bytes, so a late write error shows up here.
        if (std::fclose(m_file) != 0)
            m_good = false;
        m_file = nullptr;
    }
    return m_good;
}
