#pragma once
#include "Kavora/Restore/RestoreTreeModel.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The two files a restore set is kept in: the selection file (item path to
// is-file flag; a local backup's keyed by its volume) and the record list
// ({"FileName" with a leading "/", "FileType", "fileSize"}) that the daemon
// restores from. The pages' tick saves, the restore start and a new page's
// read-back share them. Any thread.
class RestoreSetFiles
{
public:
    // Writes the set (for a volume, the other volumes' sets dropped); the
    // selection written goes to selection. False when a file failed.
    static bool write(const QStringList &files, const QVariantList &records, const RestoreTreeModel::SnapshotNames &names,
                      const QString &volume, QVariantMap *selection);
    // Deletes the set; a local backup's selection file loses only that
    // volume's entry while others remain.
    static bool remove(const QStringList &files, const QString &volume);

    struct Saved
    {
        QVariantMap selection;
        // Each chosen item with the record it was saved with; one saved
        // without a record keeps its name alone.
        QVariantList records;
    };
    // The set as saved; a missing or unreadable file reads as empty.
    static Saved read(const QStringList &files, const QString &volume);
};
