#pragma once
// CAttributes: the program's text key/value store. An ordered map from key to
// value (plain byte order of the keys) with typed getters and setters,
// numbered keys for arrays ("name[i]") and a percent-escaped text form, read
// from and written to files one "key=value" pair per line. It carries the
// settings file and the query part of activity links.
// A value type; no shared state, so any thread may use its own instance.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

class CAttributes
{
public:
    // Getters never change the store. A pair whose value is empty is stored
    // but counts as absent for Has() and for every text form.
    std::string Get(const std::string &key) const;
    std::string GetStr(const std::string &key, const std::string &def) const;
    bool GetIfPresent(const std::string &key, std::string &out) const;
    bool Has(const std::string &key) const;
    // C "%i": decimal, "0x" hexadecimal or octal after a leading 0; the
    // 32-bit pattern is kept, so "0xffffffff" reads as -1.
    int GetInt(const std::string &key, int def) const;
    double GetDecimal(const std::string &key, double def) const;
    bool GetBool(const std::string &key) const;
    // Decodes pairs of hexadecimal digits; returns the bytes written (at most `length`).
    int GetData(const std::string &key, void *buffer, int length) const;
    std::string GetNumbered(const std::string &key, int i) const;
    int GetNumberedInt(const std::string &key, int i) const;

    void Set(const std::string &key, const std::string &value);
    void SetInt(const std::string &key, int n);  // "0x%x"
    void SetIntD(const std::string &key, int n); // "%d"
    void SetDecimal(const std::string &key, double x); // "%#.10g"
    void SetData(const std::string &key, const void *bytes, int length);
    void SetNumbered(const std::string &key, int i, const std::string &value);
    void SetNumberedInt(const std::string &key, int i, int n);

    void Clear(const std::string &key);
    void Add(const CAttributes &other);
    void TrimAllSpaces();
    // '&'-separated "key=value" pairs; keys and values trimmed, values unescaped.
    void AddString(const std::string &text);
    // Every non-comment line through AddString. False when the file cannot be
    // opened (the store is then unchanged).
    bool AddFile(const std::string &path);
    // Like AddFile; `complete` tells whether the reading reached the end of
    // the file (false when an over-long line cut it short).
    bool AddFile(const std::string &path, bool &complete);
    // Replaces the file with one "key=escaped value" line per pair, in key
    // order. The new text goes to a temporary file that is flushed to disk
    // before it takes the file's place, so a crash leaves the old file or the
    // new one, never a part of either.
    bool ToFile(const std::string &path) const;
    std::string ToString() const; // key=escaped value, joined with '&'
    std::string ToText() const;   // key=value, joined with '\n'

    size_t size() const { return m_pairs.size(); }
    const std::map<std::string, std::string> &pairs() const { return m_pairs; }
    bool operator==(const CAttributes &other) const = default;

    static std::string NumberedKey(const std::string &key, int i);

private:
    std::map<std::string, std::string> m_pairs;
};

// Percent escaping: ASCII letters, digits and "$-_.!*'()" kept, space as '+',
// every other byte as '%' and two lower-case hexadecimal digits.
std::string escape_string(const std::string &text);
std::string unescape_string(const std::string &text);
std::string unescape_multiple(const std::string &text);
int convert_hex_digit(int c);
// Removes spaces, tabs, CR and LF from both ends, in place.
void TrimSpaces(std::string &text);

// Reads one line: CR and NUL bytes skipped, LF or the end of the file ends
// it. False with no file, at the end of the file, after a read error
// (std::ferror tells it from the end), or for a line over 1,000,000 bytes
// (the reading of that file ends there).
bool read_line(FILE *f, std::string &line);
// The rest of an open file, byte for byte.
std::string read_text_file(FILE *f);

// Locale-independent number conversions shared by the settings readers:
// the C library's "%i" and "%lf" rules whatever the user's locale is.
bool parse_c_int(const std::string &text, int &out);
bool parse_c_double(const std::string &text, double &out);
