#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The deduplicated form of a file the client hands the tool in its lists:
// "path:checksum$lmd$size$fileSeekId$folderSeekId$fullPathSeekId", the
// path ending at the last ":", lmd and size plain decimal digits (the client
// pads them with zeros). Also the form of the checksum lines the tool writes.
struct StandInDedupLine
{
    std::string path;
    std::string checksum;
    int64_t lmd = 0;
    int64_t size = 0;
    std::string fileSeekId;
    std::string folderSeekId;
    std::string fullPathSeekId;

    // Empty for a line that is not in this form (a plain path).
    static std::optional<StandInDedupLine> parse(std::string_view line);
    std::string toString() const;
};
