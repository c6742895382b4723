#pragma once
// CSerializable: the binary container in which the program saves its own
// objects. A saved object writes one function, Serialize(IOStream&), that
// both reads and writes: it opens Sections and declares its fields in order,
// and the stream fills them from the file or writes them to it.
//
//     bool Serialize(CSerializable::IOStream &s) override {
//         CSerializable::Section sec(s);
//         return sec.declare_fblock(&count, 4) && sec.declare(name);
//     }
//
// File: uint32 signature 0x73ACF249; with a file magic, a section holding
// it; then the object's fields. Section: byte 0xBE, uint32 length counted
// from the marker (5 for an empty section), then its fields. All integers
// little-endian. A reader stops at its section's end (newer fields are
// skipped) and keeps defaults for fields an older file lacks, so older and
// newer versions read each other's files. Polymorphic records carry a type
// id and a payload length and are created through the Type registry.
//
// Saving writes path + ".tmp", flushes it to disk and renames it over the
// file, so a crash leaves the old file or the new one; a failed save removes
// its ".tmp". A file reads only when it is complete: one cut short fails
// like a damaged one. A file that exists but does not read is never
// replaced by WriteFile in the same run.
// A save in the background (WriteFileInBackground) serialises the object
// into memory on its owner's thread and leaves the disk work to the
// program's one file-writer thread; saves of one file never overlap.
// Threads: a stream belongs to one thread; the type registry is filled
// before main() and only read afterwards.
#include "core/OV_HWND.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GraphicsColor;

class CSerializable
{
public:
    static constexpr uint32_t kSignature = 0x73ACF249;
    static constexpr uint8_t kSectionMarker = 0xBE;
    static constexpr int32_t kMaxStringLength = 1000000;

    class IOStream;
    class InStream;
    class OutStream;
    class Section;
    class Type;

    virtual ~CSerializable() = default;
    virtual bool Serialize(IOStream &stream) = 0;
    virtual int GetTypeId() const { return -1; }
    bool IsType(int id) const { return GetTypeId() == id; }

    bool ReadFile(const std::string &path, OV_HWND anchor = OV_HWND(), int magic = 0);
    bool ReadFile(const char *path, OV_HWND anchor = OV_HWND(), int magic = 0);
    // A background save of the same file that has not started yet is
    // dropped (this save holds more), and one being written is waited for.
    bool WriteFile(const std::string &path, OV_HWND anchor = OV_HWND(), int magic = 0);
    bool WriteFile(const char *path, OV_HWND anchor = OV_HWND(), int magic = 0);

    // Saves without waiting for the disk: the object is serialised into
    // memory now, on the calling thread (its owner's), and the file-writer
    // thread writes the bytes to `path` as WriteFile does (".tmp", flushed
    // to disk, renamed over the file). Saves of one file are written one at
    // a time in the order handed over; a save still waiting is replaced by a
    // newer one of the same file. `done` then runs on the main thread with
    // the result, unless the save was replaced or the program ended first.
    // False when nothing was handed over: the object did not serialise, or
    // the file exists but did not read in this run.
    bool WriteFileInBackground(const std::string &path, int magic = 0, std::function<void(bool)> done = {});
    // Waits until no background save of `path` waits or is being written;
    // false when the last one failed and no save has written the file since.
    static bool FinishBackgroundSaves(const std::string &path);
    // Waits until every background save is written.
    static void FinishBackgroundSaves();

    // Moves a damaged file out of the way, to path + "." + the local time as
    // yyyyMMdd-HHmmss + ".bad" (a number added when that exists), so that
    // the next save writes a fresh file and the old bytes stay for the user.
    // With `copy` the file stays and a copy is made under that name.
    // Returns the new name, or "" when nothing was moved.
    static std::string SetAside(const std::string &path, bool copy = false);

    // The file magic of a serialised file; 0 when there is none.
    static int readMagic(const std::string &path);

    // Cuts a text that a file cannot hold (more than kMaxStringLength bytes)
    // to that length, at the start of a UTF-8 character; true when it was
    // cut. Every text that comes from outside goes through this before it
    // reaches an object that is saved, so that no save fails for it.
    static bool CutToFit(std::string &text);

    bool WritePolymorphic(IOStream &stream);
    // A new object of the record's type, or null (unknown type, failed read).
    static CSerializable *ReadPolymorphic(IOStream &stream);
};

// Registry entry of a polymorphic class: one static instance per class.
class CSerializable::Type
{
public:
    explicit Type(unsigned id);
    virtual ~Type();
    virtual CSerializable *Create() = 0;

