#pragma once
// CGeoNameDatabase: the reader of a chart's place-name file (".ovi"). It maps
// the whole file read-only and hands out pointers to the records inside the
// mapping; it never copies, writes, moves or deletes the file.
//
// File (little-endian; records sit unaligned, so every field is read with
// memcpy):
//   0  uint32 magic 0x6187FEB2
//   4  int32  format version (above 1: not ours to read)
//   8  int32  number of category records (negative: none)
//   12 4 bytes unused
//   16 category records: int32 size, 20 unused bytes, Latin-1 name + NUL
//   then name records to the end of the file: int32 size, int32 category
//      index (negative: none), double latitude, double longitude,
//      Latin-1 name + NUL
// A record's size is the distance to the next record. The file is at least
// 44 bytes long.
//
// Every step is bounded by the mapping: a record stands only when its fixed
// part and its whole size lie inside its region (the category table or the
// name records) and its name ends with a NUL inside the record. The first
// record that does not stand ends the walk. Open refuses a file whose
// category table does not hold the records its count names. Sizes and
// offsets are 64-bit, so files past 4 GiB walk like any other.
// GUI thread only (one reader per dialog).
#include <cstddef>
#include <cstdint>
#include <cstring>

class CGeoNameDatabase
{
public:
    static constexpr uint32_t kMagic = 0x6187FEB2;
    static constexpr int64_t kMinimumSize = 44;
    static constexpr int64_t kCategoryFixed = 24; // bytes before the name
    static constexpr int64_t kNameFixed = 24;

    // A category record as it lies in the file: its fixed part, read through
    // the accessors, then the name.
    struct geo_cat_entry
    {
        unsigned char raw[kCategoryFixed];
        int32_t size() const { return read32(raw); }
        const char *name() const { return reinterpret_cast<const char *>(raw + kCategoryFixed); }
    };
    // A name record as it lies in the file.
    struct geo_name_entry
    {
        unsigned char raw[kNameFixed];
        const char *name() const { return reinterpret_cast<const char *>(raw + kNameFixed); }
        int32_t size() const { return read32(raw); }
        int32_t category() const { return read32(raw + 4); }
        double latitude() const { return readDouble(raw + 8); }
        double longitude() const { return readDouble(raw + 16); }
    };

    // Why the last Open failed.
    enum class OpenError {
        None,
        Unreadable, // missing, empty path, not a regular file, no access
        Damaged,    // too short, unmappable, foreign magic, category table that does not fit
        Newer,      // a format version above the one this reader knows
    };

    CGeoNameDatabase() = default;
    ~CGeoNameDatabase();
    CGeoNameDatabase(const CGeoNameDatabase &) = delete;
    CGeoNameDatabase &operator=(const CGeoNameDatabase &) = delete;

    // Closes whatever is open, then opens and maps `path`; true when the
    // file is usable. The file is never touched: what to do with a file that
    // was refused is the caller's choice (see lastError).
    bool Open(const char *path);
    void Close();
    bool isOpen() const { return m_base != nullptr; }
    OpenError lastError() const { return m_error; }

    // Walks: start with a null cursor, call until it comes back null. On a
    // closed reader the cursor stays as it is.
    void GetNextCategory(const geo_cat_entry *&cursor) const;
    void GetNextEntry(const geo_name_entry *&cursor) const;
    // The next name record of `category` (any category when negative) whose
    // name contains `text`: `text` is expected in upper case; lower-case
    // ASCII letters of a name match the upper-case letters of the text,
    // bytes from 0x80 only themselves. An empty text passes every record.
    void GetNextMatchingEntry(const geo_name_entry *&cursor, int category, const char *text) const;

    // The category count the header claims (it may be negative or larger
    // than the table; size nothing from it), and the number of category
    // records that Open found in the table (0 when the count is negative).
    int32_t headerCategoryCount() const { return m_base ? read32(m_base + 8) : 0; }
    int32_t categoryCount() const { return m_categories; }
    int64_t fileSize() const { return m_size; }

    static int32_t read32(const unsigned char *p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return int32_t(v);
    }
    static double readDouble(const unsigned char *p)
    {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }

private:
    // The record at `at` when it stands inside [at, limit): its size, else 0.
    static int64_t recordSize(const unsigned char *at, const unsigned char *limit, int64_t fixed);
    bool fail(OpenError error);

    int m_fd = -1;
    int m_mapping = -1; // the same descriptor as m_fd while mapped
    const unsigned char *m_base = nullptr;
    const unsigned char *m_names = nullptr; // first name record
    const unsigned char *m_end = nullptr;
    int64_t m_size = 0;
    int32_t m_categories = 0;
    OpenError m_error = OpenError::None;
};
