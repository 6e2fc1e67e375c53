#include "StandIns/stova/StandInFastCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandInFastCopy {

namespace {

constexpr size_t kChunk = 32 * 1024 * 1024;
constexpr size_t kReadBuffer = 1024 * 1024;

// Moves up to length bytes with the best routine that works; 0 at the
// end, -1 on failure.
ssize_t moveChunk(int in, int out, size_t length, int *method)
{
    while (true) {
        ssize_t moved = -1;
        if (*method == 0)
            moved = ::copy_file_range(in, nullptr, out, nullptr, length, 0);
        else if (*method == 1)
            moved = ::sendfile(out, in, nullptr, length);
        else {
            // On the heap, not in thread-local storage: a static buffer there
            // would be cleared at every start of the tool, copy or not.
            static thread_local std::unique_ptr<char[]> buffer;
            if (!buffer)
                buffer = std::make_unique<char[]>(kReadBuffer);
            moved = ::read(in, buffer.get(), std::min(length, kReadBuffer));
            if (moved > 0 && ::write(out, buffer.get(), size_t(moved)) != moved)
                return -1;
        }
        if (moved >= 0)
            return moved;
        if (errno == EINTR)
            continue;
        if (*method < 2 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            ++*method;
            continue;
        }
        return -1;
    }
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return mFd; }

private:
    int mFd;
};

Result moveAll(int in, int out, int64_t size, const Progress &progress, std::string *error)
{
    int method = 0;
    int64_t done = 0;
    const bool toTheEnd = size < 0;
    while (toTheEnd || done < size) {
        const int64_t left = toTheEnd ? int64_t(kChunk) : std::min<int64_t>(size - done, int64_t(kChunk));
        const ssize_t moved = moveChunk(in, out, size_t(left), &method);
        if (moved == 0 && toTheEnd)
            return Result::Done;
        if (moved <= 0) {
            *error = moved < 0 ? std::strerror(errno) : "the file became shorter while it was copied";
            return Result::Failed;
        }
        done += moved;
        if (progress && !progress(done, moved))
            return Result::Stopped;
    }
    return Result::Done;
}

// Reads up to size bytes, going on after short reads; what was read, or -1.
ssize_t readFull(int fd, char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

constexpr int64_t kWholeBytes = 64 * 1024;

Result giveTime(int out, std::optional<int64_t> modificationTime, std::string *error)
{
    if (!modificationTime)
        return Result::Done;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(*modificationTime), 0}};
    if (::futimens(out, times) != 0) {
        *error = std::strerror(errno);
        return Result::Failed;
    }
    return Result::Done;
}

Result writeAllTo(int out, const char *bytes, size_t size, std::string *error)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(out, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? std::strerror(errno) : "nothing could be written";
            return Result::Failed;
        }
        done += size_t(written);
    }
    return Result::Done;
}

Result copyTo(int in, int out, int64_t size, const Progress &progress, std::string *error,
              std::optional<int64_t> modificationTime)
{
    // A small file is read and written whole: one read finds its end where
    // its size said (or, copied to its end, where it is).
    struct stat info = {};
    const bool small = size >= 0 ? size <= kWholeBytes
                                 : ::fstat(in, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kWholeBytes;
    if (!small) {
        const Result moved = moveAll(in, out, size, progress, error);
        return moved == Result::Done ? giveTime(out, modificationTime, error) : moved;
    }
    char buffer[kWholeBytes + 1];
    const ssize_t got = readFull(in, buffer, sizeof buffer);
    if (got < 0 || (size >= 0 && got < size)) {
        *error = got < 0 ? std::strerror(errno) : "the file became shorter while it was copied";
        return Result::Failed;
    }
    // Bytes a sized source gained since are left out.
    const int64_t whole = size >= 0 ? size : int64_t(got);
    if (writeAllTo(out, buffer, size_t(std::min<int64_t>(whole, kWholeBytes + 1)), error) != Result::Done)
        return Result::Failed;
    if (whole > 0 && progress && !progress(whole, whole))
        return Result::Stopped;
    // A file copied to its end that grew past the buffer goes on from there.
    if (size < 0 && got == ssize_t(sizeof buffer)) {
        const Result rest = moveAll(in, out, kToTheEnd, progress, error);
        if (rest != Result::Done)
            return rest;
    }
    return giveTime(out, modificationTime, error);
}

} // namespace

