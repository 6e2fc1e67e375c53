#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The "_.chk" companion the tool leaves beside each file it stages for a
// storage device. Its first line is the file's checksum; the next two hold
// the file's modification time and its path as it was backed up, so that a
// restore from the device can put the file back under its own name:
//
//   <md5 in hexadecimal>
//   <seconds since 1970>
//   /<path>
struct StandInDeviceCompanion
{
    std::string checksum;
    int64_t mtime = 0;
    std::string path;

    static std::string companionPath(const std::string &file) { return file + "_.chk"; }
    bool write(const std::string &file) const;
    // The companion of a file on the device; nothing when it is missing or
    // does not hold the three lines, or its path is not absolute or climbs.
    static std::optional<StandInDeviceCompanion> read(const std::string &file);
};
