#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// The rules of the purge of the sync folder's cache of replaced files
// (".KVSCache"): how old an entry must be to go, and how often the purge
// runs. Entries are the day folders the cache fills; "ConflictData" holds
// copies set aside for the user to decide on and never goes.
namespace SyncCachePurge {

// The purge runs again once this many calendar days passed since the last.
inline constexpr int kPurgeEveryDays = 7;
// An entry goes once this many whole days passed since it was made.
inline constexpr int kKeepDays = 3;

// When the entry was made: the file system's birth time where it keeps one,
// else its modification time; a day folder ("yyyy-MM-dd") was made on its
// day at the latest.
QDateTime madeAt(const QString &entryPath);
// Full paths of the entries of the cache folder old enough to go.
QStringList entriesToRemove(const QString &cacheFolder, const QDateTime &now);
// True when a purge is due; never before the first purge has stored its date.
bool isDue(const QDateTime &lastCleared, const QDateTime &now);

} // namespace SyncCachePurge