    static CSerializable *CreateId(int id);

    int id;
    Type *next = nullptr;
    static Type *head;
};

// One open file (or memory buffer) in one direction, buffered: fields are
// copied into a buffer and sections are back-patched there when they still
// lie in it.
class CSerializable::IOStream
{
public:
    IOStream(const IOStream &) = delete;
    IOStream &operator=(const IOStream &) = delete;
    virtual ~IOStream();

    bool isReading() const { return m_reading; }
    bool isWriting() const { return !m_reading; }
    bool isOpen() const { return m_open; }
    // False after an I/O error, a damaged section length or a write past 2 GiB.
    bool good() const { return !m_failed; }
    // While reading: the data ended before everything it declares was there.
    bool cutShort() const { return m_cutShort; }
    int64_t position() const;
    void Close();

    // Set while reading whenever bytes were passed over unread: the file
    // came from a newer version.
    bool dataSkipped = false;
    OV_HWND anchor;
    // The folder of the file, with a trailing '/': file-name fields are
    // stored relative to it.
    std::string folder;

    // Raw transfers, used by sections and polymorphic records.
    bool read(void *data, size_t n);
    bool write(const void *data, size_t n);
    bool seek(int64_t pos);
    void patch(int64_t pos, const void *data, size_t n);
    int64_t size() const { return m_size; }
    // While reading: where the innermost open section or record ends (the
    // file's end outside of both).
    int64_t limit() const { return m_bounds.empty() ? m_size : std::min(m_bounds.back(), m_size); }

protected:
    explicit IOStream(bool reading);
    bool fill();
    bool flush();
    void fail() { m_failed = true; }

    bool m_reading;
    bool m_open = false;
    bool m_failed = false;
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    const uint8_t *m_data = nullptr; // reading: the buffer, or the caller's memory
    int64_t m_bufferStart = 0;       // file position of m_data[0]
    size_t m_bufferLength = 0;
    size_t m_bufferPos = 0;
    int64_t m_size = 0;              // reading: the file size
    bool m_memory = false;

    friend class CSerializable;
    friend class Section;
    // Innermost bounds (section ends, record ends) that a section may not cross.
    std::vector<int64_t> m_bounds;
    // The file ended before what it declares: a read ran into its end, a
    // section or record claims bytes past it, or a section was looked for
    // at its end. Such a file was cut short (a full card, a broken copy).
    bool m_cutShort = false;
    void markCutShort() { m_cutShort = true; }
};

class CSerializable::InStream : public CSerializable::IOStream
{
public:
    InStream() : IOStream(true) {}
    // Opens the file and checks the signature.
    bool Open(const std::string &path);
    // Reads bytes held in memory (they must outlive the stream).
    bool Open(const uint8_t *data, size_t size);

private:
    bool checkSignature();
};

class CSerializable::OutStream : public CSerializable::IOStream
{
public:
    OutStream() : IOStream(false) {}
    // Creates or truncates the file and writes the signature.
    bool Open(const std::string &path);
    // Writes into memory; bytes() holds what was written. The memory of
    // `room` (a buffer used before) is written into as far as it goes.
    bool OpenMemory(std::vector<uint8_t> room = {});
    const std::vector<uint8_t> &bytes() const { return m_buffer; }
    // After Finish: the bytes, moved out of the stream.
    std::vector<uint8_t> takeBytes() { return std::move(m_buffer); }
    // Writes what is buffered, flushes the file to disk when `sync`, and
    // closes it; false when any write failed.
    bool Finish(bool sync);
};

// A scope inside Serialize: construction opens the section, destruction
// closes it. Sections close in reverse order of opening.
class CSerializable::Section
{
public:
    explicit Section(IOStream &stream);
    ~Section();
    Section(const Section &) = delete;
    Section &operator=(const Section &) = delete;

    // Every declare returns false on a read or write error. While reading,
    // a field at or past the section's end is not read: the variable keeps
    // its value and the field succeeds.
    bool declare_fblock(void *data, int n);
    bool declare_vblock(void *data, int room);
    bool declare_array(void *data, int elementSize, int count);
    bool declare(std::string &text);
    bool declarefilename(std::string &path);
    bool declarecolor(GraphicsColor &color);
    bool declaremagic(int magic);

    int64_t end() const { return m_end; }
    IOStream &stream() const { return m_stream; }

private:
    bool pastEnd() const;
    bool skip(int64_t n);

    IOStream &m_stream;
    int64_t m_start;
    int64_t m_end;
};
