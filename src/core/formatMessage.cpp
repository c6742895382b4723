#include "core/formatMessage.h"

#include "core/MessageBox.h"
#include "core/c_locale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBufferSize = 1000;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that a lead byte starts; 0 for a byte that
// cannot lead one.
int sequenceLength(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

// Which formats the short path below writes: "%s", "%d", "%0<digits>d",
// "%f", "%.<digits>f" (one or two digits each) and "%%" between literal
// bytes. Everything else (other flags and widths, other conversions and
// sizes) goes to the C library.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSimpleFormat(const char *f)
{
    for (; *f; ++f) {
        if (*f != '%')
            continue;
        ++f;
        if (*f == '%' || *f == 's' || *f == 'd' || *f == 'f')
            continue;
        if (*f == '0' && isDigit(f[1]) && (f[2] == 'd' || (isDigit(f[2]) && f[3] == 'd'))) {
            f += f[2] == 'd' ? 2 : 3;
            continue;
        }
        if (*f == '.' && isDigit(f[1]) && (f[2] == 'f' || (isDigit(f[2]) && f[3] == 'f'))) {
            f += f[2] == 'f' ? 2 : 3;
            continue;
        }
        return false;
    }
    return true;
}

// Appends to the buffer up to its 999-byte cap and remembers whether more
// would have followed.
struct CappedBuffer
{
    char *data;
    size_t length = 0;
    bool overflow = false;

    void put(const char *text, size_t n)
    {
        const size_t room = kBufferSize - 1 - length;
        if (n > room) {
            n = room;
            overflow = true;
        }
        std::memcpy(data + length, text, n);
        length += n;
    }
};

// "%.<precision>f" of a value into `number` (at least 512 bytes, which
// holds any double at up to 99 digits), with '.' for the decimal point;
// returns the length.
size_t writeFixed(char *number, size_t size, double value, int precision)
{
    // Whole numbers, the commonest: rounding to an integer is exact and, in
    // the default rounding mode, to the even neighbour on a tie, as printf
    // does; a value that rounds to zero keeps its sign ("-0").
    if (precision == 0 && std::fabs(value) < 1e18) {
        const double whole = std::nearbyint(value);
        if (whole == 0 && std::signbit(value)) {
            std::memcpy(number, "-0", 2);
            return 2;
        }
        return size_t(std::to_chars(number, number + size, static_cast<long long>(whole)).ptr - number);
    }
    if (std::isfinite(value)) {
        const auto r = std::to_chars(number, number + size, value, std::chars_format::fixed, precision);
        if (r.ec == std::errc())
            return size_t(r.ptr - number);
    }
    const int n = c_snprintf(number, size, "%.*f", precision, value);
    return n < 0 ? 0 : std::min(size_t(n), size - 1);
}

// The short path for the formats most labels use; the same bytes as the C
// library's formatter in the C locale.
void formatSimple(CappedBuffer &out, const char *f, va_list args)
{
    char number[512];
    while (*f) {
        const char *literal = f;
        while (*f && *f != '%')
            ++f;
        out.put(literal, size_t(f - literal));
        if (!*f)
            break;
        ++f; // the '%'
        switch (*f) {
        case '%':
            out.put("%", 1);
            break;
        case 's': {
            const char *text = va_arg(args, const char *);
            if (!text)
                text = "(null)";
            out.put(text, std::strlen(text));
            break;
        }
        case 'd': {
            const auto r = std::to_chars(number, number + sizeof number, va_arg(args, int));
            out.put(number, size_t(r.ptr - number));
            break;
        }
        case '0': { // "0<width>d": zeros between the sign and the digits
            int width = 0;
            while (*++f != 'd')
                width = width * 10 + (*f - '0');
            const long long value = va_arg(args, int);
            const auto r = std::to_chars(number, number + sizeof number, value < 0 ? -value : value);
            const int digits = int(r.ptr - number) + (value < 0);
            if (value < 0)
                out.put("-", 1);
            static constexpr char zeros[] = "0000000000000000000000000000000000000000000000000000000000000000"
                                            "00000000000000000000000000000000000";
            if (width > digits)
                out.put(zeros, size_t(width - digits));
            out.put(number, size_t(r.ptr - number));
            break;
        }
        default: { // "f" or ".<digits>f"
            int precision = 6;
            if (*f == '.') {
                ++f;
                precision = 0;
                while (*f != 'f')
                    precision = precision * 10 + (*f++ - '0');
            }
            out.put(number, writeFixed(number, sizeof number, va_arg(args, double), precision));
            break;
        }
        }
        ++f;
    }
}

// Formats into `buffer` and returns the length of the text to keep: up to the
// first NUL, at most 999 bytes, without a UTF-8 character cut in half at the
// end when the expansion was longer.
size_t formatBounded(char (&buffer)[kBufferSize], const char *format, va_list args)
{
    size_t length;
    bool truncated;
    if (isSimpleFormat(format)) {
        CappedBuffer out{buffer};
        formatSimple(out, format, args);
        buffer[out.length] = 0;
        length = out.length;
        truncated = out.overflow;
    } else {
        const int full = c_vsnprintf(buffer, kBufferSize, format, args);
        buffer[kBufferSize - 1] = 0;
        if (full < 0) {
            buffer[0] = 0;
            return 0;
        }
        length = std::strlen(buffer);
        truncated = full >= kBufferSize && length == kBufferSize - 1;
    }
    if (truncated) {
        size_t lead = length;
        int continuations = 0;
        while (lead > 0 && continuations < 3 && isContinuation((unsigned char)buffer[lead - 1])) {
            --lead;
            ++continuations;
        }
        if (lead > 0) {
            const int needed = sequenceLength((unsigned char)buffer[lead - 1]);
            if (needed > 0 && continuations + 1 < needed)
                length = lead - 1;
        }
    }
    return length;
}

} // namespace

