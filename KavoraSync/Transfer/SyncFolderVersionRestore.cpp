#include "KavoraSync/Transfer/SyncFolderVersionRestore.h"

#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/KVVersionNames.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Names kept of those the search refused, for the message; the rest are counted.
constexpr qsizetype kRefusedNamesKept = 100;

QString withoutTrailingSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

SyncFolderVersionRestore::SyncFolderVersionRestore(Request request) : mRequest(std::move(request))
{
    mRequest.folder = withoutTrailingSlash(mRequest.folder);
    mRequest.destination = withoutTrailingSlash(mRequest.destination);
}

QString SyncFolderVersionRestore::entryForHit(const QVariantMap &hit, qint64 folderVersion)
{
    const QString name = hit.value(QStringLiteral("FileName")).toString();
    const qint64 version =
        KVVersionNames::versionAtFolderState(hit.value(QStringLiteral("VersionInfo")).toLongLong(), folderVersion);
    return version >= 1 ? KVVersionNames::versionedName(name, version) : name;
}

bool SyncFolderVersionRestore::holdsWorkNotOnServer(const QString &target, qint64 serverSize, const QString &serverTime)
{
    const QFileInfo local(target);
    if (local.isSymLink() || !local.isFile())
        return false;
    if (local.size() != serverSize)
        return true;
    const QDateTime stored = SyncDateText::dateFromString(serverTime);
    return !stored.isValid() || local.lastModified().toSecsSinceEpoch() > stored.toSecsSinceEpoch();
}

QString SyncFolderVersionRestore::labelOfVersion(qint64 back)
{
    switch (back) {
    case 0: return QStringLiteral("Most Recent");
    case 1: return QStringLiteral("2nd Most Recent");
    case 2: return QStringLiteral("3rd Most Recent");
    default: return QStringLiteral("%1th Most Recent").arg(back + 1);
    }
}

QString SyncFolderVersionRestore::refusalReason(const QString &name, const QString &folder)
{
    if (const QString reason = KVServerNames::refusalReason(name); !reason.isEmpty())
        return reason;
    return KVVersionNames::belowFolderRefusal(name, folder);
}

QString SyncFolderVersionRestore::target(const QString &name) const
{
    return mRequest.destination + name;
}

void SyncFolderVersionRestore::searchDidReceiveData(const QVariantList &hits, kavora::sync::StovaSearchController *)
{
    for (const QVariant &value : hits) {
        if (!takesOneMoreName())
            return;
        const QVariantMap hit = value.toMap();
        const QString name = hit.value(QStringLiteral("FileName")).toString();
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (const QString reason = refusalReason(name, mRequest.folder); !reason.isEmpty()) {
            noteRefused(name, reason);
            continue;
        }
        const qint64 size = hit.value(QStringLiteral("FileSize")).toLongLong();
        const QString entry = entryForHit(hit, mRequest.folderVersion);
        mEntries << entry;
        if (entry != name)
            mEntryByName.insert(name, entry);
        mSizes << size;
        // Every local file the restore would replace is kept aside; which
        // of them hold work is told when the engines have ended (an edit
        // made while they ran counts).
        const QString local = target(name);
        if (QFileInfo(local).isFile())
            mHeldTargets << local;
        if (mRequest.destinationIsSyncFolder)
            mServerCopies.insert(local, {size, hit.value(QStringLiteral("FileModificationDate")).toString()});
    }
}

void SyncFolderVersionRestore::searchDidRefuseHit(const QString &name, const QString &reason,
                                                  kavora::sync::StovaSearchController *)
{
    if (takesOneMoreName())
        noteRefused(name, reason);
}

bool SyncFolderVersionRestore::takesOneMoreName()
{
    if (mEntries.size() + mResult.refusedCount < kMaximumNames)
        return true;
    // A listing this long is a folder too large to restore whole, or a
    // server that does not stop: nothing more is held, nothing is written.
    if (!mTooManyNames)
        SyncTrace::daemon(QStringLiteral("Folder version restore: the search gave more than %1 names; it is stopped\n")
                              .arg(kMaximumNames));
    mTooManyNames = true;
    mSearch.cancelSearch();
    return false;
}

