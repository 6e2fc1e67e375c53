#include "KavoraSync/Database/DBManager.h"

#include "KavoraSync/Database/DBManagerDelegate.h"
#include "KavoraSync/Database/DataBaseWrapper.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/SyncChecksumMirror.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncQueueWriter.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>

using kavora::sync::DataBaseWrapper;

namespace {

const QString kUserKey = QStringLiteral("Kavora username");
const QString kRootKey = QStringLiteral("backupsetArray");
const QString kConsoleKey = QStringLiteral("ConsoleUserName");

QString rootFrom(const QVariant &value)
{
    const QString root = value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList
                             ? value.toStringList().value(0)
                             : value.toString();
    return root.size() > 1 && root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
}


} // namespace

DBManager::DBManager(const QVariantMap &details, bool shouldUpdateBKUPStatus, const Links &links, int intervalMs)
    : userDetails(details)
    , mSyncRootPath(rootFrom(details.value(kRootKey)))
    , m_consoleUser(details.value(kConsoleKey).toString())
    , isCDP(shouldUpdateBKUPStatus)
    , mLinks(links)
    , mIntervalMs(intervalMs)
{
    SyncTrace::daemon(QStringLiteral("DBmanager Initialization called"));
    if (mLinks.sharedSupportFilePController)
        pathToUpdate = mLinks.sharedSupportFilePController->pathForApplicationFile(108);
    if (!pathToUpdate.isEmpty() && !QFileInfo::exists(pathToUpdate)) {
        QDir().mkpath(pathToUpdate);
        QFile::setPermissions(pathToUpdate, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!pathToUpdate.isEmpty()) {
        mSharedFolders = std::make_unique<KVDatabaseWrapper>();
        // Its table is there from the first start on; a later start finds
        // it made (no error asked for: the file stays open either way).
        mSharedFolders->initializeSharedDbAtPath(pathToUpdate);
    }
}

DBManager::~DBManager()
{
    stopDBOperationImmediately();
    if (mDBThraed)
        mDBThraed->wait();
    delete mWorker;
    delete mDBThraed;
    if (mSharedFolders)
        mSharedFolders->unInitializeSharedDatabase();
}

void DBManager::setDelegate(DBManagerDelegate *newDelegate)
{
    delegate = newDelegate;
}

QString DBManager::syncRootPath() const
{
    return mSyncRootPath;
}

QString DBManager::syncUser() const
{
    return userDetails.value(kUserKey).toString();
}

QString DBManager::dedupFolder() const
{
    return mLinks.sharedSupportFilePController ? mLinks.sharedSupportFilePController->pathForApplicationFile(68) : QString();
}

bool DBManager::isDbMerge() const
{
    return isDbMergeFlag;
}

// ---- thread

void DBManager::startDBOperation()
{
    stopDBOperationFlag = false;
    stopDBOperationImmidietly = false;
    if (isRunning())
        return;
    // A query queued on a thread that ended never ran to clear its flag.
    isDBQueryForBackupInRun = false;
    isDBQueryForRestoreInRun = false;
    if (mDBThraed) {
        mDBThraed->wait();
        delete mWorker;
        delete mDBThraed;
    }
    mDBThraed = new QThread;
    mDBThraed->setObjectName(QStringLiteral("DBManager"));
    mWorker = new QObject;
    mWorker->moveToThread(mDBThraed);
    QObject::connect(mDBThraed, &QThread::started, mWorker, [this] {
        auto *timer = new QTimer(mWorker);
        timer->setInterval(mIntervalMs);
        QObject::connect(timer, &QTimer::timeout, mWorker, [this] { updaterTimer(); });
        timer->start();
    });
    QObject::connect(mDBThraed, &QThread::finished, mWorker, [this] {
        if (delegate)
            delegate->didDBOperationStoped(this);
    }, Qt::DirectConnection);
    mDBThraed->start();
}

bool DBManager::isRunning() const
{
    return mDBThraed && mDBThraed->isRunning();
}

void DBManager::runBetweenTicks(const std::function<void()> &work)
{
    if (isRunning() && QThread::currentThread() != mDBThraed)
        QMetaObject::invokeMethod(mWorker, work, Qt::BlockingQueuedConnection);
    else
        work();
}

void DBManager::stopDBOperation()
{
    stopDBOperationFlag = true;
}

void DBManager::stopDBOperationImmediately()
{
    stopDBOperationImmidietly = true;
    if (isRunning())
        QMetaObject::invokeMethod(mWorker, [this] { finishThread(); }, Qt::QueuedConnection);
}

void DBManager::finishThread()
{
    qDeleteAll(mWorker->findChildren<QTimer *>());
    QThread::currentThread()->quit();
}

// ---- adding changes

void DBManager::addEvent(const Event &event)
{
    {
        QMutexLocker lock(&mEventLock);
        mEvents.append(event);
    }
    passSoon();
}

void DBManager::passSoon()
{
    if (!isRunning() || mPassScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(mWorker, [this] {
        QTimer::singleShot(kCoalesceMs, mWorker, [this] {
            mPassScheduled = false;
            if (!stopDBOperationImmidietly)
                updaterTimer();
        });
    }, Qt::QueuedConnection);
}

void DBManager::whenWritten(std::function<void()> done)
{
    if (!done)
        return;
    if (!isRunning()) {
        done();
        return;
    }
    addEvent({Kind::Written, QString(), {}, std::move(done)});
}

void DBManager::addFileToBackup(const QString &absolutePath)
{
    if (absolutePath.isEmpty() || absolutePath.startsWith(QLatin1String("/private/")))
        return;
    addEvent({Kind::Backup, absolutePath, {}});
}

void DBManager::addFileToDelete(const QString &path)
{
    if (!path.isEmpty())
        addEvent({Kind::Delete, path, {}});
}

void DBManager::addFileToRename(const QVariantMap &record)
{
    if (!record.isEmpty())
        addEvent({Kind::Rename, QString(), record});
}

void DBManager::addOBFileToBackup(const QString &absolutePath)
{
    if (absolutePath.isEmpty() || absolutePath.startsWith(QLatin1String("/private/")))
        return;
    addEvent({Kind::OBBackup, absolutePath, {}});
}

void DBManager::addOBFileUploaded(const QString &absolutePath)
{
    if (QDir::isAbsolutePath(absolutePath))
        addEvent({Kind::OBUploaded, QDir::cleanPath(absolutePath), {}});
}

void DBManager::addOBFileToDelete(const QString &absolutePath)
{
    if (QDir::isAbsolutePath(absolutePath))
        addEvent({Kind::OBDelete, QDir::cleanPath(absolutePath), {}});
}

void DBManager::addDeleteFileEntryIntoRDDB(const QVariantMap &entry)
{
    if (entry.size() == 1)
        addEvent({Kind::RDEntry, QString(), entry});
}

void DBManager::addRenameFileEntryIntoRDDB(const QVariantMap &entry)
{
    if (entry.size() == 1)
        addEvent({Kind::RDEntry, QString(), entry});
}

void DBManager::deleteRcordFromRDDBFor(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!path.isEmpty())
            addEvent({Kind::RDRemove, path, {}});
    }
}

