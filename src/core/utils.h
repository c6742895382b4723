#pragma once
// Small functions on byte strings that the whole program shares: case,
// trimming, tests and searches, the natural order of names, splitting, URLs,
// name templates with dates, day numbers, Latin-1 and UTF-8, byte counts as
// text, environment variables and change-tracking setters.
//
// Everything works on bytes; ignoring case means ASCII letters alone change
// case, byte by byte, the same under every locale (c_locale.h). Where bytes
// are ordered they compare as signed 8-bit values.
//
// Threads: no shared state; any thread, except ExpandDateAndTime (GUI thread:
// it reads the heartbeat's time and the account's user name).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GraphicsColor;
struct RECT;

// ---- Case and trimming ----------------------------------------------------------
void make_string_lower_case(std::string &text);
std::string string_tolower(const std::string &text);
// A copy without leading and trailing spaces, tabs, CR and LF.
std::string trimSpaces(const std::string &text);

// ---- Tests, comparison and search -------------------------------------------------
// Exact byte comparison; an empty prefix gives true.
bool string_starts_with(const std::string &text, const char *prefix);
// Ignoring case.
bool string_ends_with(const std::string &text, const char *suffix);
// -1, 0 or 1, ignoring case.
int _tcsicmp(const char *a, const char *b);
// First place in `text` where the upper-case `pattern` occurs, a lower-case
// text letter matching its upper-case pattern letter; null when none or when
// the text is empty.
const char *stristr_upper(const char *text, const char *pattern);
bool findNocase(const std::string &text, const std::string &pattern);
// Natural order: digit runs compare by value, letters without case. -1, 0, 1.
int alnumcmp(const char *a, const char *b);
int CompareAlphaNumeric(const std::string &a, const std::string &b);

// ---- Splitting (each appends; the vector is not cleared) ----------------------------
// Cut at every `separator`; every piece appended, empty ones included.
void break_string_args(const std::string &text, char separator, std::vector<std::string> &pieces);
// One line of comma-separated values; quotes group and are dropped.
void break_string_csv(const std::string &line, std::vector<std::string> &pieces);
// Any byte of `separators` cuts outside quotes; a byte of `quotes` (null: none)
// opens a quote that the same byte closes, and stays in the piece; empty
// pieces are dropped.
void break_string_args(const char *text, const char *separators, std::vector<std::string> &pieces,
                       const char *quotes);
// The XML reader's tokenizer: separators cut, singles are tokens of their own,
// quotes group (and are dropped); null sets count as empty.
void break_string_special(const char *text, const char *separators, const char *singles,
                          std::vector<std::string> &pieces, const char *quotes);

// ---- URLs ---------------------------------------------------------------------------
void MParseURL(const std::string &url, std::string &scheme, std::string &host, std::string &path);
void MParseURL(const std::string &url, std::string &scheme, std::string &host, std::string &path,
               std::string &query);

// ---- Names and dates ------------------------------------------------------------------
// Expands "%U" (account user name), "%V" (device name), "%%" and "%<format>%"
// (the time, local, in the Qt date-time format between the signs) in place;
// `time` in seconds since 1970, 0 meaning now.
void ExpandDateAndTime(std::string &name, double time);
// Where "%U" comes from: the signed-in account, installed at start-up by the
// owner of the account. Without a source "%U" is left as it stands.
void setAccountUserNameSource(std::function<std::string()> source);
// Whole days since 1970-01-01 00:00 UTC.
uint32_t DayNumToday();
// A number that sorts dates: year*10000+month*100+day for "m/d/y", else the
// text's decimal digits in order.
int32_t parse_date_for_comparison(const std::string &text);

// ---- Conversions and messages ------------------------------------------------------------
std::string Latin_to_UTF8(const char *text);
// Characters above U+00FF are dropped; null gives the empty string.
std::string UTF8_to_Latin(const char *text);
// Appends ", " and the message unless the list already holds it.
void AddMessage(std::string &list, const std::string &message);
std::string ObscureEmail(const std::string &address);
const char *plural_s(int count);

// ---- Sizes --------------------------------------------------------------------------------
// "1.5KB", "2.0MB", "1023 Bytes"; empty for a negative count.
std::string FormatDataSize(int64_t bytes);
// "1.5kB", "3.00GB", "0Bytes".
std::string format_filesize(int64_t bytes);

// ---- Environment ------------------------------------------------------------------------
// The variable's value when set (even to the empty text), else `defaultValue`.
std::string Getenv(const char *name, const char *defaultValue);
int Setenv(const char *name, const char *value);

// ---- Change-tracking setters: assign and tell whether the value changed ------------------
bool saveChanged(std::string &target, const std::string &value);
bool saveChanged(GraphicsColor &target, const GraphicsColor &value);
bool saveChanged(bool &target, bool value);
bool saveChanged(int &target, int value);
bool saveChanged(float &target, float value);
bool saveChanged(double &target, double value);

// ---- Integer rectangles (right and bottom exclusive) ----------------------------------------
// True when they share area; rectangles that only touch do not overlap.
bool RectsOverlap(const RECT &a, const RECT &b);
// The area they share; 0 when they do not overlap.
int32_t RectOverlapArea(const RECT &a, const RECT &b);
