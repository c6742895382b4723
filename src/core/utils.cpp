/*
 * Collects small helpers used across the core: ASCII case changes and case-insensitive matching,
 * natural alphanumeric ordering, several string splitters, URL splitting, placeholder expansion in
 * names, Latin-1/UTF-8 conversion, size formatting, environment access, setters that report a
 * change, and overlap tests for integer rectangles. The functions keep no state of their own
 * except the user-name source. setAccountUserNameSource stores that source in a function-local
 * static and ExpandDateAndTime reads it, so %U expands only after that call.
 */
#include "core/utils.h"

#include "core/Attributes.h"
#include "core/Geometry.h"
#include "core/GraphicsColor.h"
#include "core/Heartbeat.h"
#include "core/c_locale.h"
#include "core/formatMessage.h"

#include <QDateTime>
#include <QSysInfo>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return ascii_toupper(c); }
// strchr would match a set's terminator when c is NUL, so NUL is in no set; a null set matches
// nothing.
bool inSet(const char *set, char c) { return set && c && std::strchr(set, c); }

} // namespace

// ---- Case and trimming ----------------------------------------------------------

void make_string_lower_case(std::string &text)
{
    for (char &c : text)
        c = ascii_tolower(c);
}

std::string string_tolower(const std::string &text)
{
    std::string copy = text;
    make_string_lower_case(copy);
    return copy;
}

std::string trimSpaces(const std::string &text)
{
    std::string copy = text;
    TrimSpaces(copy);
    return copy;
}

// ---- Tests, comparison and search -------------------------------------------------

bool string_starts_with(const std::string &text, const char *prefix)
{
    // Case-sensitive, unlike string_ends_with, which compares through _tcsicmp.
    return text.compare(0, std::strlen(prefix), prefix) == 0 && text.size() >= std::strlen(prefix);
}

bool string_ends_with(const std::string &text, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && _tcsicmp(text.c_str() + text.size() - n, suffix) == 0;
}

