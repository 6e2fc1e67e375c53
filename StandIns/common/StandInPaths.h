#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace StandInPaths {

// The parts joined by "/" and cleaned: doubled and trailing separators
// dropped, "." and ".." resolved; join({"", path}) is the path below "/".
// Every file of a run has several paths made this way, nearly all of which
// only need separators dropped: those are made in one piece, without the
// general cleaning.
std::string join(std::initializer_list<std::string_view> parts);

// The general cleaning: a path with "." and ".." resolved, doubled and
// trailing separators dropped ("." for an empty result of a relative path,
// "/" of an absolute one; ".." kept where a relative path climbs above
// its start).
std::string clean(std::string_view path);

} // namespace StandInPaths
