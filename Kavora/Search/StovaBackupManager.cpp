#include "Kavora/Search/StovaBackupManager.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/StovaLib/StovaToolFiles.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <numeric>

namespace kavora::app {

namespace {

using Core = kavora::stova::StovaBackupManager;

QString detail(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A user or server name the tool could take for an option, a path or a
// second remote.
bool isPlainRemoteValue(const QString &value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]*$"));
    return plain.match(value).hasMatch();
}

} // namespace

bool AppTransferSide::setAccount(const QVariantMap &userDetails, QString *refusal)
{
    mUser = detail(userDetails, "KavoraUsername").toLower();
    mServer = detail(userDetails, "serverName");
    const QString port = detail(userDetails, "stovasrvrport");
    bool number = false;
    const int portNumber = port.toInt(&number);
    QString why;
    if (!isPlainRemoteValue(mUser))
        why = QStringLiteral("The account's name cannot name a remote of the storage tool.");
    else if (!isPlainRemoteValue(mServer))
        why = QStringLiteral("The account's server is no host name or address.");
    else if (!port.isEmpty() && (!number || portNumber < 1 || portNumber > 65535))
        why = QStringLiteral("The account's port %1 is no port.").arg(port);
    else if (!mSecrets.isValid())
        why = QStringLiteral("The restore's private folder could not be made.");
    if (why.isEmpty()) {
        const QString password = kavora::stova::StovaToolFiles::writeSecretFile(
            mSecrets.path(), QStringLiteral("pwd"), KVStringExtensions::decryptedString(detail(userDetails, "Password")));
        const QString key = kavora::stova::StovaToolFiles::writeSecretFile(
            mSecrets.path(), QStringLiteral("key"), KVStringExtensions::decryptedString(detail(userDetails, "pvtkey")));
        if (password.isEmpty() || key.isEmpty())
            why = QStringLiteral("The restore's secret files could not be written.");
        else
            mArguments = {ProxyController().proxyArgument(),
                          QStringLiteral("--port=%1").arg(port.isEmpty() ? QStringLiteral("443") : port),
                          QStringLiteral("--password-file=") + password, QStringLiteral("--pvt-key=") + key};
    }
    if (refusal)
        *refusal = why;
    return why.isEmpty();
}

QString AppTransferSide::remoteSpec(const QString &path) const
{
    return kavora::stova::StovaToolFiles::remoteSpec(mUser, mServer, path);
}

void AppTransferSide::trace(const QString &line, bool) const
{
    KVAppTrace::log(line);
}

StovaBackupManager::StovaBackupManager(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

StovaBackupManager::~StovaBackupManager()
{
    CancelBackupProcess();
    if (mWorker.joinable())
        mWorker.join();
}

QString StovaBackupManager::listedName(const QString &fileName)
{
    // Files only: a folder is searched for its files first.
    const QString name = RestoreTreeModel::restorablePath(fileName);
    return name.isEmpty() || name.endsWith(QLatin1Char('/')) ? QString() : QLatin1Char('/') + name;
}

bool StovaBackupManager::startRestore(QString *refusal)
{
    // The trace names the reason; an empty set has its own line.
    const auto refuse = [&](const QString &reason, const QString &traced = QString()) {
        KVAppTrace::log(traced.isEmpty() ? QStringLiteral("Exit of ExecuteBackup: %1").arg(reason) : traced);
        if (refusal)
            *refusal = reason;
        return false;
    };
    KVAppTrace::log(QStringLiteral("In ExecuteBackup"));
    if (mStarted)
        return refuse(QStringLiteral("A restore runs already."));
    if (!QFileInfo(mTravineExecutorPath).isExecutable())
        return refuse(QStringLiteral("The storage tool %1 is missing.").arg(mTravineExecutorPath));
    if (!QFileInfo(mBackupSourceFolder).isDir() || !QFileInfo(mBackupSourceFolder).isWritable())
        return refuse(QStringLiteral("The restore folder %1 cannot be written.").arg(mBackupSourceFolder));
    if (mApplicationSupportFolderPath.isEmpty() || !QDir().mkpath(mApplicationSupportFolderPath))
        return refuse(QStringLiteral("The restore's operation folder cannot be made."));
    mPaths.clear();
    mSizes.clear();
    mFolders.clear();
    for (const QVariant &value : std::as_const(mFileFolderSetForOperation)) {
        const QVariantMap item = value.toMap();
        const bool folder = detail(item, "FileType") == QLatin1String("Folder");
        if (!folder && detail(item, "FileType") != QLatin1String("File"))
            return refuse(QStringLiteral("\"%1\" is neither a file nor a folder.").arg(detail(item, "FileName").simplified()));
        QString given = detail(item, "FileName");
        if (folder && given.size() > 1 && given.endsWith(QLatin1Char('/')))
            given.chop(1);
        const QString name = listedName(given);
        if (name.isEmpty())
            return refuse(QStringLiteral("The name \"%1\" cannot be restored safely.").arg(detail(item, "FileName").simplified()));
        if (folder) {
            mFolders << name;
            continue;
        }
        mPaths << name;
        mSizes << qMax<qint64>(0, item.value(QStringLiteral("fileSize")).toLongLong());
    }
    if (mPaths.isEmpty() && mFolders.isEmpty())
        return refuse(QStringLiteral("No file to restore."), QStringLiteral("Exit of ExecuteBackup: due to no files/folders in backupset"));
    QString why;
    if (!mSide.setAccount(mUserDetails, &why))
        return refuse(why);
    mStartTime = QDateTime::currentDateTime();
    mStarted = true;
    mIsRunning = true;
    if (mFolders.isEmpty()) {
        writeRestoreObjectsToFile();
    } else {
        KVAppTrace::log(QStringLiteral("Restore searches %1 folder(s) for their files").arg(mFolders.size()));
        mFolderIndex = 0;
        remoteRestoreEnumeratorAtPathStova();
    }
    KVAppTrace::log(QStringLiteral("Exit of ExecuteBackup"));
    return true;
}

void StovaBackupManager::remoteRestoreEnumeratorAtPathStova()
{
    if (mIsBackupCancel) {
        mIsRunning = false;
        emit restoreEnded(int(Core::Outcome::Cancelled), QString());
        return;
    }
    if (mFolderIndex >= mFolders.size()) {
        writeRestoreObjectsToFile();
        return;
    }
    // Every file below the folder: its own search, with no key.
    mFolderFiles = 0;
    mSearch = new StovaSearchController(mUserDetails, this);
    mSearch->setPathRoot(mFolders.at(mFolderIndex));
    mSearch->setSearchKey(QString());
    connect(mSearch, &StovaSearchController::searchDidReceiveData, this, [this](const QVariantList &hits) {
        for (const QVariant &value : hits) {
            const QVariantMap hit = value.toMap();
            const QString given = detail(hit, "FileName");
            if (given.endsWith(QLatin1Char('/')) || detail(hit, "FileType") == QLatin1String("D"))
                continue;
            const QString name = listedName(given);
            if (name.isEmpty()) {
                ++mSearchFailures;
                mFailures << QStringLiteral("%1: the name cannot be restored safely").arg(given.simplified());
                continue;
            }
            mPaths << name;
            mSizes << qMax<qint64>(0, detail(hit, "FileSize").toLongLong());
            ++mFolderFiles;
        }
    });
    connect(mSearch, &StovaSearchController::searchDidFinishSuccessfully, this, [this] { folderSearched(QString()); });
    connect(mSearch, &StovaSearchController::searchDidFailWithError, this,
            [this](const QString &error) { folderSearched(error.isEmpty() ? QStringLiteral("the search failed") : error); });
    mSearch->startSearch();
}

void StovaBackupManager::folderSearched(const QString &failure)
{
    const QString folder = mFolders.value(mFolderIndex);
    if (!failure.isEmpty()) {
        // The folder's files are not known: it is not restored.
        ++mSearchFailures;
        mFailures << QStringLiteral("%1: its files could not be listed: %2").arg(folder, failure.trimmed());
    } else if (mFolderFiles == 0) {
        mFailures << tr("Empty Folder encountered: %1").arg(folder);
    }
    if (mSearch)
        mSearch->deleteLater();
    ++mFolderIndex;
    // Out of the search's own signal before the next one starts.
    QMetaObject::invokeMethod(this, [this] { remoteRestoreEnumeratorAtPathStova(); }, Qt::QueuedConnection);
}

void StovaBackupManager::writeRestoreObjectsToFile()
{
    // A file chosen itself and found again by its chosen folder's search
    // is restored, and counted in the total, once.
    QList<qint64> sizes = mSizes;
    const QStringList paths = Core::withoutRepeats(mPaths, &sizes);
    if (paths.isEmpty()) {
        mIsRunning = false;
        mFailureCount = mSearchFailures;
        emit restoreEnded(int(Core::Outcome::Failed),
                          tr("Unable to get the filelist due to following reasons:\n1. Empty folder(s) selected for restore.\n2. "
                             "Intermittent internet connection."));
        return;
    }
    mManager = std::make_unique<Core>(true, mSide);
    mManager->setDelegate(this);
    mManager->setExecutorPath(mTravineExecutorPath);
    mManager->setApplicationSupportFolder(mApplicationSupportFolderPath);
    mManager->setBackupSourceFolder(mBackupSourceFolder);
    mManager->setRetryDelayMs(mRetryDelayMs);
    mManager->setTotalRestoreSize(sizes);
    mTotalBytes = std::accumulate(sizes.cbegin(), sizes.cend(), qint64(0));
    // The first half of the files goes to engine one, the rest to engine two.
    mManager->setSplitPoint((paths.size() + 1) / 2);
    mFilesConsidered = paths.size();
    KVAppTrace::log(QStringLiteral("Restore of %1 file(s) by two engines into %2").arg(paths.size()).arg(mBackupSourceFolder));
    mWorker = std::thread([this, paths] { run(paths); });
}

bool StovaBackupManager::waitForRetry()
{
    std::unique_lock lock(mWaitLock);
    while (!mIsBackupCancel) {
        if (mManager->hasRetryDue())
            return true;
        mWait.wait_for(lock, std::chrono::milliseconds(100));
    }
    return false;
}

void StovaBackupManager::run(QStringList paths)
{
    // The tool writes each file over whatever stands at its place below the
    // folder: the user's files there are kept aside first, and once the
    // engines have ended each one that differs from its restored copy is
    // back under its name, the restored copy beside it. Nobody was asked,
    // so both are kept.
    const QString kAllLists = QStringLiteral("restore");
    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth);
    QStringList targets;
    targets.reserve(paths.size());
    for (const QString &path : std::as_const(paths))
        targets << QDir::cleanPath(mBackupSourceFolder + path);
    // What an earlier run of the application left aside in these folders
    // (it died before settling) is put back first; the folders are written
    // down before anything is kept aside in them, for the next start should
    // this run die.
    KVRestoreKeptAsideRecord keptAside(KVAppUser::keptAsideRecordsFolder());
    QStringList notes;
    if (!keptAside.add(targets))
        notes << QStringLiteral("the restore's folders could not be written down in %1").arg(keptAside.folder());
    notes += existing.settleLeftBehindBeside(targets);
    notes += existing.guard(kAllLists, targets);
    for (const QString &note : std::as_const(notes))
        KVAppTrace::log(note);
    Core::Outcome outcome = mManager->start(paths);
    // A list set aside after a lost connection runs again once its wait is
    // over; the manager gives a list up after its last retry.
    for (int round = 0; outcome == Core::Outcome::PartlyFailed && round < Core::kRetryLimit; ++round) {
        const QStringList waiting = mManager->waitingPaths();
        if (waiting.isEmpty() || !waitForRetry())
            break;
        outcome = mManager->start(waiting);
    }
    for (const QString &note : existing.settleAll().notes)
        KVAppTrace::log(note);
    keptAside.drop();
    if (mIsBackupCancel)
        outcome = Core::Outcome::Cancelled;
    const int success = mSuccessCount;
    mFailureCount = int(qMax<qint64>(0, mFilesConsidered - success)) + mSearchFailures;
    if (outcome == Core::Outcome::Done && mFailureCount > 0)
        outcome = Core::Outcome::PartlyFailed;
    KVAppTrace::log(outcome == Core::Outcome::Done ? QStringLiteral("Sync down completed")
                                                   : QStringLiteral("Sync down could not be completed"));
    mIsRunning = false;
    emit restoreEnded(int(outcome), mOutcomeMessage);
}

void StovaBackupManager::pause(bool paused)
{
    if (mManager && mIsRunning)
        mManager->pause(paused);
}

void StovaBackupManager::CancelBackupProcess()
{
    if (!mIsRunning)
        return;
    mIsBackupCancel = true;
    if (mManager)
        mManager->CancelBackupProcess();
    // A folder's search under way ends, and the restore with it.
    if (!mManager && mSearch) {
        mSearch->disconnect(this);
        mSearch->cancelSearch();
        mSearch->deleteLater();
        QMetaObject::invokeMethod(this, [this] { remoteRestoreEnumeratorAtPathStova(); }, Qt::QueuedConnection);
    }
    mWait.notify_all();
}

void StovaBackupManager::operationDidStart(kavora::stova::StovaBackupManager *)
{
    emit restoreDidStart();
}

void StovaBackupManager::operationDidReceiveData(const QString &, const QString &, const QString &, bool)
{
    ++mSuccessCount;
}

void StovaBackupManager::operationDidReceiveErrors(const QString &relativePath, const QString &message)
{
    mFailures << QStringLiteral("%1: %2").arg(relativePath, message);
}

void StovaBackupManager::operationDidReceiveProgress(const QVariantMap &record)
{
    // The page's record: the words and figures as a person reads them.
    QVariantMap shown = record;
    const double done = record.value(QStringLiteral("TotalTrasferedSize")).toDouble();
    shown.insert(QStringLiteral("percentage"), QString::number(record.value(QStringLiteral("percentage")).toDouble(), 'f', 0));
    shown.insert(QStringLiteral("speed"),
                 TRUtility::formatedFileSizeInBits(record.value(QStringLiteral("averageSpeed"))) + QStringLiteral("/s"));
    shown.insert(QStringLiteral("transferSpeed"), QStringLiteral("%1 %2 %3")
                                                      .arg(TRUtility::formatedFileSizeAsString(qint64(done)), tr("out of"),
                                                           TRUtility::formatedFileSizeAsString(mTotalBytes)));
    const qint64 left = record.value(QStringLiteral("estimatedTime")).toLongLong();
    shown.insert(QStringLiteral("estimatedTime"), KVDisplayFormat::duration(left));
    emit progressReceived(shown);
}

void StovaBackupManager::operationElapsedTimeString(const QString &elapsed)
{
    emit elapsedTimeChanged(elapsed);
}

void StovaBackupManager::operationStartedRetrying()
{
    ++mRetries;
}

void StovaBackupManager::operationDidFinishSuccessfully(kavora::stova::StovaBackupManager *)
{
    mOutcomeMessage.clear();
}

void StovaBackupManager::operationDidFailWithError(const QString &message, kavora::stova::StovaBackupManager *)
{
    mOutcomeMessage = message;
}

void StovaBackupManager::operationDidFailWithOverQuota(const QString &message)
{
    mOutcomeMessage = message;
}

void StovaBackupManager::operationDidCancel(kavora::stova::StovaBackupManager *)
{
    mOutcomeMessage.clear();
}

} // namespace kavora::app
