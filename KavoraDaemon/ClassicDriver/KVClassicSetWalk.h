#pragma once
#include <QString>
#include <QStringList>

#include <functional>

// The files of a profile's backup set as both classic roads send them: the
// set's folders are walked without following links, with the profile's
// user's rights, and the account's exclusion rules decide what stays. The
// walk is FolderEnumerator's size walk; this is its delegate.
namespace KVClassicSetWalk {

struct Result
{
    QStringList files;
    // Bytes of those files.
    quint64 totalBytes = 0;
    // Entries of the set the rules or the walk left out.
    int excludedCount = 0;
    // Entries of the set that are not there (a drive not mounted, a file
    // deleted since it was chosen).
    QStringList missing;
    // Why nothing could be walked; empty when the walk ran.
    QString refused;
};

Result filesOfSet(const QString &accountUser, const QString &profile, const QStringList &backupSet);

// The same walk, handing each file to onFile as it is found instead of
// keeping the paths (Result::files stays empty). onFile runs with the
// profile's user's rights; it returns false to end the walk there. The walk
// also ends at the next entry once stopped answers true, however few files
// it meets.
Result walkSet(const QString &accountUser, const QString &profile, const QStringList &backupSet,
               const std::function<bool(const QString &path, quint64 size)> &onFile, const std::function<bool()> &stopped);

} // namespace KVClassicSetWalk
