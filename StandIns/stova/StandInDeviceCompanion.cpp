#include "StandIns/stova/StandInDeviceCompanion.h"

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

} // namespace

bool StandInDeviceCompanion::write(const std::string &file) const
{
    return StandInFiles::writeAll(companionPath(file), checksum + '\n' + std::to_string(mtime) + '\n' + path + '\n');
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