Result copy(const std::string &source, const std::string &target, int64_t size, const Progress &progress,
            std::string *error, std::optional<int64_t> modificationTime)
{
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        *error = std::strerror(errno);
        return Result::Failed;
    }
    // The store keeps no modes: like any tool that does not, the caller's
    // file-creation mask decides what others may do with the copy.
    Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        *error = std::strerror(errno);
        return Result::Failed;
    }
    return copyTo(in.get(), out.get(), size, progress, error, modificationTime);
}

Result copyInto(const std::string &source, int folder, const std::string &name, int64_t size, const Progress &progress,
                std::string *error, std::optional<int64_t> modificationTime)
{
    Descriptor in(openToRead(source));
    if (in.get() < 0) {
        *error = std::strerror(errno);
        return Result::Failed;
    }
    Descriptor out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        *error = std::strerror(errno);
        return Result::Failed;
    }
    return copyTo(in.get(), out.get(), size, progress, error, modificationTime);
}

int openToRead(const std::string &path, bool noFollow)
{
    const int flags = O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags | O_NOATIME);
    // Another user's file takes no such open: it is read as any other.
    return fd >= 0 || errno != EPERM ? fd : ::open(path.c_str(), flags);
}

bool readOfSize(const std::string &source, int64_t size, std::string *bytes, std::string *error, std::optional<char> last)
{
    Descriptor in(openToRead(source, true));
    if (in.get() < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // One byte beyond its size tells a file that grew since it was looked at.
    const size_t most = size_t(std::max<int64_t>(size, 0));
    bytes->resize(most + 1);
    size_t done = 0;
    // A read may come back short before the end (a drive mounted through
    // user space, a network file system): it goes on until the size came
    // (after a short read, until the byte beyond it or the end, so that a
    // file growing meanwhile is still told), the text's last character
    // came, or the file ended.
    bool shortRead = false;
    while (done < most + 1) {
        const ssize_t got = ::read(in.get(), bytes->data() + done, bytes->size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = std::strerror(errno);
            bytes->clear();
            return false;
        }
        done += size_t(got);
        if (got == 0 || (done == most && !shortRead) || (last && (*bytes)[done - 1] == *last))
            break;
        shortRead = true;
    }
    if (done > most) {
        *error = "the file is larger than expected";
        bytes->clear();
        return false;
    }
    bytes->resize(done);
    return true;
}

bool readSeen(int file, int64_t size, std::string *bytes, std::string *error)
{
    // One byte beyond the size seen: a read that fills it needs no second
    // one to find the end.
    bytes->resize(size_t(size) + 1);
    const ssize_t got = readFull(file, bytes->data(), bytes->size());
    if (got < size) {
        *error = got < 0 ? std::strerror(errno) : "the file became shorter while it was copied";
        bytes->clear();
        return false;
    }
    bytes->resize(size_t(size));
    return true;
}

Result writeInto(const std::string &bytes, int folder, const std::string &name, std::string *error,
                 std::optional<int64_t> modificationTime)
{
    Descriptor out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (out.get() < 0) {
        *error = std::strerror(errno);
        return Result::Failed;
    }
    if (writeAllTo(out.get(), bytes.data(), bytes.size(), error) != Result::Done)
        return Result::Failed;
    return giveTime(out.get(), modificationTime, error);
}

bool sameBytes(const std::string &first, const std::string &second)
{
    const int a = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
    const int b = a < 0 ? -1 : ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = a >= 0 && b >= 0;
    // On the stack: a run compares many files and touches no new memory.
    char left[8192];
    char right[8192];
    while (same) {
        const ssize_t read = readFull(a, left, sizeof left);
        same = read >= 0 && readFull(b, right, size_t(read)) == read && std::memcmp(left, right, size_t(read)) == 0;
        if (read < ssize_t(sizeof left)) {
            same = same && readFull(b, right, 1) == 0;
            break;
        }
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
}

} // namespace StandInFastCopy
