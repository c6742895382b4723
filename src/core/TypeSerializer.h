#pragma once
// CTypeSerializer: a flat typed stream, written and read by the same
// declare-style code (map package index files and every web service body).
// No signature, no sections, no version tolerance: reader and writer agree
// field by field. Little-endian int32s; strings as an int32 byte count and,
// with wide strings, one sign-extended 16-bit unit per byte (ASCII text is
// UTF-16LE on the wire).
//
// The good flag is sticky: after the first failure every later transfer does
// nothing, so a caller declares all its fields and checks good() once. A
// writer refuses a string or block that a reader would refuse (over 100,000
// string bytes, over 1,000,000 block bytes) by clearing good, so a body with
// a missing field is never sent.
// A stream belongs to one thread at a time.
#include <cstdint>
#include <string>

class CTypeSerializer
{
public:
    enum Mode { None = 0, Writing = 1, Reading = 2 };
    static constexpr int32_t kMaxString = 100000;
    static constexpr int32_t kMaxBlock = 1000000;

    CTypeSerializer() = default;
    CTypeSerializer(const CTypeSerializer &) = delete;
    CTypeSerializer &operator=(const CTypeSerializer &) = delete;

    virtual void put_data(const void *bytes, int length) = 0;
    virtual bool get_data(void *bytes, int length) = 0;
    virtual ~CTypeSerializer() = default;

    bool declare(void *bytes, int n);
    bool declare(std::string &text);
    bool declaremagic(int32_t magic);
    // Reading: `size` holds the room on entry and the bytes stored on return.
    bool declaresize(void *bytes, int &size);

    void put(const std::string &text);
    void putsize(const void *bytes, int size);
    bool get(std::string &text);
    bool getsize(void *bytes, int &size);
    // Reads a string into a buffer of `length` bytes, cut to length − 1 and terminated.
    bool getstr(char *buffer, int length);

    bool good() const { return m_good; }

    int mode = None;
    bool wide_strings = true;
    int count = 0; // bytes declared so far

protected:
    bool m_good = true;
};
