#pragma once
#include "KavoraSync/Database/KVDeDupDataBaseWraper.h"

#include <QString>

// The checksum-database side of a batch of deletions or renames: on a
// deduplicated account it opens a journal of the checksum database and
// repeats each change there, unless the item is a soft link in the
// repository (then the checksum database keeps it). On other accounts it
// does nothing.
class SyncChecksumMirror
{
public:
    // The trace lines of the two decisions (they name the collector).
    struct Traces
    {
        QString mirrored;
        QString skipped;
    };

    SyncChecksumMirror(const QString &folder, const QString &user, const Traces &traces);
    ~SyncChecksumMirror();
    SyncChecksumMirror(const SyncChecksumMirror &) = delete;
    SyncChecksumMirror &operator=(const SyncChecksumMirror &) = delete;

    void mirrorDelete(const QString &relativePath);
    // folderFlag goes into FILE_VER ("1" for a folder).
    void mirrorRename(const QString &oldPath, const QString &newPath, const QString &folderFlag);
    // Commits and closes the checksum journal.
    void finish();
    // Drops the checksum journal.
    void abandon();

private:
    bool shouldMirror(const QString &relativePath) const;

    KVDeDupDataBaseWraper mJournal;
    QString mFolder;
    QString mUser;
    Traces mTraces;
    bool mActive = false;
};
