#include "KavoraDaemon/Scheduler/KavoraOldListingDatabase.h"

#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"

#include <QFileInfo>

using kavora::daemon::KVDatabaseWrapper;

namespace {

const QString kListingTable = QStringLiteral("FILE_TABLE");
// The character after the stored separator "\": rows of a folder's content
// lie between "<folder>\" and "<folder>]".
const QChar kStoredSeparator = QLatin1Char('\\');
const QChar kAfterStoredSeparator = QLatin1Char(']');

} // namespace

KavoraOldListingDatabase::KavoraOldListingDatabase(const QString &folder, const QString &user, const QString &mpcName)
    : mPath(folder + QLatin1Char('/') + user + QStringLiteral(".tr")), mMpcName(mpcName)
{
}

bool KavoraOldListingDatabase::open(QString *error)
{
    if (!QFileInfo(mPath).isFile()) {
        *error = QStringLiteral("%1 does not exist").arg(mPath);
        return false;
    }
    if (!mDb.open(mPath, error))
        return false;
    if (!mDb.tableExists(kListingTable)) {
        *error = QStringLiteral("%1 holds no %2").arg(mPath, kListingTable);
        mDb.close();
        return false;
    }
    return true;
}

// The journals of the backup drivers store paths the same way.
QString KavoraOldListingDatabase::ldbWindowsPathWithString(const QString &mpcName, const QString &localPath)
{
    return KVDatabaseWrapper::ldbWindowsPathWithString(mpcName, localPath);
}

QString KavoraOldListingDatabase::ldbMacPathForString(const QString &storedPath)
{
    return QLatin1Char('/') + KVDatabaseWrapper::ldbMacPathForString(storedPath, true);
}

QString KavoraOldListingDatabase::LDBPathByRemovingMultiplePCName(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeFirst();
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QVariantList KavoraOldListingDatabase::rowsUnder(const QStringList &backupSet, const QString &timeStamp)
{
    QVariantList rows;
    for (const QString &entry : backupSet) {
        const bool folder = entry.endsWith(QLatin1Char('/'));
        const QString stored = ldbWindowsPathWithString(mMpcName, entry);
        const QList<QVariantList> found =
            folder ? mDb.query(QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM %1 WHERE BKSET_LMD IS NOT ? AND "
                                              "(FILEPATH = ? OR (FILEPATH > ? AND FILEPATH < ?)) ORDER BY 1")
                                   .arg(kListingTable),
                               {timeStamp, stored, stored + kStoredSeparator, stored + kAfterStoredSeparator})
                   : mDb.query(QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM %1 WHERE BKSET_LMD IS NOT ? AND FILEPATH = ?")
                                   .arg(kListingTable),
                               {timeStamp, stored});
        for (const QVariantList &row : found) {
            QVariantMap map{{QStringLiteral("FILEPATH"), LDBPathByRemovingMultiplePCName(ldbMacPathForString(row.value(0).toString()))}};
            if (row.value(1).isValid())
                map.insert(QStringLiteral("SYNC_DATE"), row.value(1));
            rows.append(map);
        }
    }
    return rows;
}

bool KavoraOldListingDatabase::updateSyncDates(const QVariantList &marks)
{
    return mDb.transaction([&] {
        for (const QVariant &entry : marks) {
            const QVariantMap mark = entry.toMap();
            if (!mDb.exec(QStringLiteral("UPDATE %1 SET SYNC_DATE = ? WHERE FILEPATH = ?").arg(kListingTable),
                          {mark.value(QStringLiteral("syncStatus")).toString(),
                           ldbWindowsPathWithString(mMpcName, mark.value(QStringLiteral("fileName")).toString())}))
                return false;
        }
        return true;
    });
}

bool KavoraOldListingDatabase::removeFiles(const QStringList &localPaths)
{
    return mDb.transaction([&] {
        for (const QString &path : localPaths)
            if (!mDb.exec(QStringLiteral("DELETE FROM %1 WHERE FILEPATH = ?").arg(kListingTable),
                          {ldbWindowsPathWithString(mMpcName, path)}))
                return false;
        return true;
    });
}

qint64 KavoraOldListingDatabase::rowCount()
{
    return mDb.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(kListingTable)).toLongLong();
}