QVariantMap DBManager::queryRDDB() const
{
    if (!mLinks.commonDatabaseHandler)
        return QVariantMap();
    return mLinks.commonDatabaseHandler->queryRDDBAtPath(pathToUpdate, QString::fromLatin1(kRenameDeleteDatabase));
}

void DBManager::checkforFolderEntryToDelete(const QString &path)
{
    const QString full = !mSyncRootPath.isEmpty() && !path.startsWith(mSyncRootPath) ? mSyncRootPath + QLatin1Char('/') + path : path;
    if (QFileInfo(full).isDir())
        addEvent({Kind::FolderInSync, SyncFileRecord::relativePath(QDir::cleanPath(full), mSyncRootPath), {}});
}

// ---- tick

bool DBManager::updaterTimer()
{
    QList<Event> events;
    {
        QMutexLocker lock(&mEventLock);
        events.swap(mEvents);
    }
    // One journal per run of changes of one kind, in arrival order.
    for (qsizetype start = 0; start < events.size();) {
        qsizetype end = start;
        while (end < events.size() && events.at(end).kind == events.at(start).kind)
            ++end;
        runBatch(events.at(start).kind, events.mid(start, end - start));
        start = end;
    }
    bool merged = false;
    if (mLinks.commonDatabaseHandler && !stopDBOperationImmidietly) {
        merged = mLinks.commonDatabaseHandler->updateMasterDataBase(pathToUpdate, syncUser());
        // Out-of-box folders' journals fold into their own table.
        mLinks.commonDatabaseHandler->updateOBMasterDataBase(pathToUpdate, syncUser());
    }
    // What came before each waiter is merged now.
    for (const Event &event : std::as_const(events)) {
        if (event.kind == Kind::Written && !stopDBOperationImmidietly)
            event.done();
    }
    const bool busy = !events.isEmpty();
    const bool syncFolderChanged = std::any_of(events.cbegin(), events.cend(), [](const Event &event) {
        return event.kind == Kind::Backup || event.kind == Kind::Delete || event.kind == Kind::Rename;
    });
    if (syncFolderChanged && mWorkReady && !stopDBOperationImmidietly)
        mWorkReady();
    // The new files' journal was closed without waiting for the disk, so that
    // their upload starts without that wait; whenever a journal was merged
    // (now, or later than its tick: a merge held up by another open journal
    // or a busy master), the master's log is handed to its sync thread here,
    // after the cycle was told. A power cut before that sync loses at most
    // rows of new files, which the walk at the next start finds again (and
    // rows of the journals that wait for the disk at their close, as before).
    if (merged && mLinks.commonDatabaseHandler)
        mLinks.commonDatabaseHandler->syncMasterToDisk(pathToUpdate, syncUser());
    if (!busy && stopDBOperationFlag && QThread::currentThread() == mDBThraed)
        finishThread();
    return busy;
}

