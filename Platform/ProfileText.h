#pragma once
#include "Platform/KVProfileAccess.h"

#include <QString>

// The short text files a user's programs keep for the root daemon in her
// home (the drive of her local backups, a restore folder, a used-space
// note). She may put anything at their names at any moment, so root reads
// them with her rights only, as a plain file of one name, through no link,
// opened without waiting on a pipe and within a bound.
namespace ProfileText {

// Far more than a path or a flag holds.
constexpr qint64 kShortTextBytes = 64 * 1024;

// The file's text; empty when there is no such file or the user's rights
// cannot be taken. refusal, when given, gets why a file that is there was
// not read (empty when it is simply missing).
QString read(const KVProfileAccess &access, const QString &path, qint64 limit = kShortTextBytes, QString *refusal = nullptr);
// The same read for a caller that has taken her rights already (or runs as
// her).
QString readWithRightsTaken(const QString &path, qint64 limit = kShortTextBytes, QString *refusal = nullptr);

} // namespace ProfileText
