#pragma once
#include <QString>
#include <QVariantList>

// What the journal batches read from a file, and the journal records they
// build from it (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD,
// FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, BACKUP_STATUS, CDP, RESTORE_STATUS,
// REF_ID and, where the item was looked at, FILE_LMD_NS).
struct SyncFileRecord
{
    bool exists = false;
    bool isFolder = false;
    qint64 size = 0;
    QString modified;  // "yyyy-MM-dd HH:mm:ss +0000", links followed
    qint64 modifiedNs = 0;
    // The change time in nanoseconds: moved by every write, whatever the
    // modification time was set back to.
    qint64 changedNs = 0;
    quint64 inode = 0;
    // Only from ofEntry: the entry is a link (and exists is false).
    bool isLink = false;

    // Reads the item at the path (following links). A missing item gives
    // exists false; an item without a time gets the current time.
    static SyncFileRecord of(const QString &path);
    // The same without following a link: one look answers both whether the
    // entry is a link, which sync leaves alone, and what the item is.
    static SyncFileRecord ofEntry(const QString &path);

    // True when both describe the same content state: same size, inode and
    // modification time to the nanosecond.
    bool sameState(const SyncFileRecord &other) const;

    // The record with this item's time, size and folder flag, its time in
    // nanoseconds as a 13th value and the server's version of the copy (null
    // when the record is of no transfer) as a 14th.
    QVariantList record(const QString &path, const QString &backupStatus, const QString &cdp,
                        const QString &restoreStatus, const QVariant &refId,
                        const QVariant &serverVersion = QVariant()) const;
    // The record of an item that was not looked at ("NA" for time, size and flag).
    static QVariantList unseenRecord(const QString &path, const QString &backupStatus, const QString &cdp,
                                     const QString &restoreStatus, const QVariant &refId);

    // The path relative to the sync root (keeping its leading "/"); the path
    // itself when it does not lie below the root; empty for the root itself.
    static QString relativePath(const QString &path, const QString &syncRoot);
    // The item a relative or absolute entry names: the entry itself when it
    // lies below the sync root, else the entry joined to the sync root.
    static QString locate(const QString &entry, const QString &syncRoot);
};
