/*
 * Implements CAttributes over a std::map, together with the escaping, trimming, hexadecimal and
 * line-reading helpers it relies on. Text comes in through AddString, one '&'-separated segment
 * per pair, trimmed and then unescaped, or through AddFile, which feeds each line it reads to
 * AddString. Text goes out through ToFile, ToString or ToText, and all three skip pairs whose key
 * or value is empty. Integers are written in hexadecimal and read with C "%i" rules, so SetInt(-1)
 * stores "0xffffffff" and GetInt reads -1 back.
 */
#include "core/Attributes.h"

#include "core/c_locale.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The length limit read_line applies to a single line.
constexpr size_t kMaxLineLength = 1000000;

// 16 bytes hold "0x", eight digits and the terminator.
std::string hex32(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", unsigned(n));
    return buf;
}

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct AttributesFileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};

} // namespace

bool parse_c_int(const std::string &text, int &out)
{
    const char *s = text.c_str();
    char *end = nullptr;
    // "%i" stores the low 32 bits of what it read: 0xffffffff is -1.
    const long long v = std::strtoll(s, &end, 0);
    // No digits at all: false, and `out` is left as it was. Trailing text is ignored, so "12abc"
    // gives 12.
    if (end == s)
        return false;
    // Only the low 32 bits survive: "0x100000001" gives 1.
    out = int(uint32_t(uint64_t(v)));
    return true;
}

bool parse_c_double(const std::string &text, double &out)
{
    const char *s = text.c_str();
    char *end = nullptr;
    const double v = c_strtod(s, &end);
    if (end == s)
        return false;
    out = v;
    return true;
}

std::string CAttributes::Get(const std::string &key) const
{
    auto it = m_pairs.find(key);
    // Absent and empty give the same result here; GetIfPresent tells them apart.
    return it == m_pairs.end() ? std::string() : it->second;
}

std::string CAttributes::GetStr(const std::string &key, const std::string &def) const
{
    auto it = m_pairs.find(key);
    return it == m_pairs.end() ? def : it->second;
}

bool CAttributes::GetIfPresent(const std::string &key, std::string &out) const
{
    auto it = m_pairs.find(key);
    if (it == m_pairs.end())
        return false;
    out = it->second;
    return true;
}

bool CAttributes::Has(const std::string &key) const
{
    auto it = m_pairs.find(key);
    return it != m_pairs.end() && !it->second.empty();
}

int CAttributes::GetInt(const std::string &key, int def) const
{
    auto it = m_pairs.find(key);
    int v;
    // A value that does not parse gives `def`, the same as a missing key.
    if (it == m_pairs.end() || !parse_c_int(it->second, v))
        return def;
    return v;
}

double CAttributes::GetDecimal(const std::string &key, double def) const
{
    auto it = m_pairs.find(key);
    double v;
    if (it == m_pairs.end() || !parse_c_double(it->second, v))
        return def;
    return v;
}

bool CAttributes::GetBool(const std::string &key) const
{
    auto it = m_pairs.find(key);
    if (it == m_pairs.end() || it->second.empty())
        return false;
    const char c = it->second[0];
    // Only the first character counts: "true" and "1" give true, while "yes" and "0" give false.
    return c == 'T' || c == 't' || c == '1';
}

int CAttributes::GetData(const std::string &key, void *buffer, int length) const
{
    auto it = m_pairs.find(key);
    if (it == m_pairs.end() || length <= 0)
        return 0;
    const std::string &v = it->second;
    auto *out = static_cast<uint8_t *>(buffer);
    int n = 0;
    // An odd final digit is ignored, and non-hex characters decode as 0. For example, "a1b" writes
    // the single byte 0xa1.
    for (size_t i = 0; i + 1 < v.size() && n < length; i += 2)
        out[n++] = uint8_t(convert_hex_digit(v[i]) * 16 + convert_hex_digit(v[i + 1]));
    return n;
}

std::string CAttributes::GetNumbered(const std::string &key, int i) const { return Get(NumberedKey(key, i)); }

// A missing or unparsable entry gives 0.
int CAttributes::GetNumberedInt(const std::string &key, int i) const { return GetInt(NumberedKey(key, i), 0); }

void CAttributes::Set(const std::string &key, const std::string &value) { m_pairs[key] = value; }

void CAttributes::SetInt(const std::string &key, int n) { m_pairs[key] = hex32(n); }

void CAttributes::SetIntD(const std::string &key, int n) { m_pairs[key] = std::to_string(n); }

// The '#' keeps the point and trailing zeros: 2 becomes "2.000000000".
void CAttributes::SetDecimal(const std::string &key, double x) { m_pairs[key] = stringprintf("%#.10g", x); }

void CAttributes::SetData(const std::string &key, const void *bytes, int length)
{
    static const char digits[] = "0123456789abcdef";
    std::string v;
    if (length > 0) {
        v.reserve(size_t(length) * 2);
        const auto *p = static_cast<const uint8_t *>(bytes);
        for (int i = 0; i < length; ++i) {
            // High nibble first, so the byte 0x5c is stored as "5c". A length of zero or less
            // stores an empty value, which then counts as absent.
            v.push_back(digits[p[i] >> 4]);
            v.push_back(digits[p[i] & 15]);
        }
    }
    m_pairs[key] = std::move(v);
}

void CAttributes::SetNumbered(const std::string &key, int i, const std::string &value) { Set(NumberedKey(key, i), value); }

void CAttributes::SetNumberedInt(const std::string &key, int i, int n) { SetInt(NumberedKey(key, i), n); }

void CAttributes::Clear(const std::string &key) { m_pairs.erase(key); }

