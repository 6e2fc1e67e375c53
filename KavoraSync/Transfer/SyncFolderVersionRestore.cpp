#include "KavoraSync/Transfer/SyncFolderVersionRestore.h"

#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Distances the server still keeps a version for.
constexpr qint64 kNearestDistance = 1;
constexpr qint64 kFarthestDistance = 29;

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
    const qint64 distance = hit.value(QStringLiteral("VersionInfo")).toLongLong() - folderVersion;
    if (folderVersion < 1 || distance < kNearestDistance || distance > kFarthestDistance)
        return name;
    return SyncToolInvocation::versionedName(name, distance);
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
    const QString base = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    if (!name.startsWith(base) || name.size() == base.size())
        return QStringLiteral("it does not lie below the restored folder %1").arg(folder);
    return QString();
}

QString SyncFolderVersionRestore::target(const QString &name) const
{
    return mRequest.destination + name;
}

void SyncFolderVersionRestore::searchDidReceiveData(const QVariantList &hits, kavora::sync::StovaSearchController *)
{
    for (const QVariant &value : hits) {
        const QVariantMap hit = value.toMap();
        const QString name = hit.value(QStringLiteral("FileName")).toString();
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (const QString reason = refusalReason(name, mRequest.folder); !reason.isEmpty()) {
            SyncTrace::daemon(QStringLiteral("Folder version restore: \"%1\" is left out: %2\n")
                                  .arg(KVServerNames::printable(name), reason));
            mResult.refused << QStringLiteral("%1: %2").arg(KVServerNames::printable(name), reason);
            continue;
        }
        const qint64 size = hit.value(QStringLiteral("FileSize")).toLongLong();
        mEntries << entryForHit(hit, mRequest.folderVersion);
        mSizes << size;
        const QString local = target(name);
        const bool keep = mRequest.destinationIsSyncFolder
                              ? holdsWorkNotOnServer(local, size, hit.value(QStringLiteral("FileModificationDate")).toString())
                              : QFileInfo(local).isFile();
        if (keep)
            mHeldTargets << local;
    }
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
    mCancelled = true;
    mSearch.cancelSearch();
    mManager.CancelBackupProcess();
}

SyncFolderVersionRestore::Result SyncFolderVersionRestore::run()
{
    mResult = Result();
    mEntries.clear();
    mSizes.clear();
    mHeldTargets.clear();
    mSearchError.clear();
    SyncTrace::daemon(QStringLiteral("In ExecuteRestore: folder %1 as it stood %2 version(s) back into %3\n")
                          .arg(mRequest.folder)
                          .arg(mRequest.folderVersion)
                          .arg(mRequest.destination));

    // The restore set: the folder as it stood then.
    mSearch.setExecutorPath(mRequest.executable);
    mSearch.setUser(mRequest.user);
    mSearch.setDelegate(this);
    mSearch.setOutputFolder(mRequest.applicationFolder + QStringLiteral("/Operation/folderVersionSearch"));
    mSearch.setPathRoot(mRequest.folder);
    mSearch.setSearchKey(QString());
    mSearch.setIsFolderVersionRestore(mRequest.folderVersion >= 1);
    mSearch.setFolderVersion(mRequest.folderVersion);
    const bool searched = !mCancelled && mSearch.startSearch();
    QDir(mRequest.applicationFolder + QStringLiteral("/Operation/folderVersionSearch")).removeRecursively();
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

    // Local work the server does not hold is kept aside while the engines run.
    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth);
    const QString guardKey = mRequest.applicationFolder + QStringLiteral("/Operation/folderVersion");
    for (const QString &note : existing.guard(guardKey, mHeldTargets))
        SyncTrace::daemon(note + QLatin1Char('\n'));

    mManager.setOperationName(QStringLiteral("folderVersion"));
    mManager.userInfo() = mRequest.user;
    mManager.setExecutorPath(mRequest.executable);
    mManager.setApplicationSupportFolder(mRequest.applicationFolder);
    mManager.setBackupSourceFolder(mRequest.destination);
    mManager.setDelegate(this);
    mManager.setIsFolderVersionRestore(true);
    mManager.setFolderVersion(mRequest.folderVersion);
    mManager.setTotalRestoreSize(mSizes);
    mManager.setSplitPoint((mEntries.size() + 1) / 2);
    const StovaBackupManager::Outcome outcome = mManager.start(mEntries);

    // A run stopped midway leaves hidden partial copies beside the files it
    // was writing; the files they were meant to replace are untouched.
    if (outcome != StovaBackupManager::Outcome::Done) {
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
