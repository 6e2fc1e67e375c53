#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How the stand-in names content and places: the content checksum (MD5 in
// hexadecimal) and the three seek ids of a file, its folder and its full
// path. Seek ids depend only on the path below the device's server root, so
// a checksum run and a later upload of the same file agree on them.
namespace StandInContentId {

// Checksum of a file's content; empty (and *error set) when unreadable.
// readable: as for StandInDigest::ofFile, of a file still being written.
std::string checksum(const std::string &path, std::string *error, const std::function<int64_t()> &readable = {});
// Checksum of content held in memory.
std::string checksumOf(std::string_view bytes);

struct SeekIds
{
    std::string file;
    std::string folder;
    std::string fullPath;
};
// Seek ids of an account path ("/<server root>/<path>").
SeekIds seekIds(const std::string &accountPath);

} // namespace StandInContentId
