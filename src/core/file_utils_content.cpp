// File kinds told from their content, and gzip unpacking.
#include "core/file_utils.h"

#include "core/Serializable.h"
#include "core/c_locale.h"
#include "core/utils.h"

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace {

struct ContentFileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};
using ContentFilePtr = std::unique_ptr<FILE, ContentFileCloser>;

constexpr uint32_t kSerialisedSignature = 0x73ACF249;
constexpr uint32_t kPageLayoutMagic = 0x47F8FB82;
constexpr uint32_t kExportedPageMagic = 0x71831AB9;

// Bytes {0x01, 0x02, 0x03, 0x04} give 0x04030201, so each switch constant below holds the file's
// first byte in its lowest byte.
uint32_t littleEndian32(const uint8_t *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Uses the three low bytes of the first four. The third must be '0' and the first two one of the
// listed pairs, so a file starting "RT0" matches and "RT1" does not.
bool isCsvStart(uint32_t n)
{
    const char first[3] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF)};
    if (first[2] != '0')
        return false;
    static const char *const kinds[] = {"IC", "RT", "TX", "TK", "WP"};
    for (const char *k : kinds)
        if (first[0] == k[0] && first[1] == k[1])
            return true;
    return false;
}

} // namespace

// Reads at most ten lines through read_line_noncomment and returns the first tag name, lower-cased
// and cut to nine characters: "<GPX version=..." gives "gpx". "<?xml ...>" yields no name, since
// '?' ends it at once, so the search moves on to the next line. The result is empty when the file
// can't be opened or no line has a name.
std::string getTopXMLtag(const std::string &path)
{
    ContentFilePtr f(std::fopen(path.c_str(), "r"));
    if (!f)
        return {};
    std::string line;
    for (int i = 0; i < 10 && read_line_noncomment(f.get(), line); ++i) {
        const std::string t = trimSpaces(line);
        if (t.size() < 2 || t[0] != '<')
            continue;
        std::string name;
        for (size_t k = 1; k < t.size() && k <= 9; ++k) {
            const char c = t[k];
            if (!ascii_isalnum(c))
                break;
            name.push_back(ascii_tolower(c));
        }
        if (!name.empty())
            return name;
    }
    return {};
}

std::string FileExtensionFromFileContent(const std::string &path)
{
    // Zeroed first, so a file shorter than four bytes is judged with its missing bytes as 0. An
    // empty file gives n = 0, which no test below accepts, so the result is empty.
    uint8_t b[4] = {0, 0, 0, 0};
    {
        ContentFilePtr f(std::fopen(path.c_str(), "rb"));
        if (!f)
            return {};
        (void)!std::fread(b, 1, 4, f.get());
    }
    const uint32_t n = littleEndian32(b);
    switch (n) {
    case 0x46445025: // "%PDF"
        return "pdf";
    case kSerialisedSignature:
        // This signature is shared. CSerializable::readMagic reads a further magic from the file,
        // and only the two below give an extension.
        switch (uint32_t(CSerializable::readMagic(path))) {
        case kPageLayoutMagic:
            return "pstf";
        case kExportedPageMagic:
            return "dvpage";
        default:
            return {};
        }
    case 0xDBFFD8FF:
    case 0xEEFFD8FF:
        return "jpg";
    case 0x1423D5FF: // chart magic (only this one)
        return "ztl";
    case 0x319E8613:
        return "ovpkg";
    case 0x04034B50: // PK 03 04
    case 0x002A4949: // TIFF, little-endian
    case 0x2A004D4D: // TIFF, big-endian
        return "zip";
    case 0x7870673C: // "<gpx"
        return "gpx";
    case 0x474E5089: // 89 "PNG"
        return "png";
    default:
        break;
    }
    if ((n & ~0x01000000u) == 0xE0FFD8FF) // JPEG with an E0 or E1 segment
        return "jpg";
    // Either of two fixed openings, or a first byte '<', counts as XML. The top tag then names the
    // kind ("gpx"), and "xml" is used when no tag name is found.
    if (n == 0x6D783F3C || n == 0x3CBFBBEF || b[0] == '<') {
        std::string tag = getTopXMLtag(path);
        return tag.empty() ? std::string("xml") : tag;
    }
    if (isCsvStart(n))
        return "csv";
    return {};
}

// Returns true only when every read, write, close and the final rename succeeded. On false, `to`
// is left as it was and the temporary file is removed.
bool GUnzipFile(const std::string &from, const std::string &to)
{
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in)
        return false;
    // Unpacked beside the target first: a damaged stream leaves the target as
    // it was instead of half-written.
    std::string temp;
    const int fd = createFileBeside(to, temp);
    ContentFilePtr out(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!out) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        gzclose(in);
        return false;
    }
    constexpr int kBlock = 10000;
    std::unique_ptr<char[]> buffer(new char[kBlock]);
    bool ok = true;
    for (;;) {
        // zlib's gzread also passes through input that is not gzip, so such a file is copied
        // unchanged.
        const int n = gzread(in, buffer.get(), kBlock);
        if (n < 0) {
            ok = false; // damaged or truncated stream
            break;
        }
        if (n == 0)
            break;
        if (std::fwrite(buffer.get(), 1, size_t(n), out.get()) != size_t(n)) {
            ok = false;
            break;
        }
    }
    int err = Z_OK;
    gzerror(in, &err);
    if (err != Z_OK && err != Z_STREAM_END)
        ok = false;
    if (gzclose(in) != Z_OK)
        ok = false;
    // ferror catches a write error left by an earlier fwrite. release hands the FILE to fclose so
    // the deleter does not close it a second time, and a failing final flush also counts as
    // failure.
    if (std::ferror(out.get()) || std::fclose(out.release()) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), to.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
