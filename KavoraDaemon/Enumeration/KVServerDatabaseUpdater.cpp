#include "KavoraDaemon/Enumeration/KVServerDatabaseUpdater.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "Platform/OperationQueue.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QMutexLocker>

#include <utility>

KVServerDatabaseUpdater::KVServerDatabaseUpdater(const QString &userName, const QString &profileName, MirrorSource mirror,
                                                 DatabaseSource database, std::function<bool()> isMirrorPresent)
    : mUserName(userName)
    , mProfileName(profileName)
    , mMirror(std::move(mirror))
    , mDatabase(std::move(database))
    , mIsMirrorPresent(isMirrorPresent ? std::move(isMirrorPresent)
                                       : std::function<bool()>([userName] {
                                             return TRUtility::isAccountDBDownloadedForUser(userName);
                                         }))
    , mBackupUpdateQueue(std::make_unique<OperationQueue>(1, QStringLiteral("backupUpdateQueue")))
    , mLinkUpdateQueue(std::make_unique<OperationQueue>(1, QStringLiteral("linkUpdateQueue")))
    , mMasterDBUpdates(std::make_unique<OperationQueue>(1, QStringLiteral("masterDBUpdates")))
{
}

// Batches not yet started are dropped; one that runs is let finish.
KVServerDatabaseUpdater::~KVServerDatabaseUpdater()
{
    mBackupUpdateQueue->cancelAllOperations();
    mLinkUpdateQueue->cancelAllOperations();
    mMasterDBUpdates->cancelAllOperations();
}

void KVServerDatabaseUpdater::trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

bool KVServerDatabaseUpdater::mirrorPresent() const
{
    return mIsMirrorPresent();
}

void KVServerDatabaseUpdater::startServerDBWatcher()
{
    mUpdateCount = 0;
    mDidComplete = false;
    trace(QStringLiteral("ServerDBUpdater:Starting for user :%1 profile:%2").arg(mUserName, mProfileName));
}

void KVServerDatabaseUpdater::addBackupRecords(const QVariantMap &record)
{
    QMutexLocker locker(&mDbUpdateLock);
    mBackupRecords.append(record);
    if (mBackupRecords.size() >= kBatchSize)
        updateBackupRecordsIntoServerDB(std::exchange(mBackupRecords, {}));
}

void KVServerDatabaseUpdater::addLinkRecords(const QVariantMap &record)
{
    QMutexLocker locker(&mLinkUpdateLock);
    mLinkRecords.append(record);
    if (mLinkRecords.size() >= kBatchSize)
        updateLinkRecordsIntoServerDB(std::exchange(mLinkRecords, {}));
}

bool KVServerDatabaseUpdater::hasPendingBackupRecords()
{
    QMutexLocker locker(&mDbUpdateLock);
    return !mBackupRecords.isEmpty();
}

void KVServerDatabaseUpdater::handOnBackupRecords()
{
    QMutexLocker locker(&mDbUpdateLock);
    updateBackupRecordsIntoServerDB(std::exchange(mBackupRecords, {}));
}

void KVServerDatabaseUpdater::handOnLinkRecords()
{
    QMutexLocker locker(&mLinkUpdateLock);
    updateLinkRecordsIntoServerDB(std::exchange(mLinkRecords, {}));
}

void KVServerDatabaseUpdater::completePedingBackupRecordsUpdates()
{
    trace(QStringLiteral("ServerDBUpdater:completePedingBackupRecordsUpdates Insert/Update records"));
    handOnBackupRecords();
}

bool KVServerDatabaseUpdater::isBackupUpdatesRunning() const
{
    return mBackupUpdateQueue->operationCount() > 0 || mMasterDBUpdates->operationCount() > 0;
}

bool KVServerDatabaseUpdater::isDBUpdateRunning() const
{
    return isBackupUpdatesRunning() || mLinkUpdateQueue->operationCount() > 0;
}

void KVServerDatabaseUpdater::setCompletionStatus()
{
    mDidComplete = true;
    handOnBackupRecords();
    handOnLinkRecords();
}