int _tcsicmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // Upper-cased bytes compare as signed, so bytes from 0x80 up sort before ASCII; the answer
        // is only -1, 0 or 1.
        const signed char ca = (signed char)upper(*a);
        const signed char cb = (signed char)upper(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

const char *stristr_upper(const char *text, const char *pattern)
{
    // An empty text answers null even for an empty pattern; otherwise an empty pattern matches at
    // the start.
    if (!*text)
        return nullptr;
    for (; *text; ++text) {
        const char *t = text;
        const char *p = pattern;
        // The pattern must be upper case: a text character matches when it is equal or when it is
        // the pattern character plus 32, so 'ABC' finds 'aBc' but 'abc' finds only itself.
        // findNocase passes its pattern unchanged, so the same holds there.
        while (*p && *t && (*t == *p || (*t >= 'a' && *t == char(*p + 32)))) {
            ++t;
            ++p;
        }
        if (!*p)
            return text;
    }
    return nullptr;
}

bool findNocase(const std::string &text, const std::string &pattern)
{
    return stristr_upper(text.c_str(), pattern.c_str()) != nullptr;
}

int alnumcmp(const char *a, const char *b)
{
    for (;;) {
        const signed char ca = (signed char)upper(*a);
        const signed char cb = (signed char)upper(*b);
        if (ca == cb) {
            if (!ca)
                return 0;
            ++a;
            ++b;
            continue;
        }
        // When the first differing characters are both digits, the digit runs from there compare
        // as numbers: 'file9' against 'file10' compares 9 with 10 and answers -1. Equal values
        // spelt differently, such as '07' and '7', are skipped whole.
        if (isAsciiDigit(*a) && isAsciiDigit(*b)) {
            const int32_t na = int32_t(std::strtol(a, nullptr, 10));
            const int32_t nb = int32_t(std::strtol(b, nullptr, 10));
            if (na != nb)
                return na < nb ? -1 : 1;
            while (isAsciiDigit(*a))
                ++a;
            while (isAsciiDigit(*b))
                ++b;
            continue;
        }
        return ca < cb ? -1 : 1;
    }
}

int CompareAlphaNumeric(const std::string &a, const std::string &b) { return alnumcmp(a.c_str(), b.c_str()); }

// ---- Splitting --------------------------------------------------------------------------

void break_string_args(const std::string &text, char separator, std::vector<std::string> &pieces)
{
    // Always appends at least one piece to what `pieces` holds: empty text gives one empty piece,
    // and 'a,,b' split on ',' gives 'a', '' and 'b'.
    size_t start = 0;
    for (;;) {
        const size_t cut = text.find(separator, start);
        if (cut == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
}

void break_string_csv(const std::string &line, std::vector<std::string> &pieces)
{
    std::string field;
    bool quoted = false;
    for (const char c : line) {
        // Quote marks only toggle the state and are dropped, so commas between them stay in the
        // field and a doubled quote adds nothing.
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted) {
            pieces.push_back(field);
            field.clear();
        } else
            field.push_back(c);
    }
    // A final empty field is not kept: 'a,,b,' gives 'a', '' and 'b'.
    if (!field.empty())
        pieces.push_back(field);
}

void break_string_args(const char *text, const char *separators, std::vector<std::string> &pieces,
                       const char *quotes)
{
    std::string piece;
    char quote = 0;
    for (; *text; ++text) {
        const char c = *text;
        if (quote) {
            if (c == quote)
                quote = 0;
            piece.push_back(c);
        } else if (inSet(separators, c)) {
            // Runs of separators produce no empty pieces, unlike the one-separator form.
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            // The quotes stay in the piece and protect the separators inside: 'a "b c" d' split on
            // blanks gives a, "b c" and d.
            if (inSet(quotes, c))
                quote = c;
            piece.push_back(c);
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
}

void break_string_special(const char *text, const char *separators, const char *singles,
                          std::vector<std::string> &pieces, const char *quotes)
{
    std::string token;
    char quote = 0;
    auto flush = [&] {
        if (!token.empty())
            pieces.push_back(token);
        token.clear();
    };
    for (; *text; ++text) {
        const char c = *text;
        if (quote) {
            if (c == quote) {
                // A closed quote always yields a piece without its marks, even an empty one: with
                // '=' among the singles, x="" gives x, = and an empty piece.
                pieces.push_back(token);
                token.clear();
                quote = 0;
            } else
                token.push_back(c);
        } else if (inSet(separators, c)) {
            flush();
        } else if (inSet(singles, c)) {
            flush();
            pieces.emplace_back(1, c);
        } else if (inSet(quotes, c)) {
            flush();
            quote = c;
        } else
            token.push_back(c);
    }
    flush();
}

// ---- URLs ---------------------------------------------------------------------------------

void MParseURL(const std::string &url, std::string &scheme, std::string &host, std::string &path)
{
    scheme.clear();
    host.clear();
    const size_t mark = url.find("://");
    if (mark == std::string::npos) {
        // Without '://' the whole text is the path, and scheme and host stay empty.
        path = url;
        return;
    }
    scheme = url.substr(0, mark);
    make_string_lower_case(scheme);
    const size_t hostStart = mark + 3;
    const size_t slash = url.find('/', hostStart);
    if (slash == std::string::npos) {
        host = url.substr(hostStart);
        path.clear();
    } else {
        host = url.substr(hostStart, slash - hostStart);
        path = url.substr(slash);
    }
}

void MParseURL(const std::string &url, std::string &scheme, std::string &host, std::string &path,
               std::string &query)
{
    scheme.clear();
    host.clear();
    path.clear();
    query.clear();
    const size_t mark = url.find("://");
    const size_t question = url.find('?');
    if (mark == std::string::npos) {
        // Without a scheme the text before '?' is the path and the rest is the query; npos makes
        // substr take everything.
        path = url.substr(0, question);
        if (question != std::string::npos)
            query = url.substr(question + 1);
        return;
    }
    if (question == std::string::npos || question < mark) {
        // No query after the scheme (a '?' before "://" is part of the
        // scheme text): the same split as the three-part form.
        MParseURL(url, scheme, host, path);
        return;
    }
    scheme = url.substr(0, mark);
    make_string_lower_case(scheme);
    const size_t hostStart = mark + 3;
    const size_t slash = url.find('/', hostStart);
    if (slash != std::string::npos && slash < question) {
        host = url.substr(hostStart, slash - hostStart);
        path = url.substr(slash, question - slash);
    } else {
        path = url.substr(hostStart, question - hostStart);
    }
    query = url.substr(question + 1);
}

// ---- Names and dates ------------------------------------------------------------------------

namespace {

std::string deviceName() { return QSysInfo::machineHostName().toStdString(); }

std::string formatLocalTime(double time, const std::string &format)
{
    // `time` holds seconds since the epoch; `format` is a QDateTime format string such as
    // 'yyyy-MM-dd'.
    const qint64 ms = qint64(time * 1000.0);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return local.toString(QString::fromStdString(format)).toStdString();
}

} // namespace

namespace {
std::function<std::string()> &accountUserNameSource()
{
    static std::function<std::string()> source;
    return source;
}
} // namespace

void setAccountUserNameSource(std::function<std::string()> source) { accountUserNameSource() = std::move(source); }

void ExpandDateAndTime(std::string &name, double time)
{
    if (name.size() < 2)
        return;
    // A time of exactly 0 is read as unset and replaced by the current heartbeat timestamp.
    if (time == 0)
        time = CHeartbeat::Timestamp();
    size_t i = 0;
    while (i + 1 < name.size()) {
        if (name[i] != '%') {
            ++i;
            continue;
        }
        const char next = name[i + 1];
        std::string replacement;
        size_t length = 2;
        // %U and %V (either case) expand to the user name and the host name, and %% to one '%'.
        // Any other '%' opens a date format closed by the next '%', so '%yyyy%' becomes the year
        // of `time`.
        if (next == 'U' || next == 'u')
            replacement = accountUserNameSource() ? accountUserNameSource()() : std::string();
        else if (next == 'V' || next == 'v')
            replacement = deviceName();
        else if (next == '%')
            replacement = "%";
        else {
            const size_t close = name.find('%', i + 2);
            // A '%' without a closing one stays as typed.
            if (close == std::string::npos) {
                ++i;
                continue;
            }
            replacement = formatLocalTime(time, name.substr(i + 1, close - i - 1));
            length = close - i + 1;
        }
        // An empty expansion, such as %U with no source set, leaves the placeholder as typed.
        if (replacement.empty()) {
            ++i;
            continue;
        }
        name.replace(i, length, replacement);
        // Skipping the inserted text keeps a '%' that came from '%%' or from a user name from
        // being read as a new placeholder.
        i += replacement.size();
    }
}

uint32_t DayNumToday()
{
    const qint64 seconds = QDateTime::currentMSecsSinceEpoch() / 1000;
    // Whole days since the epoch in UTC, by integer division.
    return uint32_t(seconds / 86400);
}

int32_t parse_date_for_comparison(const std::string &text)
{
    // A '/' in second or third place means month/day/year, packed as year·10000 + month·100 + day
    // so that numeric order follows date order for years of equal length. Fields sscanf cannot
    // read stay 0.
    if (text.size() >= 6 && (text[1] == '/' || text[2] == '/')) {
        int month = 0, day = 0, year = 0;
        std::sscanf(text.c_str(), "%d/%d/%d", &month, &day, &year);
        return int32_t(uint32_t(year) * 10000u + uint32_t(month) * 100u + uint32_t(day));
    }
    uint32_t number = 0;
    // Any other text keeps its digits in order, so 'YYYY-MM-DD' packs the same way; very long
    // digit runs wrap in the unsigned arithmetic.
    for (const char c : text)
        if (isAsciiDigit(c))
            number = number * 10u + uint32_t(c - '0');
    return int32_t(number);
}

// ---- Conversions and messages ------------------------------------------------------------------

std::string Latin_to_UTF8(const char *text)
{
    std::string out;
    for (; *text; ++text) {
        const unsigned char b = (unsigned char)*text;
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            // Each byte from 0x80 up becomes two: 0xE9 gives 0xC0 + 3 = 0xC3 and 0x80 + 0x29 =
            // 0xA9.
            out.push_back(char(0xC0 + (b >> 6)));
            out.push_back(char(0x80 + (b & 0x3F)));
        }
    }
    return out;
}

std::string UTF8_to_Latin(const char *text)
{
    std::string out;
    if (!text)
        return out;
    auto isContinuation = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        const unsigned char lead = *p++;
        uint32_t value;
        if (lead < 0x80)
            value = lead;
        else if (isContinuation(lead))
            continue; // a stray continuation byte carries no character
        else if (lead <= 0xDF)
            value = lead & 0x1F;
        else if (lead <= 0xEF)
            value = lead & 0x0F;
        else
            value = lead & 0x07;
        // Every following continuation byte is folded in, whatever length the lead byte announced:
        // 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        while (isContinuation(*p)) {
            value = (value << 6) | (*p & 0x3F);
            ++p;
            if (value > 0x10FFFF)
                value = 0x110000; // keep it out of range without overflowing
        }
        // Code points above 0xFF have no Latin-1 form and are dropped.
        if (value <= 0xFF)
            out.push_back(char(value));
    }
    return out;
}

void AddMessage(std::string &list, const std::string &message)
{
    // The duplicate test is a substring search, so 'late' is not added to a list holding 'too
    // late'.
    if (list.find(message) != std::string::npos)
        return;
    if (!list.empty())
        list += ", ";
    list += message;
}

std::string ObscureEmail(const std::string &address)
{
    const size_t at = address.find('@');
    if (at == std::string::npos)
        return {};
    // The first character and the one before '@' survive, together with the domain; a text without
    // '@' gives an empty string.
    return address.substr(0, 1) + "..." + address.substr(at == 0 ? 0 : at - 1);
}

// Only exactly 1 takes no 's'; 0 and negative counts do.
const char *plural_s(int count) { return count == 1 ? "" : "s"; }

// ---- Sizes ---------------------------------------------------------------------------------------

std::string FormatDataSize(int64_t bytes)
{
    constexpr int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    // Negative sizes give an empty string. The thresholds are inclusive binary units: 1024 gives
    // '1.0KB', 1536 gives '1.5KB' and 1023 gives '1023 Bytes'.
    if (bytes < 0)
        return {};
    if (bytes >= kGiB)
        return stringprintf("%.1f%cB", double(bytes) / double(kGiB), 'G');
    if (bytes >= kMiB)
        return stringprintf("%.1f%cB", double(bytes) / double(kMiB), 'M');
    if (bytes >= kKiB)
        return stringprintf("%.1f%cB", double(bytes) / double(kKiB), 'K');
    return stringprintf("%d Bytes", int(bytes));
}

std::string format_filesize(int64_t bytes)
{
    constexpr int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    // Unlike FormatDataSize, the thresholds are exclusive and gigabytes get two decimals: exactly
    // 1024 gives '1024Bytes', and 1025 gives '1.0kB'.
    if (bytes > kGiB)
        return stringprintf("%.2fGB", double(bytes) / double(kGiB));
    if (bytes > kMiB)
        return stringprintf("%.1fMB", double(bytes) / double(kMiB));
    if (bytes <= kKiB)
        return stringprintf("%.0fBytes", double(bytes));
    return stringprintf("%.1fkB", double(bytes) / double(kKiB));
}

// ---- Environment ---------------------------------------------------------------------------------

std::string Getenv(const char *name, const char *defaultValue)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string(defaultValue ? defaultValue : "");
}

