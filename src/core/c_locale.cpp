/*
 * Gives the C locale's behaviour whatever locale is set. c_strtod passes one shared C locale
 * object straight to strtod_l, while the scanf and printf forms switch only the calling thread to
 * that locale for the length of the call through a scope guard that restores the thread's previous
 * setting.
 */
#include "core/c_locale.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t cLocale()
{
    // Created on first use, once even under concurrent first calls, and kept for the life of the
    // program.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// The calling thread in the C locale while the object lives; the thread's
// own locale, or the global one, comes back after.
class CLocaleScope
{
public:
    // uselocale returns the thread's previous setting, possibly the global one, and the destructor
    // puts that back.
    CLocaleScope() : m_previous(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t m_previous;
};

} // namespace

double c_strtod(const char *text, char **end) { return strtod_l(text, end, cLocale()); }

int c_sscanf(const char *text, const char *format, ...)
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    const int n = std::vsscanf(text, format, args);
    va_end(args);
    return n;
}

int c_fscanf(FILE *file, const char *format, ...)
{
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    const int n = std::vfscanf(file, format, args);
    va_end(args);
    return n;
}

int c_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    CLocaleScope scope;
    return std::vsnprintf(buffer, size, format, args);
}

int c_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Forwards to c_vsnprintf, so the locale is switched in one place only.
    const int n = c_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int ascii_strncasecmp(const char *a, const char *b, size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        const auto ca = (unsigned char)ascii_tolower(*a);
        const auto cb = (unsigned char)ascii_tolower(*b);
        // Stops at the first differing byte or at a zero both share. Example: "ABC" and "abd" with
        // n=3 compare 'c' with 'd' and give -1.
        if (ca != cb || !ca)
            return int(ca) - int(cb);
    }
    return 0;
}
