/*
 * Maps a place-name file read-only and walks its records where they lie in the mapping. Open
 * checks the size, magic and version, then steps once through the category table to find where the
 * name records begin (m_names), which fixes the limits the walks use: m_names for categories,
 * m_end for names. Each walk step re-checks the record at the cursor with recordSize, so a cursor
 * is only ever handed out for a record that stands. Close unmaps, closes and resets every pointer,
 * and fail runs it, so a refused file leaves isOpen false.
 */
#include "core/GeoNameDatabase.h"

#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

Q_LOGGING_CATEGORY(lcPlaceNames, "orvanta.placenames", QtWarningMsg)

namespace {

// A name byte against a text byte: equal, or a byte of 0x61..0x7F that is
// the text byte less 0x20 (lower-case ASCII letters match upper-case ones).
struct Matcher
{
    // Bytes that may start a match: text[0] and, for 0x41..0x5F, the byte 0x20 above it, so
    // foundIn rejects most start positions with one table lookup.
    bool first[256];
    const unsigned char *text;
    size_t length;

    explicit Matcher(const char *t) : text(reinterpret_cast<const unsigned char *>(t)), length(std::strlen(t))
    {
        std::memset(first, 0, sizeof first);
        if (length) {
            first[text[0]] = true;
            // Example: for text "OS", first['O'] and first['o'] are set, and same('o', 'O') holds
            // because 0x6F - 0x20 is 0x4F.
            if (text[0] >= 0x41 && text[0] <= 0x5F)
                first[text[0] + 0x20] = true;
        }
    }
    static bool same(unsigned char name, unsigned char t)
    {
        return name == t || (name >= 0x61 && name <= 0x7F && name - 0x20 == t);
    }
    // `name` holds `n` bytes before its NUL.
    bool foundIn(const unsigned char *name, size_t n) const
    {
        if (length == 0)
            return true;
        if (n < length)
            return false;
        // The last start at which `length` bytes still fit before the NUL; with n 5 and length 2
        // the starts are 0..3.
        const size_t last = n - length;
        for (size_t i = 0; i <= last; ++i) {
            if (!first[name[i]])
                continue;
            // Byte 0 was already accepted through first[], under the same rule as same(), so the
            // comparison resumes at byte 1.
            size_t j = 1;
            while (j < length && same(name[i + j], text[j]))
                ++j;
            if (j == length)
                return true;
        }
        return false;
    }
};

} // namespace

CGeoNameDatabase::~CGeoNameDatabase() { Close(); }

void CGeoNameDatabase::Close()
{
    if (m_base)
        ::munmap(const_cast<unsigned char *>(m_base), size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
    // m_mapping holds the same descriptor as m_fd, so only m_fd is closed; both are reset.
    m_fd = m_mapping = -1;
    m_base = m_names = m_end = nullptr;
    m_size = 0;
    m_categories = 0;
}

// Returns false so Open can end with `return fail(...)`; the error is set after Close, which
// leaves m_error as it is.
bool CGeoNameDatabase::fail(OpenError error)
{
    Close();
    m_error = error;
    return false;
}

int64_t CGeoNameDatabase::recordSize(const unsigned char *at, const unsigned char *limit, int64_t fixed)
{
    // fixed + 1 leaves room for at least the NUL of an empty name; with a fixed part of 24, fewer
    // than 25 bytes left means no record.
    if (at >= limit || limit - at < fixed + 1)
        return 0;
    const int64_t size = read32(at);
    // A negative stored size, read as signed, fails the lower bound.
    if (size < fixed + 1 || size > limit - at)
        return 0;
    // The name ends inside its record.
    if (!std::memchr(at + fixed, 0, size_t(size - fixed)))
        return 0;
    return size;
}

bool CGeoNameDatabase::Open(const char *path)
{
    Close();
    m_error = OpenError::None;
    if (!path || !*path)
        return fail(OpenError::Unreadable);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(OpenError::Unreadable);
    m_fd = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(OpenError::Unreadable);
    // The length comes from seeking to the end, then the offset is put back at 0.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return fail(OpenError::Unreadable);
    const int64_t size = int64_t(end);
    // The upper bound keeps the conversion to size_t for mmap exact.
    if (size < kMinimumSize || uint64_t(size) > uint64_t(SIZE_MAX)) {
        qCDebug(lcPlaceNames) << "place file too short:" << path << size;
        return fail(OpenError::Damaged);
    }
    void *map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return fail(OpenError::Damaged);
    m_base = static_cast<const unsigned char *>(map);
    m_size = size;
    m_mapping = fd;
    m_end = m_base + size;
    uint32_t magic;
    std::memcpy(&magic, m_base, 4);
    if (magic != kMagic) {
        qCDebug(lcPlaceNames) << "not a place file:" << path;
        return fail(OpenError::Damaged);
    }
    if (read32(m_base + 4) > 1) {
        qCDebug(lcPlaceNames) << "place file of a newer format:" << path << read32(m_base + 4);
        return fail(OpenError::Newer);
    }
    // The name records follow the category records that the header counts;
    // a table that does not hold them all is damaged. Each step passes at
    // least one whole record, so a huge count ends at the file's end.
    const int32_t count = read32(m_base + 8);
    // Category records start right after the 16-byte header.
    const unsigned char *at = m_base + 16;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t step = recordSize(at, m_end, kCategoryFixed);
        if (!step) {
            qCDebug(lcPlaceNames) << "place file's categories do not fit:" << path << count;
            return fail(OpenError::Damaged);
        }
        at += step;
    }
    m_names = at;
    // With a negative count the loop does not run, so the name records begin at offset 16 and the
    // count is stored as 0.
    m_categories = count > 0 ? count : 0;
    return true;
}