void DBManager::runBatch(Kind kind, const QList<Event> &events)
{
    QStringList paths;
    QList<QVariantMap> records;
    for (const Event &event : events) {
        paths.append(event.path);
        records.append(event.record);
    }
    switch (kind) {
    case Kind::Backup:
        threadToUpDateBackupFiles(paths);
        break;
    case Kind::Delete:
        threadToUpDateDeleteFiles(paths);
        break;
    case Kind::Rename:
        threadToUpDateRenameFiles(records);
        break;
    case Kind::OBBackup:
        threadToUpDateOBBackupFiles(paths, QStringLiteral("0"));
        break;
    case Kind::OBUploaded:
        threadToUpDateOBBackupFiles(paths, QStringLiteral("1"));
        break;
    case Kind::OBDelete:
        threadToUpDateOBDeleteFiles(paths);
        break;
    case Kind::FolderInSync:
        markFoldersInSync(paths);
        break;
    case Kind::RDEntry:
        if (mLinks.commonDatabaseHandler)
            mLinks.commonDatabaseHandler->updateRDDataBaseAtPath(pathToUpdate, QString::fromLatin1(kRenameDeleteDatabase),
                                                                 QVariantList(records.cbegin(), records.cend()));
        break;
    case Kind::RDRemove:
        if (mLinks.commonDatabaseHandler)
            mLinks.commonDatabaseHandler->deleteEntryFromRDDataBaseAtPath(pathToUpdate,
                                                                          QString::fromLatin1(kRenameDeleteDatabase), paths);
        break;
    case Kind::Written:
        break; // told after the merge
    }
}

bool DBManager::stopRequested(const QString &trace) const
{
    if (!stopDBOperationImmidietly)
        return false;
    SyncTrace::daemon(trace);
    return true;
}

// ---- journal batches

