#pragma once
#include <QString>

// The watcher's sources name their dictionary keys and texts with plain
// ASCII literals.
inline QString text(const char *value)
{
    return QString::fromLatin1(value);
}