void CGeoNameDatabase::GetNextCategory(const geo_cat_entry *&cursor) const
{
    if (!m_base)
        return;
    const unsigned char *at = m_base + 16;
    if (cursor) {
        const auto *here = reinterpret_cast<const unsigned char *>(cursor);
        const int64_t size = recordSize(here, m_names, kCategoryFixed);
        // A cursor that no longer stands jumps to the limit, so the check below yields null and
        // the walk ends.
        at = size ? here + size : m_names;
    }
    // The limit m_names keeps the category walk from running into the name records.
    cursor = recordSize(at, m_names, kCategoryFixed) ? reinterpret_cast<const geo_cat_entry *>(at) : nullptr;
}

void CGeoNameDatabase::GetNextEntry(const geo_name_entry *&cursor) const
{
    if (!m_base)
        return;
    const unsigned char *at = m_names;
    if (cursor) {
        const auto *here = reinterpret_cast<const unsigned char *>(cursor);
        const int64_t size = recordSize(here, m_end, kNameFixed);
        at = size ? here + size : m_end;
    }
    cursor = recordSize(at, m_end, kNameFixed) ? reinterpret_cast<const geo_name_entry *>(at) : nullptr;
}

void CGeoNameDatabase::GetNextMatchingEntry(const geo_name_entry *&cursor, int category, const char *text) const
{
    if (!m_base)
        return;
    // A null text is taken as the empty text.
    const Matcher matcher(text ? text : "");
    const unsigned char *at = m_names;
    if (cursor) {
        const auto *here = reinterpret_cast<const unsigned char *>(cursor);
        const int64_t size = recordSize(here, m_end, kNameFixed);
        at = size ? here + size : m_end;
    }
    // One pass over the mapped records: the size check finds each name's
    // end, so the match never looks past it.
    while (at < m_end) {
        if (m_end - at < kNameFixed + 1)
            break;
        const int64_t size = read32(at);
        if (size < kNameFixed + 1 || size > m_end - at)
            break;
        const unsigned char *name = at + kNameFixed;
        const auto *nul = static_cast<const unsigned char *>(std::memchr(name, 0, size_t(size - kNameFixed)));
        // Each check here is the same as recordSize's; doing them inline keeps the NUL pointer,
        // which gives the name's length for foundIn.
        if (!nul)
            break;
        // The record's category sits at offset 4, read as a signed 32-bit value.
        if ((category < 0 || read32(at + 4) == category) && matcher.foundIn(name, size_t(nul - name))) {
            cursor = reinterpret_cast<const geo_name_entry *>(at);
            return;
        }
        at += size;
    }
    // Reached at the end of the records or at the first one that does not stand: the walk ends.
    cursor = nullptr;
}
