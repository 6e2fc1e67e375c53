#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The schedule archive: one keyed archive for the whole machine whose key
// "Schedules" holds the array of jobs (KavoraScheduleItem records).
//
// Every program that changes it does so through update(): an exclusive
// advisory lock on the lock file beside the archive ("<archive>.lock") is
// held while the archive is read, changed and written back, so that two
// writers never lose each other's edits. Writes replace the file atomically
// (a reader sees the old archive or the new one), and the archive is
// root-owned (when written by root) with mode 0600: only the daemon, which
// runs as root, may change what the daemon runs for every account. Each
// user's programs read her own part of it (the jobs of her profile, written
// beside it as her own file: PerUserRecord::readablePath gives the one to
// read); no password is ever written into either.
namespace KavoraScheduleArchive {

// The jobs of the archive at path; nothing when the path is empty, the file
// is missing or cannot be read as a keyed archive; an empty list when the
// archive has no "Schedules" key.
std::optional<QList<KavoraScheduleItem>> read(const QString &path);

// Writes the whole array. The caller holds the lock (through update()) when
// others may write at the same time. False when the write failed; the old
// archive then stays.
bool write(const QString &path, const QList<KavoraScheduleItem> &jobs);

// Under the archive's lock: reads the jobs (none for a missing archive;
// exists tells them apart), lets change edit them, and writes them back
// when change returns true. True when nothing had to be written or the
// write succeeded.
bool update(const QString &path,
            const std::function<bool(QList<KavoraScheduleItem> &jobs, bool exists)> &change);

// Writes the archive's parts anew from the archive as it stands (at the
// daemon's start: an archive of an earlier version has none yet). True when
// there is no archive.
bool shareParts(const QString &path);

// The job a notice names as the next one: among repeating jobs that wait
// for a time not yet past, the one due in the fewest whole minutes from now,
// the first in archive order when two are due in the same minute.
std::optional<KavoraScheduleItem> nextScheduledItem(const QList<KavoraScheduleItem> &jobs, const QDateTime &now);

// The lock file beside the archive.
QString lockPath(const QString &path);

} // namespace KavoraScheduleArchive
