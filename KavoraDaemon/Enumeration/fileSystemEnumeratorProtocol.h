#pragma once
#include <QString>
#include <QVariantMap>

#include <QtGlobal>

// What the walk learned of a file entry from the entry itself (read through
// its folder's descriptor, never by its path again).
struct KVFileFacts
{
    qint64 size = 0;
    qint64 modificationTime = 0; // seconds since 1970
    bool linkLike = false;       // a symbolic link, a socket or a cloud placeholder
};

// What a KavoraFileSystemEnumerator tells the object that owns its walk.
// Every call comes on the thread that called enumerateSet. The first four
// must be answered; the others have empty defaults.
class fileSystemEnumeratorProtocol
{
public:
    virtual ~fileSystemEnumeratorProtocol() = default;

    // The walk has ended, completely or after a stop. Sent once per walk.
    virtual void didEndEnumeration() = 0;
    // One entry to back up: a regular file the profile's user can read, or a
    // symbolic link or socket (never followed) that no rule excluded.
    virtual void didFoundFile(const QString &path) = 0;
    // Asked for every set item, file and folder met; true leaves it (and a
    // folder's contents) out.
    virtual bool shouldExcludeFromEnumerationForFolder(const QString &path) = 0;
    // A set item that does not exist.
    virtual void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) = 0;

    // The file-entry forms of the two questions above, with what the walk
    // knows of the entry; by default the path-only forms answer.
    virtual bool shouldExcludeFileFromEnumeration(const QString &path, const KVFileFacts &facts)
    {
        Q_UNUSED(facts);
        return shouldExcludeFromEnumerationForFolder(path);
    }
    virtual void didFoundFile(const QString &path, const KVFileFacts &facts)
    {
        Q_UNUSED(facts);
        didFoundFile(path);
    }

    virtual void resetFileSizeCount() {}
    virtual void writeSizeInPlist(const QString &itemPath) { Q_UNUSED(itemPath); }
    // item path -> size; the walk computes no sizes, so the size is 0.
    virtual void didCalculateSizeofFolder(const QVariantMap &sizes) { Q_UNUSED(sizes); }
    // A set item that is a file was found (before its didFoundFile).
    virtual void didConsiderBackupsetContentFileForBackup(const QString &path) { Q_UNUSED(path); }
    // An entry that cannot be backed up, with a sentence that says why: the
    // user cannot read or reach it, its name is not valid UTF-8 (the path
    // then shows each invalid byte as \xNN), it is a pipe or a device, its
    // type cannot be read, or a folder failed to open or read for a reason
    // other than rights. Folders the user has no right to open are not sent
    // here: they are collected in permissionDeniedFolders.
    virtual void didFailToConsiderFile(const QString &path, const QString &reason)
    {
        Q_UNUSED(path);
        Q_UNUSED(reason);
    }
};