void KVServerDatabaseUpdater::updateMasterDBOnBackupCompletion()
{
    const DatabaseSource database = mDatabase;
    mMasterDBUpdates->addOperation([database] {
        if (const auto db = database())
            trace(QStringLiteral("MasterDBUpdater:Clear checksum result %1").arg(int(db->deleteAllHashValuesFromTrChecksumTable())));
    });
    // The files that failed in this run are sent by the next one.
    mMasterDBUpdates->addOperation([database] {
        if (const auto db = database())
            db->resetBackupStatusOfFailedFiles();
    });
    mMasterDBUpdates->addOperation([database] {
        if (const auto db = database())
            trace(QStringLiteral("MasterDBUpdater:reset flag status %1").arg(int(db->resetLinkConsideredForNonBackedUpFiles())));
    });
}

void KVServerDatabaseUpdater::settleBackupUpdates()
{
    handOnBackupRecords();
    mBackupUpdateQueue->waitUntilAllOperationsAreFinished();
    mMasterDBUpdates->waitUntilAllOperationsAreFinished();
}

void KVServerDatabaseUpdater::waitForAllUpdates()
{
    mBackupUpdateQueue->waitUntilAllOperationsAreFinished();
    mLinkUpdateQueue->waitUntilAllOperationsAreFinished();
    mMasterDBUpdates->waitUntilAllOperationsAreFinished();
}

bool KVServerDatabaseUpdater::writeIntoMirror(const QVariantList &batch)
{
    const auto mirror = mMirror();
    const bool written = mirror && mirror->updateDataIntoAccountDB(batch);
    if (written)
        mUpdateCount += batch.size();
    return written;
}

// A batch the mirror refuses while the backup runs is kept in the checksum
// table, so this run's own links still find the uploads; after the run the
// table is emptied, so the batch would be lost there anyway.
void KVServerDatabaseUpdater::updateBackupRecordsIntoServerDB(const QVariantList &batch)
{
    if (mirrorPresent()) {
        mBackupUpdateQueue->addOperation([this, batch] {
            if (batch.isEmpty())
                return;
            const bool written = writeIntoMirror(batch);
            if (!written && !mDidComplete) {
                const auto db = mDatabase();
                const bool kept = db && db->updateBackupDetailsIntoChekcksumTable(batch);
                trace(QStringLiteral("CheckSumUpdater:Server db update failed,Insert/Update records count:%1 result:%2 "
                                     "updateCount:%3")
                          .arg(batch.size())
                          .arg(int(kept))
                          .arg(mUpdateCount.load()));
                return;
            }
            trace(QStringLiteral("ServerDBUpdater:Backup:Server db update records count:%1 result:%2 updatecount:%3")
                      .arg(batch.size())
                      .arg(int(written))
                      .arg(mUpdateCount.load()));
        });
        return;
    }
    if (mDidComplete)
        return;
    mMasterDBUpdates->addOperation([this, batch] {
        if (batch.isEmpty())
            return;
        const auto db = mDatabase();
        const bool kept = db && db->updateBackupDetailsIntoChekcksumTable(batch);
        trace(QStringLiteral("CheckSumUpdater:Insert/Update records count:%1 result:%2").arg(batch.size()).arg(int(kept)));
    });
}

// A link only says where content already on the account was linked: with
// no mirror to keep it in, it has nowhere useful to go.
void KVServerDatabaseUpdater::updateLinkRecordsIntoServerDB(const QVariantList &batch)
{
    if (!mirrorPresent())
        return;
    mLinkUpdateQueue->addOperation([this, batch] {
        if (batch.isEmpty())
            return;
        const bool written = writeIntoMirror(batch);
        trace(QStringLiteral("ServerDBUpdater:Link:Insert/Update records count:%1 updateCount:%2 result:%3")
                  .arg(batch.size())
                  .arg(mUpdateCount.load())
                  .arg(int(written)));
    });
}