void DBManager::threadToUpDateBackupFiles(const QStringList &paths)
{
    const QVariantMap servedLocally =
        SyncCycleServices::sharedController() ? SyncCycleServices::sharedController()->DedupRestoreSet() : QVariantMap();
    const QString cdp = isCDP ? QStringLiteral("1") : QStringLiteral("0");
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {50, 0.5, false},
                           SyncJournalBatch::Durability::WithTheMaster);
    for (const QString &path : SyncJournalBatch::withoutDuplicates(paths)) {
        if (stopRequested(QStringLiteral("DBManager: threadToUpDateBackupFiles returning stopDBOperation flag set"))) {
            batch.abandon();
            return;
        }
        const QString relative = SyncFileRecord::relativePath(path, mSyncRootPath);
        const SyncFileRecord file = SyncFileRecord::of(path);
        if (!relative.isEmpty() && file.exists) {
            // A file copied in place of a download is already on the server.
            const bool onServer = servedLocally.contains(relative);
            batch.journal().insert(file.record(relative, onServer ? QStringLiteral("1") : QStringLiteral("0"), cdp,
                                               QStringLiteral("1"),
                                               onServer ? servedLocally.value(relative) : QVariant(QStringLiteral(" "))));
        }
        batch.entryDone();
    }
    batch.finish();
    SyncCycleServices::requestBackupRecount();
}

void DBManager::threadToUpDateDeleteFiles(const QStringList &paths)
{
    SyncChecksumMirror checksums(
        dedupFolder(), syncUser(),
        {QStringLiteral("DBManger:Blink from repostore is 0(softlink) for the deletefile so Dedup DB delete calling"),
         QStringLiteral("DBManger:Blink from repostore is 1(softlink) for the deletefile so Dedup delete not calling")});
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {100, 0.1, false});
    for (const QString &path : paths) {
        if (stopRequested(QStringLiteral("DBManager: threadToUpDateDeleteFiles returning stopDBOperation flag set"))) {
            batch.abandon();
            checksums.abandon();
            return;
        }
        const QString relative = SyncFileRecord::relativePath(path, mSyncRootPath);
        if (!relative.isEmpty()) {
            batch.journal().deleteRecord(relative);
            checksums.mirrorDelete(relative);
        }
        batch.entryDone();
    }
    batch.finish();
    checksums.finish();
    SyncCycleServices::requestBackupRecount();
    SyncCycleServices::requestRestoreRecount();
}

void DBManager::threadToUpDateRenameFiles(const QList<QVariantMap> &records)
{
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {50, 0.5, false});
    SyncChecksumMirror checksums(
        dedupFolder(), syncUser(),
        {QStringLiteral("DBManger:Blink from repostore is 0(softlink) for the renmae so Dedup DB rename calling"),
         QStringLiteral("DBManager:Blink from repostore is 1(softlink) for the renmae so Dedup DB rename not calling")});
    for (const QVariantMap &record : records) {
        if (stopRequested(QStringLiteral("DBManager: threadToUpDateRenameFiles returning stopDBOperation flag set"))) {
            batch.abandon();
            checksums.abandon();
            return;
        }
        const QString oldPath = record.value(QStringLiteral("OriginalPath")).toString();
        const QString newPath = record.value(QStringLiteral("RenamedPath")).toString();
        const int folder = QFileInfo(QStringLiteral("%1/%2").arg(mSyncRootPath, newPath)).isDir() ? 1 : 0;
        batch.journal().rename({oldPath, newPath, kNotAvailable, kNotAvailable, kNotAvailable, folder, kNotAvailable,
                                kNotAvailable, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), kNotAvailable});
        checksums.mirrorRename(oldPath, newPath, QString::number(folder));
        batch.entryDone();
    }
    batch.finish();
    checksums.finish();
}

void DBManager::threadToUpDateOBBackupFiles(const QStringList &paths, const QString &status)
{
    // An upload's result replaces the row as it stands (a change merges by time).
    const QString cdp = isCDP || status == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::OutOfBox, {50, 0.05, false});
    for (const QString &path : SyncJournalBatch::withoutDuplicates(paths)) {
        if (stopDBOperationImmidietly)
            break;
        const SyncFileRecord file = SyncFileRecord::of(path);
        if (file.exists)
            batch.journal().insertOBRecord(file.record(path, status, cdp, QStringLiteral("1"), QVariant()).mid(0, 11));
        batch.entryDone();
    }
    batch.finish();
}