void CAttributes::Add(const CAttributes &other)
{
    // Empty values in `other` never clear an entry here; every other pair overwrites the one with
    // the same key.
    for (const auto &[k, v] : other.m_pairs)
        if (!k.empty() && !v.empty())
            m_pairs[k] = v;
}

void CAttributes::TrimAllSpaces()
{
    // Values only; keys stay as they are.
    for (auto &kv : m_pairs)
        TrimSpaces(kv.second);
}

void CAttributes::AddString(const std::string &text)
{
    size_t start = 0;
    for (;;) {
        const size_t amp = text.find('&', start);
        const size_t stop = amp == std::string::npos ? text.size() : amp;
        const std::string segment = text.substr(start, stop - start);
        // The split is at the first '=', so "k=a=b" gives the value "a=b". A segment with no '='
        // is ignored.
        const size_t eq = segment.find('=');
        if (eq != std::string::npos) {
            std::string key = segment.substr(0, eq);
            std::string value = segment.substr(eq + 1);
            // Trimming runs before unescaping, so an escaped "%20" at either end survives as a
            // space.
            TrimSpaces(key);
            TrimSpaces(value);
            // "k=" is ignored rather than clearing k.
            if (!key.empty() && !value.empty())
                m_pairs[key] = unescape_string(value);
        }
        if (amp == std::string::npos)
            break;
        // A trailing '&' leaves an empty last segment, which adds nothing.
        start = amp + 1;
    }
}

bool CAttributes::AddFile(const std::string &path)
{
    bool complete;
    return AddFile(path, complete);
}

bool CAttributes::AddFile(const std::string &path, bool &complete)
{
    // Stays false when the file cannot be opened.
    complete = false;
    std::unique_ptr<FILE, AttributesFileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return false;
    std::string line;
    while (read_line_noncomment(f.get(), line))
        AddString(line);
    // An over-long line makes read_line return false before the end of the file is reached, so
    // `complete` comes out false.
    complete = std::feof(f.get()) && !std::ferror(f.get());
    return true;
}

bool CAttributes::ToFile(const std::string &path) const
{
    std::string text;
    // Keys are written as they are; only values are escaped.
    for (const auto &[k, v] : m_pairs) {
        if (k.empty() || v.empty())
            continue;
        text += k;
        text += '=';
        text += escape_string(v);
        text += '\n';
    }
    return write_file_atomically(path, text.data(), text.size());
}

std::string CAttributes::ToString() const
{
    std::string out;
    for (const auto &[k, v] : m_pairs) {
        if (k.empty() || v.empty())
            continue;
        if (!out.empty())
            out += '&';
        // The same segment form that AddString reads back.
        out += k + "=" + escape_string(v);
    }
    return out;
}

std::string CAttributes::ToText() const
{
    std::string out;
    for (const auto &[k, v] : m_pairs) {
        if (k.empty() || v.empty())
            continue;
        if (!out.empty())
            out += '\n';
        // Values are raw here, so this form is for display and does not parse back.
        out += k + "=" + v;
    }
    return out;
}

std::string CAttributes::NumberedKey(const std::string &key, int i) { return key + "[" + std::to_string(i) + "]"; }

std::string escape_string(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Using unsigned char lets bytes 0x80 and above index `digits` correctly, so "a b/c" becomes
    // "a+b%2fc".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("$-_.!*'()", c))) {
            out.push_back(char(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string unescape_string(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // '+' becomes a space and "%41" becomes 'A'; "%zz" is copied through unchanged.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (text.size() - i < 3)
                break; // fewer than two characters follow: the rest is dropped
            if (isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]))
                out.push_back(char(convert_hex_digit(text[i + 1]) * 16 + convert_hex_digit(text[i + 2])));
            else
                out.append(text, i, 3);
            // Steps over the two characters after '%', whether they were decoded or copied.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Unescapes again and again until nothing changes: "%2541" becomes "%41", then "A". Any pass that
// changes the text either shortens it or only turns '+' into spaces, so the loop ends.
std::string unescape_multiple(const std::string &text)
{
    std::string current = text;
    for (;;) {
        std::string next = unescape_string(current);
        if (next == current)
            return current;
        current.swap(next);
    }
}

int convert_hex_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A non-hex character counts as 0.
    return 0;
}

void TrimSpaces(std::string &text)
{
    size_t b = 0, e = text.size();
    while (b < e && isBlankByte(text[b]))
        ++b;
    while (e > b && isBlankByte(text[e - 1]))
        --e;
    // An all-blank string ends up empty.
    text = text.substr(b, e - b);
}

bool read_line(FILE *f, std::string &line)
{
    line.clear();
    // Once the end of the file or an error has been seen, every further call returns false at
    // once.
    if (!f || std::feof(f) || std::ferror(f))
        return false;
    for (;;) {
        // Reads byte by byte without taking the stream lock on each call (POSIX getc_unlocked).
        const int c = getc_unlocked(f);
        if (c == EOF && std::ferror(f)) {
            // A read error ends the reading: the stream would fail again at
            // every call. A line it cut short is not a line.
            line.clear();
            return false;
        }
        if (c == EOF || c == '\n')
            return true;
        if (c == '\r' || c == 0)
            continue;
        // The reading stops here without reaching the end, which is how AddFile learns the file
        // was not fully read.
        if (line.size() >= kMaxLineLength) {
            line.clear();
            return false;
        }
        line.push_back(char(c));
    }
}

std::string read_text_file(FILE *f)
{
    std::string text;
    // A null file gives empty text. A read error just ends the loop, keeping what was read so far.
    if (!f)
        return text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}
