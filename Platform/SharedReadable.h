#pragma once
#include <QString>
#include <QStringList>

// The few files of the root daemon's own tree that every user's programs
// read (settings and status files, the port file): root gives them 0644
// and their folder a passage for others (0711), and keeps everything else
// it writes to itself (the daemon's file-creation mask is 066). The daemon
// declares them once at its start; a program that declares none shares no
// file this way.
namespace SharedReadable {

// The paths, absolute; "%@" in one stands for any one name (an account).
void declare(const QStringList &pathTemplates);
bool isShared(const QString &path);
// The mode a new file at path gets: 0644 when it is shared, else 0666 less
// the process's file-creation mask.
unsigned newFileMode(const QString &path);

} // namespace SharedReadable
