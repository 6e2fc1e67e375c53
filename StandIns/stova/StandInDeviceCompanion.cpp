#include "StandInDeviceCompanion.h"

#include "StandInFiles.h"
#include "StandInPaths.h"
#include "StandInText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

bool writeWhole(int fd, const std::string &bytes)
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

// Absolute, already in its plainest form and never climbing: the restored
// file goes nowhere but where it was backed up.
bool isPlacedPath(const std::string &path)
{
    const std::vector<std::string> parts = StandInText::split(path, '/');
    return path.size() > 1 && path.front() == '/' && StandInPaths::clean(path) == path
        && std::find(parts.cbegin(), parts.cend(), "..") == parts.cend();
}

} // namespace

bool StandInDeviceCompanion::write(const std::string &file) const
{
    const int fd = ::open(companionPath(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = writeWhole(fd, checksum + '\n' + std::to_string(mtime) + '\n' + path + '\n');
    return ::close(fd) == 0 && written;
}

std::optional<StandInDeviceCompanion> StandInDeviceCompanion::read(const std::string &file)
{
    std::string text;
    if (!StandInFiles::readAll(companionPath(file), &text))
        return std::nullopt;
    const std::vector<std::string> lines = StandInText::split(text, '\n');
    if (lines.size() < 3)
        return std::nullopt;
    StandInDeviceCompanion read{std::string(StandInText::trimmed(lines[0])), 0, lines[2]};
    if (read.checksum.empty() || !StandInText::toInteger(lines[1], &read.mtime) || !isPlacedPath(read.path))
        return std::nullopt;
    return read;
}