std::string stringVprintf(const char *format, va_list args)
{
    char buffer[kBufferSize];
    const size_t length = formatBounded(buffer, format, args);
    return std::string(buffer, length);
}

std::string stringprintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = stringVprintf(format, args);
    va_end(args);
    return text;
}

std::string formatFixed(double value, int precision)
{
    precision = std::clamp(precision, 0, 99);
    char number[512];
    return std::string(number, writeFixed(number, sizeof number, value, precision));
}

std::string withoutNegativeZero(std::string number)
{
    if (number.size() < 2 || number[0] != '-')
        return number;
    bool digit = false;
    for (size_t i = 1; i < number.size(); ++i) {
        if (number[i] == '0')
            digit = true;
        else if (number[i] != '.' && number[i] != ',')
            return number;
    }
    if (digit)
        number.erase(0, 1);
    return number;
}

void appendVprintf(std::string &text, const char *format, va_list args)
{
    char buffer[kBufferSize];
    const size_t length = formatBounded(buffer, format, args);
    text.append(buffer, length);
}

void appendprintf(std::string &text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    appendVprintf(text, format, args);
    va_end(args);
}

bool messageVprintf(OV_HWND anchor, unsigned, const std::string &format, va_list args)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::string text = stringVprintf(format.c_str(), args);
#pragma GCC diagnostic pop
    MessageBoxOK(anchor, "Message", text);
    return true;
}

bool messageprintf(OV_HWND anchor, unsigned flags, const char *format, ...)
{
    const std::string copy = format;
    va_list args;
    va_start(args, format);
    const bool shown = messageVprintf(anchor, flags, copy, args);
    va_end(args);
    return shown;
}

std::string change_file_extension(const std::string &name, const char *extension)
{
    const size_t dot = name.rfind('.');
    const size_t sep = name.find_last_of("/\\");
    std::string result =
        (dot == std::string::npos || (sep != std::string::npos && sep > dot)) ? name : name.substr(0, dot);
    if (extension[0] != '.')
        result.push_back('.');
    result += extension;
    return result;
}

void make_upper_case(std::string &text)
{
    for (char &c : text)
        c = ascii_toupper(c);
}

void clearString(std::string &text) { text.clear(); }