void DBManager::threadToUpDateOBDeleteFiles(const QStringList &paths)
{
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::OutOfBox, {50, 0.05, false});
    for (const QString &path : SyncJournalBatch::withoutDuplicates(paths)) {
        if (stopDBOperationImmidietly)
            break;
        batch.journal().deleteOBRecord(path);
        batch.entryDone();
    }
    batch.finish();
}

void DBManager::markFoldersInSync(const QStringList &paths)
{
    SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {50, 0.5, false});
    for (const QString &path : SyncJournalBatch::withoutDuplicates(paths)) {
        const SyncFileRecord folder = SyncFileRecord::of(mSyncRootPath + path);
        if (folder.exists && folder.isFolder)
            batch.journal().update(folder.record(path, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), kNotAvailable));
        batch.entryDone();
    }
    batch.finish();
}

void DBManager::DeleteFromMainTableDirectly(const QStringList &storedPaths)
{
    DataBaseWrapper *facade = mLinks.commonDatabaseHandler;
    if (facade)
        facade->updateMasterDataBase(pathToUpdate, syncUser());
    {
        SyncJournalBatch batch(pathToUpdate, syncUser(), SyncJournalBatch::Kind::Main, {50, 0.05, false});
        for (const QString &path : storedPaths) {
            if (stopRequested(QStringLiteral("DBManager: DeleteFromMainTableDirectly returning stopDBOperation flag set"))) {
                batch.abandon();
                return;
            }
            if (!path.isEmpty())
                batch.journal().deleteRecord(path);
            batch.entryDone();
        }
    }
    if (facade)
        facade->updateMasterDataBase(pathToUpdate, syncUser());
}

// ---- not-in-sync list

void DBManager::addWithParents(QSet<QString> &set, const QString &path, const QString &stopAt) const
{
    QString current = path;
    while (!current.isEmpty() && current != stopAt && !set.contains(current)) {
        set.insert(current);
        if (current == QLatin1String("/"))
            break;
        const int slash = current.lastIndexOf(QLatin1Char('/'));
        current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
    }
}

void DBManager::updateFinderforSyncDataMerge(bool syncDataMerge, bool obDataMerge)
{
    if (!syncDataMerge && !obDataMerge)
        return;
    DataBaseWrapper *facade = mLinks.commonDatabaseHandler;
    if (!facade)
        return;
    isDbMergeFlag = true;
    const QString root = mSyncRootPath;
    const QStringList pending = facade->SelectAllFilesTobackupAndRestoreFrom(pathToUpdate, syncUser());
    QSet<QString> notInSync;
    for (const QString &relative : pending) {
        checkforFolderEntryToDelete(relative);
        const QString full = QStringLiteral("%1%2").arg(root, relative);
        if (full != root)
            addWithParents(notInSync, full, root);
    }
    double total = 0;
    const QStringList outOfBox = facade->SlectAllOBFilesTobackupFrom(pathToUpdate, syncUser(), &total);
    if (!pending.isEmpty() || !outOfBox.isEmpty()) {
        for (const QString &path : outOfBox)
            addWithParents(notInSync, path, QString());
        QStringList list(notInSync.cbegin(), notInSync.cend());
        list.sort();
        sendToFinder(list, 17);
        sendToMonitor(QString(""), 300);
        return;
    }
    sendToMonitor(QString(""), 400);
    isDbMergeFlag = false;
    sendToFinder(QString(""), 200);
    sendToMonitor(QString(""), 300);
}

void DBManager::sendToFinder(const QVariant &payload, int type)
{
    if (mLinks.finderMessenger)
        mLinks.finderMessenger->sendIPCMessage(payload, type, false);
}

void DBManager::sendToMonitor(const QVariant &payload, int type)
{
    if (mLinks.monitorMessenger)
        mLinks.monitorMessenger->sendIPCMessage(payload, type, false);
}

// ---- queries

void DBManager::queueQuery(std::atomic<bool> &flag, void (DBManager::*query)())
{
    // Held from the queueing on: every pass of a busy cycle asked again
    // while the updater was still merging, and each query queued so gave the
    // same thousands of paths again.
    if (!isRunning() || flag.exchange(true))
        return;
    QMetaObject::invokeMethod(mWorker, [this, &flag, query] {
        (this->*query)();
        flag = false;
        if (mAnswerBell)
            mAnswerBell->ring();
    }, Qt::QueuedConnection);
}