// Overwrites any existing value; the result is setenv's own: 0 on success, -1 on failure.
int Setenv(const char *name, const char *value) { return ::setenv(name, value, 1); }

// ---- Change-tracking setters ----------------------------------------------------------------------

namespace {

template <typename T>
bool assignChanged(T &target, const T &value)
{
    // The target is always assigned and T needs only ==. For float and double a NaN is unequal to
    // itself, so writing NaN over NaN reports a change.
    const bool changed = !(target == value);
    target = value;
    return changed;
}

} // namespace

bool saveChanged(std::string &target, const std::string &value) { return assignChanged(target, value); }
bool saveChanged(GraphicsColor &target, const GraphicsColor &value) { return assignChanged(target, value); }

bool saveChanged(bool &target, bool value) { return assignChanged(target, value); }
bool saveChanged(int &target, int value) { return assignChanged(target, value); }
bool saveChanged(float &target, float value) { return assignChanged(target, value); }
bool saveChanged(double &target, double value) { return assignChanged(target, value); }

// ---- Integer rectangles -----------------------------------------------------------------------------

bool RectsOverlap(const RECT &a, const RECT &b)
{
    // Edges are exclusive: rectangles that only touch, with a.right == b.left, do not overlap.
    return a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right;
}

int32_t RectOverlapArea(const RECT &a, const RECT &b)
{
    // The subtraction runs in 64 bits so extreme coordinates cannot overflow it; a width or height
    // of 0 or less means no overlap.
    const int64_t width = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t height = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    if (width <= 0 || height <= 0)
        return 0;
    return int32_t(width * height);
}
