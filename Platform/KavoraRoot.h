#pragma once
#include <QString>

// Every file the programs touch lives below one root prefix, taken from the
// environment variable KAVORA_ROOT (empty by default). Tests point it at a
// temporary folder so a whole installation runs inside that tree.
namespace KavoraRoot {

// The prefix without a trailing separator; empty when unset.
QString prefix();

// An absolute path put below the prefix ("/var/lib/kavora" ->
// "<prefix>/var/lib/kavora"). A path that already lies below the prefix,
// or a relative path, is returned unchanged.
QString path(const QString &absolutePath);

// The path below the prefix when something exists there, else the path
// itself: for system files a test may replace with its own copy.
QString existingPath(const QString &absolutePath);

} // namespace KavoraRoot