void DBManager::generateBackupFileListFromLDB()
{
    queueQuery(isDBQueryForBackupInRun, &DBManager::performDBQueryForBackupFiles);
}

void DBManager::generateRestoreFileListFromLDB()
{
    queueQuery(isDBQueryForRestoreInRun, &DBManager::performDBQueryForRestoreFiles);
}

void DBManager::GetCountAndSizeOfBackupSet()
{
    queueQuery(isDBQueryForBackupInRun, &DBManager::GetCumulativeCountAndSizeForBackUp);
}

void DBManager::GetCountAndSizeOfRestoreSet()
{
    queueQuery(isDBQueryForBackupInRun, &DBManager::GetCumulativeCountAndSizeForRestore);
}

void DBManager::performDBQueryForBackupFiles()
{
    if (!mLinks.commonDatabaseHandler)
        return;
    SyncQueueWriter *writer = mLinks.sharedSyncFilesController;
    // An upload run's results that still wait in a journal come in first,
    // or the answer would give back every file the run just sent.
    if (writer && writer->transferResultsAwaitMerge())
        mLinks.commonDatabaseHandler->updateMasterDataBase(pathToUpdate, syncUser());
    SyncTrace::interactive(QStringLiteral("Maindb query Started"));
    double total = 0;
    QStringList paths = mLinks.commonDatabaseHandler->SlectAllFilesTobackupFrom(pathToUpdate, syncUser(), &total);
    // Those whose results are still being written were just sent as they
    // are: a change made meanwhile is marked by their results, and a later
    // query asks for it. The cycle asks as a run ends, without waiting for
    // the run's results.
    if (writer) {
        const QSet<QString> sent = writer->transferResultsOnTheirWay();
        paths.removeIf([&sent](const QString &path) { return sent.contains(path); });
        writer->mainDBQueryFinished(paths);
    }
    SyncTrace::interactive(QStringLiteral("Maindb query Finished"));
    for (const QString &path : paths) {
        if (writer)
            writer->addBackupFiles(path);
    }
    if (!paths.isEmpty() && mWorkReady)
        mWorkReady();
}

void DBManager::performDBQueryForRestoreFiles()
{
    if (!mLinks.commonDatabaseHandler)
        return;
    double total = 0;
    const QStringList paths = mLinks.commonDatabaseHandler->SelectAllFilesToRestore(pathToUpdate, syncUser(), &total);
    if (!paths.isEmpty())
        SyncTrace::daemon(QStringLiteral("performDBQueryForRestoreFiles"));
    for (const QString &path : paths) {
        if (mLinks.sharedSyncFilesController)
            mLinks.sharedSyncFilesController->addRestoreFiles({{path, kNotAvailable}});
    }
}

void DBManager::GetCumulativeCountAndSizeForBackUp()
{
    SyncTrace::interactive(QStringLiteral("Maindb query Started"));
    if (mLinks.commonDatabaseHandler)
        mLinks.commonDatabaseHandler->TotalCountAndSizeBackup(pathToUpdate, syncUser());
}

void DBManager::GetCumulativeCountAndSizeForRestore()
{
    SyncTrace::interactive(QStringLiteral("Maindb query Started"));
    if (mLinks.commonDatabaseHandler)
        mLinks.commonDatabaseHandler->TotalCountAndSizeToRestore(pathToUpdate, syncUser());
}

QStringList DBManager::perfornDBqueryForInsyncFiles()
{
    return mLinks.commonDatabaseHandler ? mLinks.commonDatabaseHandler->selectAllFileswhichAreNotInsync(pathToUpdate, syncUser())
                                        : QStringList();
}

int intSort(const QString &first, const QString &second)
{
    const qsizetype firstPieces = first.split(QLatin1Char('/')).size();
    const qsizetype secondPieces = second.split(QLatin1Char('/')).size();
    return firstPieces > secondPieces ? -1 : (firstPieces < secondPieces ? 1 : 0);
}
