#include "StandIns/stova/StandInDeviceCompanion.h"

#include "StandIns/stova/StandInFastCopy.h"

#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInPaths.h"
#include "StandIns/common/StandInText.h"

#include <algorithm>
#include <vector>

namespace {

// Absolute, already in its plainest form and never climbing: the restored
// file goes nowhere but where it was backed up.
bool isPlacedPath(const std::string &path)
{
    const std::vector<std::string> parts = StandInText::split(path, '/');
    return path.size() > 1 && path.front() == '/' && StandInPaths::clean(path) == path
        && std::find(parts.cbegin(), parts.cend(), "..") == parts.cend();
}

// The three lines of a companion: a checksum, a number and a path, so a
// few kilobytes at most.
constexpr int64_t kMostBytes = 16 * 1024;

} // namespace

bool StandInDeviceCompanion::write(const std::string &file) const
{
    return StandInFiles::writeAll(companionPath(file), checksum + '\n' + std::to_string(mtime) + '\n' + path + '\n');
}

std::optional<StandInDeviceCompanion> StandInDeviceCompanion::read(const std::string &file)
{
    // Read in one read, its access time left as it was; a link in its
    // place is no companion the tool wrote.
    std::string text;
    std::string error;
    if (!StandInFastCopy::readOfSize(companionPath(file), kMostBytes, &text, &error, '\n'))
        return std::nullopt;
    // The tool ends every companion it writes with a newline: one cut short
    // would name a file by a part of its path.
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    const std::vector<std::string> lines = StandInText::split(text, '\n');
    if (lines.size() < 3)
        return std::nullopt;
    StandInDeviceCompanion read{std::string(StandInText::trimmed(lines[0])), 0, lines[2]};
    if (read.checksum.empty() || !StandInText::toInteger(lines[1], &read.mtime) || !isPlacedPath(read.path))
        return std::nullopt;
    return read;
}
