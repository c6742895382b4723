/*
 * Moves each field through declare(), which by mode hands bytes to put_data or fills them from
 * get_data, adding n to count in either mode. Strings and blocks travel as an int32 length and
 * then the bytes, wide strings at two bytes per char. A length over its limit clears good on both
 * the writing and the reading side.
 */
#include "core/TypeSerializer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
Q_LOGGING_CATEGORY(lcTyped, "ov.core.typed")
}

bool CTypeSerializer::declare(void *bytes, int n)
{
    // A negative size clears good in any mode, before count moves.
    if (n < 0) {
        m_good = false;
        return false;
    }
    if (mode == Writing) {
        // count grows even after good is cleared, so it counts bytes declared, not bytes moved.
        count += n;
        if (m_good)
            put_data(bytes, n);
        return true;
    }
    if (mode == Reading) {
        count += n;
        return m_good && get_data(bytes, n);
    }
    return true;
}

bool CTypeSerializer::declare(std::string &text)
{
    if (mode == Writing) {
        put(text);
        return true;
    }
    if (mode == Reading)
        return get(text);
    return true;
}

bool CTypeSerializer::declaremagic(int32_t magic)
{
    int32_t value = magic;
    if (mode == Writing)
        return declare(&value, 4);
    // A stored value that differs from magic returns false but leaves good set.
    if (mode == Reading)
        return declare(&value, 4) && value == magic;
    return true;
}

bool CTypeSerializer::declaresize(void *bytes, int &size)
{
    if (mode == Writing) {
        putsize(bytes, size);
        return true;
    }
    if (mode == Reading)
        return getsize(bytes, size);
    return true;
}

void CTypeSerializer::put(const std::string &text)
{
    if (text.size() > size_t(kMaxString)) {
        qCDebug(lcTyped) << "Refusing a string of" << text.size() << "bytes";
        m_good = false;
        return;
    }
    int32_t length = int32_t(text.size());
    declare(&length, 4);
    if (!wide_strings) {
        declare(const_cast<char *>(text.data()), length);
        return;
    }
    std::vector<uint8_t> units(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // Each char is sign-extended through int16: 'A' (0x41) is written 0x41 0x00, and a byte
        // 0xE9 as 0xE9 0xFF.
        const auto unit = uint16_t(int16_t(int8_t(text[i])));
        units[2 * i] = uint8_t(unit & 0xff);
        units[2 * i + 1] = uint8_t(unit >> 8);
    }
    declare(units.data(), int(units.size()));
}

void CTypeSerializer::putsize(const void *bytes, int size)
{
    if (size < 0 || size > kMaxBlock) {
        qCDebug(lcTyped) << "Refusing a block of" << size << "bytes";
        m_good = false;
        return;
    }
    int32_t stored = size;
    declare(&stored, 4);
    declare(const_cast<void *>(bytes), size);
}

bool CTypeSerializer::get(std::string &text)
{
    text.clear();
    int32_t length;
    if (!declare(&length, 4))
        return false;
    if (length < 0 || length > kMaxString) {
        // What follows cannot be found: the stream is done.
        m_good = false;
        return false;
    }
    const int unit = wide_strings ? 2 : 1;
    std::vector<uint8_t> raw(size_t(length) * size_t(unit));
    // Read in pieces so a failure keeps what came before.
    int done = 0;
    while (done < length) {
        // A 10,000-byte string reads as 4,096, 4,096 and 1,808; if the last piece fails, text
        // keeps the first 8,192 chars.
        const int piece = std::min(length - done, 4096);
        if (!declare(raw.data() + size_t(done) * size_t(unit), piece * unit)) {
            for (int i = 0; i < done; ++i)
                text.push_back(char(raw[size_t(i) * size_t(unit)]));
            return false;
        }
        done += piece;
    }
    text.resize(size_t(length));
    // Only the first byte of each unit is kept, so a wide 0xE9 0xFF reads back as 0xE9.
    for (int i = 0; i < length; ++i)
        text[size_t(i)] = char(raw[size_t(i) * size_t(unit)]);
    return true;
}

bool CTypeSerializer::getsize(void *bytes, int &size)
{
    int32_t stored;
    if (!declare(&stored, 4))
        return false;
    if (stored < 0 || stored > kMaxBlock) {
        m_good = false;
        return false;
    }
    // A negative room counts as zero, so the whole block is skipped.
    const int room = std::max(size, 0);
    if (stored > room) {
        if (!declare(bytes, room))
            return false;
        char scratch[1024];
        // Excess bytes are read through scratch and dropped so the next field still lines up: room
        // 100 with 3,000 stored keeps 100 and then skips 1,024, 1,024 and 852.
        for (int left = stored - room; left > 0 && m_good;) {
            const int piece = std::min(left, int(sizeof scratch));
            declare(scratch, piece);
            left -= piece;
        }
        size = room;
        return m_good;
    }
    declare(bytes, stored);
    size = stored;
    return m_good;
}

bool CTypeSerializer::getstr(char *buffer, int length)
{
    std::string text;
    const bool ok = get(text);
    if (buffer && length > 0) {
        // One byte is kept for the terminator; the buffer is filled even when the read failed,
        // with whatever part of the string arrived.
        const size_t n = std::min(text.size(), size_t(length - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return ok;
}
