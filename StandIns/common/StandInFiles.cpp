#include "StandIns/common/StandInFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandInFiles {

namespace {
bool statOf(const std::string &path, struct stat *info)
{
    return !path.empty() && ::stat(path.c_str(), info) == 0;
}

bool fail(std::string *reason, const char *text)
{
    if (reason)
        *reason = text;
    return false;
}
} // namespace

std::string filePath(std::string_view dir, std::string_view name)
{
    if (name.starts_with('/'))
        return std::string(name);
    std::string joined(dir.empty() ? std::string_view(".") : dir);
    if (name.empty())
        return joined;
    if (!joined.ends_with('/'))
        joined += '/';
    joined += name;
    return joined;
}

std::string parentPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string fileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool exists(const std::string &path)
{
    struct stat info {};
    return statOf(path, &info);
}

bool isDirectory(const std::string &path)
{
    struct stat info {};
    return statOf(path, &info) && S_ISDIR(info.st_mode);
}

bool isFile(const std::string &path)
{
    struct stat info {};
    return statOf(path, &info) && S_ISREG(info.st_mode);
}

bool makePath(const std::string &path)
{
    if (path.empty())
        return false;
    if (::mkdir(path.c_str(), 0777) == 0 || isDirectory(path))
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = parentPath(path);
    if (parent == path || !makePath(parent))
        return false;
    return ::mkdir(path.c_str(), 0777) == 0 || isDirectory(path);
}

bool readAll(const std::string &path, std::string *contents, std::string *reason)
{
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(reason, path.empty() ? "No file name specified" : std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fail(reason, "file to open is a directory");
    }
    if (info.st_size > 0)
        contents->reserve(size_t(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int readError = errno;
            ::close(fd);
            return fail(reason, std::strerror(readError));
        }
        contents->append(buffer, size_t(got));
    }
    ::close(fd);
    return true;
}

bool writeAll(const std::string &path, std::string_view bytes, bool append)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

bool writeAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

} // namespace StandInFiles
