#pragma once
// printf-style formatting into standard strings, the formatted message box,
// and three small string helpers.
//
// Every formatted result holds at most 999 bytes: a longer expansion is cut
// there, on a UTF-8 character boundary, and a NUL produced by the format
// (for example "%c" with 0) ends the text. Formats are the C library's, in
// the C locale whatever the user's locale is: a number's decimal mark is '.'
// in data and on the screen alike, as in the QML's own numbers.
// Outside text (file names, server messages) is passed as a "%s" value,
// never as the format: the format attributes let the compiler check that.
//
// Threads: any thread, except messageVprintf and messageprintf (GUI thread).
#include "core/OV_HWND.h"

#include <cstdarg>
#include <string>

#define OV_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

std::string stringVprintf(const char *format, va_list args) OV_PRINTF_FORMAT(1, 0);
std::string stringprintf(const char *format, ...) OV_PRINTF_FORMAT(1, 2);
// What stringprintf("%.<precision>f", value) gives (precision 0 to 99),
// without reading a format: for numbers shown many times a second.
std::string formatFixed(double value, int precision);
// A number's text that reads as zero loses its minus sign: "-0.00" and "-0"
// become "0.00" and "0" (',' taken as a decimal mark too); any other text is returned
// as it is. A value shown rounded never reads as a negative zero.
std::string withoutNegativeZero(std::string number);
void appendVprintf(std::string &text, const char *format, va_list args) OV_PRINTF_FORMAT(2, 0);
void appendprintf(std::string &text, const char *format, ...) OV_PRINTF_FORMAT(2, 3);

// Formats the text and shows it in an OK box titled "Message"; true at once.
// `flags` is not used.
bool messageVprintf(OV_HWND anchor, unsigned flags, const std::string &format, va_list args);
bool messageprintf(OV_HWND anchor, unsigned flags, const char *format, ...) OV_PRINTF_FORMAT(3, 4);

// The name with its extension replaced (or added); only '/' and '\' separate
// folders here. The extension may be given with or without its '.'.
std::string change_file_extension(const std::string &name, const char *extension);
void make_upper_case(std::string &text);
void clearString(std::string &text);
