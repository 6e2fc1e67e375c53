#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "CommonSources/SqlDatabase/SqlDatabase.h"

// The older listing database of an account without deduplication: the file
// "<user>.tr" in the account's listing folder, table FILE_TABLE, one row
// per file or folder the account holds. Its paths are kept in the stored
// listing form: two backslashes, the computer folder, a backslash and the
// path with backslashes for separators, a backslash inside a name as "!%"
// and a single quote doubled. Its SYNC_DATE column carries the periodic
// cleanup's mark, as in the cleanup table.
//
// Periodic cleanup reads the rows under the backup set, stores their marks
// and removes the rows of files deleted from the account. The file is only
// opened when it is there: an account that never had an older listing has
// nothing to judge. Every value is bound, and a folder entry covers the
// folder and what lies below it, never a sibling whose name merely begins
// the same ("Photos Old" beside "Photos").
class KavoraOldListingDatabase
{
public:
    KavoraOldListingDatabase(const QString &folder, const QString &user, const QString &mpcName);

    // False (with the reason) when the file is missing or is no database.
    bool open(QString *error);
    QString path() const { return mPath; }

    // The stored form of a local path under the computer folder; the path a
    // stored one names (computer folder first); that path without its first
    // folder, the computer's.
    static QString ldbWindowsPathWithString(const QString &mpcName, const QString &localPath);
    static QString ldbMacPathForString(const QString &storedPath);
    static QString LDBPathByRemovingMultiplePCName(const QString &path);

    // {"FILEPATH": local path, "SYNC_DATE"} of the rows under the backup-set
    // entries (folders end in "/"), entry after entry, rows whose BKSET_LMD
    // is not the run's time stamp.
    QVariantList rowsUnder(const QStringList &backupSet, const QString &timeStamp);
    // Stores the marks {"fileName": local path, "syncStatus"} in one
    // transaction.
    bool updateSyncDates(const QVariantList &marks);
    // Removes the rows of these local paths in one transaction.
    bool removeFiles(const QStringList &localPaths);
    // Every row of the listing, whatever it lies below.
    qint64 rowCount();

private:
    SqlDatabase mDb;
    QString mPath;
    QString mMpcName;
};
