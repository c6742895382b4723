#include "core/file_utils.h"

#include "core/Attributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

struct FileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string parentOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

bool read_line_noncomment(FILE *f, std::string &line)
{
    while (read_line(f, line)) {
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#')
            return true;
    }
    return false;
}

std::string read_whole_file(const std::string &path)
{
    FilePtr f(std::fopen(path.c_str(), "r"));
    std::string text;
    if (!f)
        return text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        text.append(buf, n);
    return text;
}

bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes)
{
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0 || st.st_size > 100000000)
        return false;
    std::vector<uint8_t> data(size_t(st.st_size));
    if (!data.empty() && std::fread(data.data(), 1, data.size(), f.get()) != data.size())
        return false;
    bytes.swap(data);
    return true;
}

std::string read_first_line(const std::string &path)
{
    FilePtr f(std::fopen(path.c_str(), "r"));
    std::string line;
    if (!f || !read_line_noncomment(f.get(), line))
        return {};
    return line;
}

bool write_to_file(const std::string &path, const std::string &text)
{
    createPath(parentOf(path));
    FilePtr f(std::fopen(path.c_str(), "w"));
    if (!f)
        return false;
    const size_t len = std::char_traits<char>::length(text.c_str());
    return std::fwrite(text.c_str(), 1, len, f.get()) == len;
}

bool write_to_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    createPath(parentOf(path));
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    return bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, f.get()) == 1;
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createPath(const std::string &path)
{
    if (::access(path.c_str(), F_OK) != 0 && path.size() > 1) {
        createPath(parentOf(path));
        return ::mkdir(path.c_str(), 0755) == 0;
    }
    if (isDirectory(path))
        return true;
    if (!path.empty())
        std::fprintf(stderr, "createPath: Not a directory: %s\n", path.c_str());
    return false;
}

bool deleteDirectorySingleLevel(const std::string &path)
{
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return ::unlink(path.c_str()) == 0;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string full = path + "/" + name;
        ::chmod(full.c_str(), 0644);
        ::unlink(full.c_str());
    }
    ::closedir(dir);
    ::chmod(path.c_str(), 0755);
    return ::rmdir(path.c_str()) == 0;
}

bool commit_temporary_file(const std::string &temporary, const std::string &target)
{
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return false;
    std::string folder = parentOf(target);
    if (folder.empty())
        folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool write_file_atomically(const std::string &path, const void *data, size_t size)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char *p = static_cast<const char *>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= size_t(n);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok && commit_temporary_file(temporary, path);
}
