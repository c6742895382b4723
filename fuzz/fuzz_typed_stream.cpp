// Reads arbitrary bytes as a typed stream. The first bytes are a small
// program of reads (raw block, string, sized block, magic, fixed string,
// wide/narrow switch); the rest is the stream.
#include "core/TypeSerializer.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Bad input is logged at debug level; the fuzzer does not need to see it.
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

class MemoryIn : public CTypeSerializer
{
public:
    MemoryIn(const uint8_t *data, size_t size) : m_data(data), m_size(size) { mode = Reading; }
    void put_data(const void *, int) override { m_good = false; }
    bool get_data(void *bytes, int length) override
    {
        if (!m_good || length < 0 || size_t(length) > m_size - m_pos) {
            m_good = false;
            return false;
        }
        std::memcpy(bytes, m_data + m_pos, size_t(length));
        m_pos += size_t(length);
        return true;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    const uint8_t *program = data;
    MemoryIn in(data + 8, size - 8);
    for (int step = 0; step < 8; ++step) {
        const uint8_t op = program[step];
        switch (op % 6) {
        case 0: {
            uint8_t block[64];
            in.declare(block, op / 6 % 64);
            break;
        }
        case 1: {
            std::string text;
            in.get(text);
            break;
        }
        case 2: {
            uint8_t block[32];
            int room = op / 6 % 33;
            in.getsize(block, room);
            if (room < 0 || room > 32)
                std::abort();
            break;
        }
        case 3:
            in.declaremagic(0x319E8613);
            break;
        case 4: {
            char buffer[16];
            in.getstr(buffer, op / 6 % 17);
            break;
        }
        default:
            in.wide_strings = !in.wide_strings;
            break;
        }
    }
    return 0;
}