void SyncFolderVersionRestore::noteRefused(const QString &name, const QString &reason)
{
    SyncTrace::daemon(
        QStringLiteral("Folder version restore: \"%1\" is left out: %2\n").arg(KVServerNames::printable(name), reason));
    if (++mResult.refusedCount <= kRefusedNamesKept)
        mResult.refused << QStringLiteral("%1: %2").arg(KVServerNames::printable(name), reason);
}

void SyncFolderVersionRestore::searchDidFailWithError(const QString &error, kavora::sync::StovaSearchController *)
{
    mSearchError = error.isEmpty() ? QStringLiteral("the search of the folder failed") : error;
}

void SyncFolderVersionRestore::operationDidReceiveData(const QString &, const QString &, const QString &, bool)
{
    ++mResult.restored;
    if (mProgress)
        mProgress(mResult.restored, mResult.considered);
}

void SyncFolderVersionRestore::operationDidReceiveErrors(const QString &relativePath, const QString &message)
{
    SyncTrace::daemon(QStringLiteral("Folder version restore: %1: %2\n").arg(relativePath, message));
}

void SyncFolderVersionRestore::cancel()
{
    {
        std::lock_guard lock(mWaitLock);
        mCancelled = true;
    }
    mWait.notify_all();
    mSearch.cancelSearch();
    mManager.CancelBackupProcess();
}

bool SyncFolderVersionRestore::waitForRetry()
{
    std::unique_lock lock(mWaitLock);
    while (!mCancelled) {
        if (mManager.hasRetryDue())
            return true;
        // The due time is the manager's; a look a tenth of a second apart
        // starts the retry in time, and a cancel wakes the wait at once.
        mWait.wait_for(lock, std::chrono::milliseconds(100));
    }
    return false;
}

