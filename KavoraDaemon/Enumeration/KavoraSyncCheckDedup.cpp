/*
 * Asks the account mirror which records of a batch it matches, then hands those paths to the file
 * database under the same profile name and "Online" value.
 */
#include "KavoraDaemon/Enumeration/KavoraSyncCheckDedup.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"

#include <QStringList>

KavoraSyncCheckDedup::KavoraSyncCheckDedup(const QString &userName, const QString &profileName,
                                           std::shared_ptr<KVServerDatabaseController> accountMirror,
                                           std::shared_ptr<DataBaseController> database)
    : mUserName(userName), mProfileName(profileName), mAccountMirror(std::move(accountMirror)),
      mDatabase(std::move(database))
{
}

qsizetype KavoraSyncCheckDedup::syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(QVariantList &records)
{
    // Without a mirror the batch stays as it came, and the caller gets 0, just as when nothing
    // matches.
    if (!mAccountMirror || records.isEmpty())
        return 0;
    const QString online = QStringLiteral("Online");
    const QStringList matched = mAccountMirror->fetchMatchedFilesFromDBWith(mProfileName, records, online);
    // A null database skips only this step: with 3 matched paths the caller still gets 3.
    if (!matched.isEmpty() && mDatabase)
        mDatabase->updateCleanupTableWithFilePaths(matched, mProfileName, online);
    return matched.size();
}
