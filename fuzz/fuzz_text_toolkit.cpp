// The byte-string toolkit on hostile input: splitters, URL parts, natural
// order, case-insensitive search, Latin-1/UTF-8, path parts, safe names, name
// templates and the 999-byte formatting cap. Checks the properties that must
// hold for any input: Latin-1 round trips, natural order is antisymmetric,
// formatted text stays within its cap and, from well-formed UTF-8, stays
// well-formed, numbers are formatted as the C library formats them.
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_text_toolkit: property on line %d does not hold\n", line);
        std::abort();
    }
}
#define check(ok) checkAt((ok), __LINE__)

size_t sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
}

// Lead and continuation bytes in their places (enough for the cut property).
bool wellFormedUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

bool endsInCutCharacter(const std::string &s)
{
    size_t i = s.size(), cont = 0;
    while (i > 0 && cont < 3 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++cont;
    }
    if (i == 0)
        return false;
    return sequenceLength(static_cast<unsigned char>(s[i - 1])) > cont + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Text up to the first NUL, as the C-string functions see it.
    const std::string all(reinterpret_cast<const char *>(data), size);
    const std::string text = all.c_str();
    const std::string a = text.substr(0, text.size() / 2);
    const std::string b = text.substr(text.size() / 2);

    check(sign(alnumcmp(a.c_str(), b.c_str())) == -sign(alnumcmp(b.c_str(), a.c_str())));
    check(alnumcmp(text.c_str(), text.c_str()) == 0);
    check(sign(_tcsicmp(a.c_str(), b.c_str())) == -sign(_tcsicmp(b.c_str(), a.c_str())));
    if (const char *hit = stristr_upper(a.c_str(), b.c_str()))
        check(hit >= a.c_str() && hit <= a.c_str() + a.size());

    check(UTF8_to_Latin(Latin_to_UTF8(text.c_str()).c_str()) == text);
    (void)UTF8_to_Latin(text.c_str());

    std::vector<std::string> pieces;
    break_string_args(text, ';', pieces);
    break_string_csv(text, pieces);
    break_string_args(text.c_str(), ", ", pieces, "'\"");
    break_string_special(text.c_str(), " \t\r\n", "=", pieces, "\"'");

    std::string scheme, host, path, query;
    MParseURL(text, scheme, host, path);
    MParseURL(text, scheme, host, path, query);
    (void)parse_date_for_comparison(text);

    (void)dirname(text);
    (void)filename(text);
    (void)basename(text);
    (void)extension(text);
    (void)filename_with_extension(text, "gpx");
    (void)make_extension_lower_case(text);
    (void)filename_has_extension(text.c_str(), text.size(), "ztl");
    (void)change_file_extension(text, "png");
    const std::string safe = make_safe_filename(text);
    for (const char c : safe)
        check(std::strchr("_-.+@", c) || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    // Short patterns only: the program's own patterns are short, and a long
    // run of '*' takes exponential time by design.
    if (b.size() <= 8)
        (void)pattern_match_ignorecase(a.c_str(), b.c_str());

    std::string name = text;
    ExpandDateAndTime(name, 1700000000.0);

    // Numbers come out as the C library writes them.
    if (size >= 9) {
        double value;
        int whole;
        std::memcpy(&value, data, sizeof value);
        std::memcpy(&whole, data, sizeof whole);
        const int precision = data[8] % 10;
        char expected[1100];
        std::snprintf(expected, sizeof expected, "%.*f|%d|%f", precision, value, whole, value);
        const std::string format = "%." + std::to_string(precision) + "f|%d|%f";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        check(stringprintf(format.c_str(), value, whole, value) == std::string(expected).substr(0, 999));
#pragma GCC diagnostic pop
    }

    const std::string formatted = stringprintf("%s%s%s", text.c_str(), text.c_str(), text.c_str());
    check(formatted.size() <= 999);
    if (wellFormedUtf8(text)) {
        check(wellFormedUtf8(formatted));
        check(!endsInCutCharacter(formatted));
    }
    return 0;
}
