// The buffered streams and the sections of serialised files.
#include "core/Serializable.h"

#include "core/GraphicsColor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The most a stream buffers. A reader's buffer is no larger than its file;
// a writer's starts at kFirstWriteBuffer and grows while its file does: most
// files are a few kilobytes, and a megabyte made and cleared for each of
// them costs more than their reading or writing.
constexpr size_t kStreamBufferSize = 1 << 20;
constexpr size_t kFirstWriteBuffer = 64 << 10;
// Positions are 32-bit in the format: a file may not grow past 2 GiB.
constexpr int64_t kMaxFileSize = INT32_MAX;

// Reads n bytes at pos without moving the file offset, retrying interrupted calls and short reads.
// It returns false only on an error and stops early at the end of the file with got below n, so
// callers tell a cut-short file from a failed one by comparing got.
bool preadAll(int fd, void *data, size_t n, int64_t pos, size_t &got)
{
    got = 0;
    auto *p = static_cast<uint8_t *>(data);
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, off_t(pos + int64_t(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return true;
}

// Writes all n bytes at pos, retrying interruptions and partial writes; a write that makes no
// progress counts as failure, so the loop cannot spin.
bool pwriteAll(int fd, const void *data, size_t n, int64_t pos)
{
    const auto *p = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, p + done, n - done, off_t(pos + int64_t(done)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

} // namespace

CSerializable::IOStream::IOStream(bool reading) : m_reading(reading) {}

CSerializable::IOStream::~IOStream() { Close(); }

// Can be called twice: the descriptor is closed once and set to -1. The failure flags stay as they
// are until the next Open resets them.
void CSerializable::IOStream::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_open = false;
}

// The absolute offset of the next byte: the start of the buffered window plus the place within it.
// For a writer it counts the bytes still waiting in the buffer.
int64_t CSerializable::IOStream::position() const { return m_bufferStart + int64_t(m_bufferPos); }

bool CSerializable::IOStream::fill()
{
    // Reading only: the buffer starts again at the current position.
    if (m_memory || m_fd < 0)
        return false;
    // The window is moved to the current position, so bytes already consumed are dropped and the
    // new window begins exactly where reading stands.
    m_bufferStart = position();
    m_bufferPos = 0;
    m_bufferLength = 0;
    // At or past the end of the file there is nothing to read. This is not a failure; the caller
    // decides whether running out matters.
    if (m_bufferStart >= m_size)
        return false;
    size_t got;
    if (!preadAll(m_fd, m_buffer.data(), m_buffer.size(), m_bufferStart, got)) {
        fail();
        return false;
    }
    m_bufferLength = got;
    return got > 0;
}

// Copies out of the window first, then either reads a large request directly or refills the window
// and loops. Running out of bytes marks the stream cut short; only an I/O error fails it.
bool CSerializable::IOStream::read(void *data, size_t n)
{
    if (!m_reading || !m_open || m_failed)
        return false;
    auto *out = static_cast<uint8_t *>(data);
    while (n > 0) {
        if (m_bufferPos < m_bufferLength) {
            const size_t k = std::min(n, m_bufferLength - m_bufferPos);
            std::memcpy(out, m_data + m_bufferPos, k);
            m_bufferPos += k;
            out += k;
            n -= k;
            continue;
        }
        // Example: with a 1 MiB buffer, a 3 MiB block bypasses the buffer and preadAll fills it;
        // the window is then emptied at the new position, so the next read refills from there. A
        // file under 1 MiB has a buffer of its own size, so any read that large goes direct.
        if (!m_memory && n >= m_buffer.size()) {
            // A large block goes straight into the caller's memory.
            const int64_t pos = position();
            size_t got;
            if (!preadAll(m_fd, out, n, pos, got)) {
                fail();
                return false;
            }
            m_bufferStart = pos + int64_t(got);
            m_bufferPos = m_bufferLength = 0;
            if (got != n)
                markCutShort();
            return got == n;
        }
        // fill returns false either on an error, already recorded by fail(), or at the end of the
        // data, which is recorded here as a cut-short file.
        if (!fill()) {
            if (!m_failed)
                markCutShort();
            return false;
        }
    }
    return true;
}

// Only the reading position moves. A file reader keeps its window when pos lies within it or at
// its end, and otherwise empties it so the next read refills at pos. Nothing checks pos against
// the file size, so a seek past the end shows up as a failed later read.
bool CSerializable::IOStream::seek(int64_t pos)
{
    if (pos < 0 || !m_open)
        return false;
    if (m_reading) {
        if (m_memory) {
            // Past the end of the bytes, later reads fail.
            const bool inside = pos <= m_size;
            // Inside, the window is all of the bytes and only the place moves; pos equal to the
            // size counts as inside, and the next read then runs out at once.
            m_bufferStart = inside ? 0 : pos;
            m_bufferLength = inside ? size_t(m_size) : 0;
            m_bufferPos = inside ? size_t(pos) : 0;
        } else if (pos >= m_bufferStart && pos <= m_bufferStart + int64_t(m_bufferLength)) {
            m_bufferPos = size_t(pos - m_bufferStart);
        } else {
            m_bufferStart = pos;
            m_bufferPos = m_bufferLength = 0;
        }
        return true;
    }
    return false; // writers only append and patch
}

// Writes the buffered bytes at m_bufferStart and moves the window past them. After a failure the
// bytes are dropped but the window still advances, so position() keeps counting everything the
// caller wrote.
bool CSerializable::IOStream::flush()
{
    if (m_reading || m_memory || m_bufferPos == 0)
        return !m_failed;
    if (!m_failed && !pwriteAll(m_fd, m_buffer.data(), m_bufferPos, m_bufferStart))
        fail();
    m_bufferStart += int64_t(m_bufferPos);
    m_bufferPos = 0;
    return !m_failed;
}

bool CSerializable::IOStream::write(const void *data, size_t n)
{
    if (m_reading || !m_open || m_failed)
        return false;
    // Any write that would carry the stream past kMaxFileSize fails the stream, so later writes
    // are refused too.
    if (position() + int64_t(n) > kMaxFileSize) {
        fail();
        return false;
    }
    if (m_memory) {
        // The buffer holds exactly what was written: it grows without
        // clearing room first, into the room of a buffer used before.
        const auto *p = static_cast<const uint8_t *>(data);
        // m_bufferPos grows with the vector and so equals its size, while m_bufferStart stays 0
        // for in-memory writers.
        m_buffer.insert(m_buffer.end(), p, p + n);
        m_bufferPos += n;
        return true;
    }
    // A file writer's buffer doubles, up to kStreamBufferSize, before anything is flushed.
    // Example: a 64 KiB buffer holding 60 KiB that takes 10 KiB grows to max(128, 70) = 128 KiB
    // and the bytes are copied in; only at 1 MiB does a write that does not fit flush first.
    if (m_bufferPos + n > m_buffer.size()) {
        if (m_buffer.size() < kStreamBufferSize)
            m_buffer.resize(std::min(kStreamBufferSize, std::max(m_buffer.size() * 2, m_bufferPos + n)));
        if (m_bufferPos + n > m_buffer.size()) {
            if (!flush())
                return false;
            // After flush m_bufferPos is 0. A block at least as large as the whole buffer goes
            // straight to the file at the current position, and a smaller one is copied into the
            // emptied buffer below.
            if (n >= m_buffer.size()) {
                if (!pwriteAll(m_fd, data, n, m_bufferStart)) {
                    fail();
                    return false;
                }
                m_bufferStart += int64_t(n);
                return true;
            }
        }
    }
    std::memcpy(m_buffer.data() + m_bufferPos, data, n);
    m_bufferPos += n;
    return true;
}

// Rewrites n bytes at an earlier pos, and pos + n must not exceed position(). Sections use it to
// fill in their headers once their length is known.
void CSerializable::IOStream::patch(int64_t pos, const void *data, size_t n)
{
    if (m_reading || !m_open || m_failed)
        return;
    const auto *p = static_cast<const uint8_t *>(data);
    // The part that already went to the file is rewritten there; the rest
    // still lies in the buffer.
    if (pos < m_bufferStart) {
        // Example: a 5-byte header at 1048574, with the window starting at 1048576, puts 2 bytes
        // into the file and the other 3 at the start of the buffer. In memory m_bufferStart is 0,
        // so all of it goes to the buffer.
        const size_t onDisk = size_t(std::min<int64_t>(int64_t(n), m_bufferStart - pos));
        if (!pwriteAll(m_fd, p, onDisk, pos)) {
            fail();
            return;
        }
        p += onDisk;
        pos += int64_t(onDisk);
        n -= onDisk;
    }
    if (n > 0)
        std::memcpy(m_buffer.data() + (pos - m_bufferStart), p, n);
}

bool CSerializable::InStream::Open(const std::string &path)
{
    Close();
    m_failed = false;
    m_cutShort = false;
    m_memory = false;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st;
    // Only a regular file is accepted, so a folder or device is refused before any read. The size
    // is taken once here, and fill and the sections compare against it.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_size = st.st_size;
    // The buffer is no larger than the file and at least 1 byte, so data() points at real storage
    // even for an empty file, which then fails on its signature.
    m_buffer.resize(size_t(std::clamp<int64_t>(m_size, 1, int64_t(kStreamBufferSize))));
    m_data = m_buffer.data();
    m_bufferStart = 0;
    m_bufferPos = m_bufferLength = 0;
    return checkSignature();
}

bool CSerializable::InStream::checkSignature()
{
    // m_open is set before the read because read refuses a stream that is not open. A short or
    // mismatched signature closes the stream again; for an in-memory reader that only clears
    // m_open.
    m_open = true;
    uint32_t signature = 0;
    if (!read(&signature, 4) || signature != kSignature) {
        Close();
        return false;
    }
    return true;
}

// The caller's bytes are read in place through m_data, so they must stay alive and unchanged while
// the stream is open. The window covers all of them from the start and is never refilled.
bool CSerializable::InStream::Open(const uint8_t *data, size_t size)
{
    Close();
    m_failed = false;
    m_cutShort = false;
    m_memory = true;
    m_data = data;
    m_size = int64_t(size);
    m_bufferStart = 0;
    m_bufferPos = 0;
    m_bufferLength = size;
    return checkSignature();
}

bool CSerializable::OutStream::Open(const std::string &path)
{
    Close();
    m_failed = false;
    m_memory = false;
    // Any existing file is truncated, and the stream is usable only if the signature write below
    // succeeds.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return false;
    m_buffer.resize(kFirstWriteBuffer);
    m_bufferStart = 0;
    m_bufferPos = 0;
    m_open = true;
    const uint32_t signature = kSignature;
    return write(&signature, 4);
}

// The given vector's storage is reused: clear keeps its capacity, and the reserve makes sure of at
// least 4096 bytes before the signature goes in.
bool CSerializable::OutStream::OpenMemory(std::vector<uint8_t> room)
{
    Close();
    m_failed = false;
    m_memory = true;
    m_buffer = std::move(room);
    m_buffer.clear();
    m_buffer.reserve(4096);
    m_bufferStart = 0;
    m_bufferPos = 0;
    m_open = true;
    const uint32_t signature = kSignature;
    return write(&signature, 4);
}

// Writes out what is buffered and, on request, syncs the file before closing it; the descriptor is
// closed even after a failure. Memory output stays in m_buffer, trimmed to the count written. The
// result is false if any step or any earlier write failed.
bool CSerializable::OutStream::Finish(bool sync)
{
    if (!m_open)
        return false;
    bool ok = flush();
    if (m_memory) {
        m_buffer.resize(m_bufferPos);
    } else {
        if (ok && sync && ::fsync(m_fd) != 0)
            ok = false;
        if (::close(m_fd) != 0)
            ok = false;
        m_fd = -1;
    }
    m_open = false;
    return ok && !m_failed;
}

// Nested sections share m_bounds, a stack of the end offsets of the sections around the current
// one. Each constructor pushes one entry and each destructor pops one, so sections must end in
// reverse order of their start.
CSerializable::Section::Section(IOStream &stream) : m_stream(stream)
{
    m_start = m_end = stream.position();
    // A writer reserves 5 bytes, a marker and a 32-bit length, which the destructor fills in. It
    // pushes an unlimited bound, so written sections are never clipped.
    if (stream.isWriting()) {
        const uint8_t header[5] = {0, 0, 0, 0, 0};
        stream.write(header, 5);
        stream.m_bounds.push_back(INT64_MAX);
        return;
    }
    // A section that would begin at or past the end of the one around it
    // (or of the record around it) is absent: an older writer had fewer.
    const bool inside = stream.m_bounds.empty() || m_start < stream.m_bounds.back();
    // An absent section keeps m_end equal to m_start, so pastEnd holds at once and every declare
    // leaves the caller's values as they were.
    uint8_t marker = 0;
    if (inside && stream.read(&marker, 1)) {
        if (marker == kSectionMarker) {
            uint32_t length = 0;
            // The stored length counts the 5 header bytes, so anything under 5 cannot be a
            // section.
            if (!stream.read(&length, 4) || length < 5 || length > uint32_t(INT32_MAX)) {
                // A damaged length: nothing after it can be trusted.
                stream.fail();
            } else {
                // Example: a section at 100 with length 17 ends at 117. An end past the file marks
                // it cut short, and an end past the enclosing section is clipped to that section's
                // end.
                m_end = m_start + int64_t(length);
                if (m_end > stream.size())
                    stream.markCutShort();
                if (!stream.m_bounds.empty())
                    m_end = std::min(m_end, stream.m_bounds.back());
            }
        } else {
            stream.seek(m_start); // no section here: the byte belongs to what follows
        }
    } else if (inside && stream.good() && m_start >= stream.size()) {
        stream.markCutShort();
        stream.seek(m_start);
        // Inside a section that claims more bytes than the file has, the
        // file was cut short here: what follows must not read as empty
        // records with default values.
        if (!stream.m_bounds.empty())
            stream.fail();
    }
    stream.m_bounds.push_back(m_end);
}

// When writing, the length covers the header and everything written inside, so a section holding
// 12 bytes of fields stores 17. When reading, fields left unread, such as those of a newer writer,
// are passed over by seeking to the end, and dataSkipped records it.
CSerializable::Section::~Section()
{
    m_stream.m_bounds.pop_back();
    if (m_stream.isWriting()) {
        m_end = m_stream.position();
        uint8_t header[5];
        header[0] = kSectionMarker;
        const uint32_t length = uint32_t(m_end - m_start);
        std::memcpy(header + 1, &length, 4);
        m_stream.patch(m_start, header, 5);
        return;
    }
    if (m_stream.position() < m_end)
        m_stream.dataSkipped = true;
    // An absent section leaves the stream where it is, since nothing was read for it.
    if (m_end > m_start)
        m_stream.seek(m_end);
}

// Writers are never past the end. Readers are once the position reaches the section end, which
// happens at once for an absent section.
bool CSerializable::Section::pastEnd() const { return m_stream.isReading() && m_stream.position() >= m_end; }

// Moves forward n bytes without reading them, and zero or negative n does nothing. dataSkipped
// tells the caller the file held more than was understood.
bool CSerializable::Section::skip(int64_t n)
{
    if (n <= 0)
        return true;
    m_stream.dataSkipped = true;
    return m_stream.seek(m_stream.position() + n);
}

// A fixed block stores no size, so reader and writer must agree on n. Past the section end the
// caller's bytes stay untouched and true is returned.
bool CSerializable::Section::declare_fblock(void *data, int n)
{
    if (n < 0)
        return false;
    if (m_stream.isWriting())
        return m_stream.write(data, size_t(n));
    if (pastEnd())
        return true;
    return m_stream.read(data, size_t(n));
}

// Stores a 32-bit size before the bytes. Reading takes at most room bytes and skips the rest:
// stored 20 with room 16 reads 16 and skips 4, while stored 12 fills only the first 12. A stored
// size of zero or less reads nothing.
bool CSerializable::Section::declare_vblock(void *data, int room)
{
    if (room < 0)
        return false;
    if (m_stream.isWriting()) {
        const int32_t size = room;
        return m_stream.write(&size, 4) && m_stream.write(data, size_t(room));
    }
    if (pastEnd())
        return true;
    int32_t stored;
    if (!m_stream.read(&stored, 4))
        return false;
    if (stored <= 0)
        return true;
    // The size is checked against the bytes left in the file before reading, so a damaged size is
    // reported as a cut-short file.
    if (int64_t(stored) > m_stream.size() - m_stream.position()) {
        m_stream.markCutShort();
        return false;
    }
    const int take = std::min(room, int(stored));
    return m_stream.read(data, size_t(take)) && skip(int64_t(stored) - take);
}

// Stores the element size but not the count, which the caller supplies on both sides. With a
// different stored size each element is read on its own: stored 8 with elementSize 12 fills the
// first 8 bytes of each element and leaves the other 4 as they were.
bool CSerializable::Section::declare_array(void *data, int elementSize, int count)
{
    if (elementSize < 0 || count < 0)
        return false;
    if (m_stream.isWriting()) {
        const int32_t size = elementSize;
        return m_stream.write(&size, 4) && m_stream.write(data, size_t(elementSize) * size_t(count));
    }
    if (pastEnd())
        return true;
    int32_t stored;
    if (!m_stream.read(&stored, 4) || stored < 0)
        return false;
    // The product is formed in 64 bits, so a large stored size times count cannot wrap.
    if (int64_t(stored) * count > m_stream.size() - m_stream.position()) {
        m_stream.markCutShort();
        return false;
    }
    if (stored == elementSize)
        return m_stream.read(data, size_t(elementSize) * size_t(count));
    auto *p = static_cast<uint8_t *>(data);
    const int take = std::min(elementSize, int(stored));
    for (int i = 0; i < count; ++i, p += elementSize)
        if (!m_stream.read(p, size_t(take)) || !skip(int64_t(stored) - take))
            return false;
    return true;
}

// Stores a 32-bit length and the bytes, with no terminator. The text is read into a temporary and
// swapped in, so a failed read leaves the caller's string unchanged.
bool CSerializable::Section::declare(std::string &text)
{
    if (m_stream.isWriting()) {
        if (text.size() > size_t(kMaxStringLength))
            return false; // a reader would refuse it
        const int32_t length = int32_t(text.size());
        return m_stream.write(&length, 4) && m_stream.write(text.data(), text.size());
    }
    if (pastEnd())
        return true;
    int32_t length;
    if (!m_stream.read(&length, 4) || length < 0 || length > kMaxStringLength)
        return false;
    if (int64_t(length) > m_stream.size() - m_stream.position()) {
        m_stream.markCutShort();
        return false;
    }
    std::string value(size_t(length), '\0');
    if (!m_stream.read(value.data(), value.size()))
        return false;
    text.swap(value);
    return true;
}

// Paths under folder are stored relative to it and made absolute again on reading. Example: with
// folder "/data/", "/data/maps/a" is stored as "maps/a" and read back as "/data/maps/a".
bool CSerializable::Section::declarefilename(std::string &path)
{
    const std::string &folder = m_stream.folder;
    if (m_stream.isWriting()) {
        std::string stored = path;
        if (!folder.empty() && stored.compare(0, folder.size(), folder) == 0)
            stored.erase(0, folder.size());
        return declare(stored);
    }
    if (pastEnd())
        return true;
    std::string stored;
    if (!declare(stored))
        return false;
    // A stored path counts as absolute when it starts with '/' or has ':' as its second character.
    // Any other path, including a single character, gets folder in front.
    if (!stored.empty() && (stored.size() == 1 || (stored[0] != '/' && stored[1] != ':')))
        stored.insert(0, folder);
    path.swap(stored);
    return true;
}

bool CSerializable::Section::declarecolor(GraphicsColor &color)
{
    static_assert(sizeof(float) == 4);
    // Four 32-bit floats in red, green, blue, alpha order. On reading, the colour changes only
    // when all 16 bytes were read.
    float rgba[4] = {color.red(), color.green(), color.blue(), color.alpha()};
    if (m_stream.isWriting())
        return m_stream.write(rgba, sizeof rgba);
    if (pastEnd())
        return true;
    if (!m_stream.read(rgba, sizeof rgba))
        return false;
    color.set(rgba[0], rgba[1], rgba[2], rgba[3]);
    return true;
}

bool CSerializable::Section::declaremagic(int magic)
{
    int32_t value = magic;
    if (m_stream.isWriting())
        return m_stream.write(&value, 4);
    if (pastEnd())
        return true;
    // Reading succeeds only when the stored value equals magic, so a mismatch shows the data is
    // not what the caller expects. Past the section end it passes.
    return m_stream.read(&value, 4) && value == magic;
}
