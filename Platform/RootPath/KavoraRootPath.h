#pragma once
#include <string>

// Every file the programs touch lives below one root prefix, taken from the
// environment variable KAVORA_ROOT (empty by default). Tests point it at a
// temporary folder so a whole installation runs inside that tree.
// These are the rules on UTF-8 text, for programs that load no Qt;
// KavoraRoot gives the same on QString.
namespace KavoraRootPath {

// The prefix without a trailing separator; empty when unset.
std::string prefix();

// An absolute path put below the prefix ("/var/lib/kavora" ->
// "<prefix>/var/lib/kavora"). A path that already lies below the prefix,
// or a relative path, is returned unchanged.
std::string path(const std::string &absolutePath);

// The path below the prefix when something exists there, else the path
// itself: for system files a test may replace with its own copy.
std::string existingPath(const std::string &absolutePath);

} // namespace KavoraRootPath
