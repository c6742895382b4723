#pragma once
// Numbers and letter case of data, the same under every locale.
//
// A Qt application sets the C library's locale from the environment
// (setlocale(LC_ALL, "")): strtod, scanf and printf then follow LC_NUMERIC,
// which has ',' for the decimal mark in most of Europe, and toupper and
// tolower follow LC_CTYPE, under which tr_TR keeps 'i' and 'I' as they are.
// A number that goes to or comes from a file, a sentence, a socket or a link,
// and the case of an ASCII name, goes through these functions instead: they
// give what the C locale gives, whatever locale the program, a library or a
// plugin has set, in the program, its tools and its tests alike. The
// program's own text on the screen follows the same rule ('.' always; see
// formatMessage.h).
//
// Threads: any thread. The formatted forms put the calling thread alone in
// the C locale (uselocale) for the length of the call.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// strtod as the C locale reads it.
double c_strtod(const char *text, char **end = nullptr);

int c_sscanf(const char *text, const char *format, ...) __attribute__((format(scanf, 2, 3)));
int c_fscanf(FILE *file, const char *format, ...) __attribute__((format(scanf, 2, 3)));
int c_snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int c_vsnprintf(char *buffer, size_t size, const char *format, va_list args) __attribute__((format(printf, 3, 0)));

// ---- ASCII case: letters A to Z only; every other byte stays as it is -----------------
constexpr char ascii_toupper(char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; }
constexpr char ascii_tolower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
constexpr bool ascii_isalpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool ascii_isdigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_isalnum(char c) { return ascii_isalpha(c) || ascii_isdigit(c); }
// As strncasecmp in the C locale: bytes compare as unsigned after ASCII
// letters were made lower case. (Whole texts: _tcsicmp in utils.h.)
int ascii_strncasecmp(const char *a, const char *b, size_t n);
