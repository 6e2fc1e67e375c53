#pragma once
#include <QStringList>
#include <QVariantMap>

class PathKinds;

// The online set as a deduplicated walk reads it: an order ("0", "1", ...
// -> path; volumes, then folders, then files, each group by name) and a
// record per path (the old one, else "IsFile" "0" for a folder, "1" for a
// file, nothing for a path that is gone). Both the application and the
// daemon write them when the set changes; whoever calls asks about the
// paths with the rights of the set's user.
struct DedupBackupsetData
{
    QVariantMap order;
    QVariantMap records;

    static DedupBackupsetData of(const QStringList &paths, const QVariantMap &oldRecords, const QStringList &volumes);
    // With what the caller has already looked up of the paths in the same
    // piece of work (each path is looked at once).
    static DedupBackupsetData of(const QStringList &paths, const QVariantMap &oldRecords, const QStringList &volumes, PathKinds &kinds);
};
