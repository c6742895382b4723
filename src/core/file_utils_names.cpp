// Taking paths apart and making new file names.
#include "core/file_utils.h"

#include "core/c_locale.h"
#include "core/platform_utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Both slash kinds and ':' end a folder part, so filename("C:x.txt") and filename("a\x.txt") both
// give "x.txt".
constexpr const char *kSeparators = "/\\:";
// How many safe bytes make_safe_filename keeps before it stops and puts the extension back.
constexpr size_t kSafeNameLength = 25;

// Position of the last separator, or npos.
size_t lastSeparator(const std::string &path) { return path.find_last_of(kSeparators); }

// Position of the '.' that starts the extension, or npos when there is none.
size_t extensionDot(const std::string &path)
{
    // A dot before the last separator belongs to a folder, so "a.b/c" has no extension.
    // "a/.profile" has one starting at its leading dot, so its basename is empty and its extension
    // is "profile".
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return dot;
    const size_t sep = lastSeparator(path);
    return (sep == std::string::npos || sep < dot) ? dot : std::string::npos;
}

bool isSafeByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::strchr("_-.+@", c) != nullptr;
}

std::string randomNumberText()
{
    // Names only: files are created exclusively where it matters.
    return std::to_string(std::rand());
}

} // namespace

std::string dirname(const std::string &path)
{
    const size_t sep = lastSeparator(path);
    // A path without a separator lies in ".". A path whose only separator is its first byte, such
    // as "/x", gives an empty folder.
    return sep == std::string::npos ? std::string(".") : path.substr(0, sep);
}

std::string filename(const std::string &path)
{
    const size_t sep = lastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string basename(const std::string &path)
{
    const size_t sep = lastSeparator(path);
    const size_t start = sep == std::string::npos ? 0 : sep + 1;
    const size_t dot = extensionDot(path);
    // Only the last dot counts: "d/file.tar.gz" gives basename "file.tar" and extension "gz".
    return path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

std::string extension(const std::string &path)
{
    const size_t dot = extensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string filename_with_extension(const std::string &path, const std::string &ext)
{
    const size_t dot = extensionDot(path);
    if (dot == std::string::npos)
        return path + "." + ext;
    // Keeps the dot and replaces what follows it: ("a.b", "txt") gives "a.txt", while ("notes",
    // "txt") gives "notes.txt".
    return path.substr(0, dot + 1) + ext;
}

std::string make_extension_lower_case(const std::string &path)
{
    std::string result = path;
    const size_t dot = extensionDot(result);
    if (dot != std::string::npos)
        for (size_t i = dot + 1; i < result.size(); ++i)
            result[i] = ascii_tolower(result[i]);
    return result;
}

bool filename_has_extension(const char *name, size_t length, const char *ext)
{
    const size_t extLength = std::strlen(ext);
    // Looks only at the first `length` bytes. The name must be longer than the extension and have
    // a dot right before it, so "txt" fails while ".txt" and "a.TXT" both match "txt", case
    // ignored.
    if (length <= extLength || name[length - extLength - 1] != '.')
        return false;
    const char *tail = name + length - extLength;
    for (size_t i = 0; i < extLength; ++i)
        if (ascii_toupper(tail[i]) != ascii_toupper(ext[i]))
            return false;
    return true;
}

std::string make_safe_filename(const std::string &text)
{
    std::string result;
    for (const char c : text) {
        if (isSafeByte((unsigned char)c))
            result.push_back(c);
        // Unsafe bytes are dropped, so "a b/c" keeps "abc". Once 25 bytes are kept the rest is
        // cut, and the cleaned extension of the whole text replaces or follows the cut name. A
        // name of 30 letters plus ".pdf" therefore ends as 25 letters plus ".pdf", 29 bytes.
        if (result.size() == kSafeNameLength) {
            const std::string cleaned = make_safe_filename(extension(text));
            if (!cleaned.empty())
                result = filename_with_extension(result, cleaned);
            break;
        }
    }
    return result;
}

std::string getTempFile(const std::string &suffix)
{
    const std::string folder = getTmpDirectory() + "/";
    // Tries up to 100 random names. O_EXCL makes a taken name fail with EEXIST so the loop tries
    // another, while any other error ends the loop with an empty result. The new file stays on
    // disk, empty with mode 0600, and only its path is returned.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The temporary folder may be shared: the file is made here, never
        // through a link somebody else put at that name.
        const std::string path = folder + "tmp" + std::to_string(arc4random() & 0x7FFFFFFF) + "." + suffix;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

// The temporary file is hidden and named after the target's leaf plus eight random characters:
// "/d/out.gpx" may give "/d/.out.gpx.Ab3kZ9qQ". Only '/' separates folders here. The open
// descriptor goes to the caller, who must close it and then rename or remove the file named in
// `temporary`.
int createFileBeside(const std::string &target, std::string &temporary)
{
    const size_t sep = target.find_last_of('/');
    const std::string folder = sep == std::string::npos ? std::string() : target.substr(0, sep + 1);
    const std::string base = "." + target.substr(sep == std::string::npos ? 0 : sep + 1) + ".";
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + base;
        for (int i = 0; i < 8; ++i)
            name += kLetters[arc4random_uniform(sizeof kLetters - 1)];
        // Mode 0666: the process's file-creation mask decides, as for every
        // other file the program makes.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Removes every entry in the temporary folder that is not itself a folder, whoever made it;
// subfolders and their contents stay.
void deleteAllTempFiles()
{
    const std::string folder = getTmpDirectory();
    std::vector<std::string> names;
    listDirectory(folder, names);
    for (const std::string &name : names) {
        const std::string path = folder + "/" + name;
        if (!isDirectory(path))
            ::unlink(path.c_str());
    }
}

std::string makeUniqueFilename(const std::string &path)
{
    // An existing path gets "_" and a random number before its extension, so "report.pdf" becomes
    // for example "report_4821.pdf". Names are tried until one is free; the name is only checked,
    // not created.
    if (::access(path.c_str(), F_OK) != 0)
        return path;
    const size_t dot = extensionDot(path);
    const std::string base = dot == std::string::npos ? path : path.substr(0, dot);
    const std::string tail = dot == std::string::npos ? std::string() : path.substr(dot);
    for (;;) {
        const std::string candidate = base + "_" + randomNumberText() + tail;
        if (::access(candidate.c_str(), F_OK) != 0)
            return candidate;
    }
}
