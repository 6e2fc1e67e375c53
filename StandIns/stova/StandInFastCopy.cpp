#include "StandInFastCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    const Result moved = moveAll(in.get(), out.get(), size, progress, error);
    if (moved != Result::Done || !modificationTime)
        return moved;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(*modificationTime), 0}};
    if (::futimens(out.get(), times) != 0) {
        *error = std::strerror(errno);
        return Result::Failed;
    }
    return Result::Done;
}

bool sameBytes(const std::string &first, const std::string &second)
{
    std::FILE *a = std::fopen(first.c_str(), "rb");
    std::FILE *b = a ? std::fopen(second.c_str(), "rb") : nullptr;
    bool same = a && b;
    std::vector<char> left(1 << 16), right(1 << 16);
    while (same) {
        const size_t read = std::fread(left.data(), 1, left.size(), a);
        same = std::fread(right.data(), 1, read, b) == read && std::equal(left.begin(), left.begin() + read, right.begin());
        if (read < left.size()) {
            same = same && std::fgetc(b) == EOF;
            break;
        }
    }
    if (a)
        std::fclose(a);
    if (b)
        std::fclose(b);
    return same;
}

} // namespace StandInFastCopy