SyncFolderVersionRestore::Result SyncFolderVersionRestore::run()
{
    mResult = Result();
    mEntries.clear();
    mSizes.clear();
    mHeldTargets.clear();
    mEntryByName.clear();
    mServerCopies.clear();
    mSearchError.clear();
    mTooManyNames = false;
    SyncTrace::daemon(QStringLiteral("In ExecuteRestore: folder %1 as it stood %2 version(s) back into %3\n")
                          .arg(mRequest.folder)
                          .arg(mRequest.folderVersion)
                          .arg(mRequest.destination));

    // The restore set: the folder as it stood then.
    mSearch.setExecutorPath(mRequest.executable);
    mSearch.setUser(mRequest.user);
    mSearch.setDelegate(this);
    // A folder of its own: another run of the tool may search at once.
    QDir().mkpath(mRequest.applicationFolder + QStringLiteral("/Operation"));
    QTemporaryDir searchFolder(mRequest.applicationFolder + QStringLiteral("/Operation/folderVersionSearch-XXXXXX"));
    if (!searchFolder.isValid()) {
        mResult.message = QStringLiteral("The folder's files could not be listed: %1").arg(searchFolder.errorString());
        return mResult;
    }
    mSearch.setOutputFolder(searchFolder.path());
    mSearch.setPathRoot(mRequest.folder);
    mSearch.setSearchKey(QString());
    mSearch.setIsFolderVersionRestore(mRequest.folderVersion >= 1);
    mSearch.setFolderVersion(mRequest.folderVersion);
    const bool searched = !mCancelled && mSearch.startSearch();
    searchFolder.remove();
    if (mTooManyNames) {
        mResult.message = QStringLiteral("The folder holds more than %1 files; restore a folder inside it.").arg(kMaximumNames);
        return mResult;
    }
    if (mCancelled || mSearch.searchWasCancelled()) {
        mResult.cancelled = true;
        mResult.message = QStringLiteral("The restore was cancelled.");
        return mResult;
    }
    if (!searched) {
        mResult.message = QStringLiteral("The folder's files could not be listed: %1").arg(mSearchError);
        return mResult;
    }
    mResult.considered = mEntries.size();
    if (mEntries.isEmpty()) {
        mResult.message = QStringLiteral("Failed to continue the Restore operation. Reason : There are no files to restore");
        return mResult;
    }

    // Local files are kept aside while the engines run.
    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth);
    // In the sync folder a file that is the server's current copy takes the
    // older version; one holding work the server does not stays, the older
    // version beside it. Elsewhere every file that differs stays.
    if (mRequest.destinationIsSyncFolder) {
        existing.setMayReplace([this](const QString &target, const QString &kept) {
            const auto copy = mServerCopies.constFind(target);
            return copy != mServerCopies.cend() && !holdsWorkNotOnServer(kept, copy->size, copy->time);
        });
    }
    const QString guardKey = mRequest.applicationFolder + QStringLiteral("/Operation/folderVersion");
    for (const QString &note : existing.guard(guardKey, mHeldTargets))
        SyncTrace::daemon(note + QLatin1Char('\n'));

    mManager.setOperationName(QStringLiteral("folderVersion"));
    mManager.setuserInfo(mRequest.user);
    mManager.setExecutorPath(mRequest.executable);
    mManager.setApplicationSupportFolder(mRequest.applicationFolder);
    mManager.setBackupSourceFolder(mRequest.destination);
    mManager.setDelegate(this);
    mManager.setEntriesByReportedName(mEntryByName);
    if (mRequest.retryDelayMs > 0)
        mManager.setRetryDelayMs(mRequest.retryDelayMs);
    mManager.setTotalRestoreSize(mSizes);
    mManager.setSplitPoint((mEntries.size() + 1) / 2);
    StovaBackupManager::Outcome outcome = mManager.start(mEntries);
    // A list set aside after a lost connection runs again once its wait is
    // over, as the sync pass runs it; the manager gives a list up after its
    // last retry.
    for (int round = 0; outcome == StovaBackupManager::Outcome::PartlyFailed && round < StovaBackupManager::kRetryLimit;
         ++round) {
        const QStringList waiting = mManager.waitingPaths();
        if (waiting.isEmpty() || !waitForRetry())
            break;
        outcome = mManager.start(waiting);
    }
    if (mCancelled)
        outcome = StovaBackupManager::Outcome::Cancelled;

    // A run stopped midway leaves hidden partial copies beside the files it
    // was writing; the files they were meant to replace are untouched.
    // In the sync folder they may be the engine's own downloads under way:
    // the engine's own sweep removes those a stopped run left there.
    if (outcome != StovaBackupManager::Outcome::Done && !mRequest.destinationIsSyncFolder) {
        QSet<QString> folders;
        for (const QString &entry : std::as_const(mEntries))
            folders.insert(QFileInfo(mRequest.destination + entry).path());
        for (const QString &folder : std::as_const(folders)) {
            QDir dir(folder);
            for (const QString &partial : dir.entryList(SyncToolInvocation::halfDownloadedNameFilters(), QDir::Files | QDir::Hidden))
                dir.remove(partial);
        }
    }
    const KavoraRestoreExistingFiles::Settled settled = existing.settleAll();
    for (const QString &note : settled.notes)
        SyncTrace::daemon(note + QLatin1Char('\n'));
    mResult.keptBoth = int(settled.counts.keptBoth);
    switch (outcome) {
    case StovaBackupManager::Outcome::Done:
        mResult.succeeded = true;
        break;
    case StovaBackupManager::Outcome::Cancelled:
        mResult.cancelled = true;
        mResult.message = QStringLiteral("The restore was cancelled.");
        break;
    default:
        mResult.message = mManager.lastError().isEmpty() ? QStringLiteral("The storage tool failed.") : mManager.lastError();
        break;
    }
    return mResult;
}
