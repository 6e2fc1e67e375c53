#include "KavoraSync/Engine/OutOfBoxUploads.h"

#include "KavoraSync/Database/DBManager.h"
#include "KavoraSync/Database/KVSDBSyncInputManger.h"
#include "KavoraSync/Database/SyncJournalBatch.h"
#include "KavoraSync/Database/SyncFilesController.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

OutOfBoxUploads::OutOfBoxUploads(DBManager *rows, SyncFilesController *writer, KVSDBSyncInputManger *queues,
                                 StovaBackupManager *runner, const QString &machineName)
    : mRows(rows)
    , mWriter(writer)
    , mQueues(queues)
    , mRunner(runner)
    , mEnumerator(
          [rows](const QString &path) { rows->addOBFileToBackup(path); },
          rows ? kavora::sync::FolderEnumerator::UpdaterWait([rows](std::function<void()> written) {
              rows->whenWritten(std::move(written));
          })
               : kavora::sync::FolderEnumerator::UpdaterWait())
{
    // The list names each file by its full path, taken from the root.
    mRunner->setBackupSourceFolder(QStringLiteral("/"));
    mRunner->setDestinationPath(serverFolder(machineName) + QLatin1Char('/'));
    mRunner->setDelegate(this);
}

OutOfBoxUploads::~OutOfBoxUploads()
{
    stop();
}

QString OutOfBoxUploads::serverFolder(const QString &machineName)
{
    return QStringLiteral("/Out of Box/") + machineName;
}

void OutOfBoxUploads::watch(const QSet<QString> &folders)
{
    stopWatchers();
    mFolders = folders;
    for (const QString &folder : folders) {
        auto watcher = std::make_unique<NEWFSEventWatcher>([this](const NEWFSEventWatcher::Event &event) { onEvent(event); });
        if (!watcher->startWatching(folder)) {
            SyncTrace::daemon(QStringLiteral("OB : %1 cannot be watched; its changes go up at the next start").arg(folder));
            continue;
        }
        mWatchers.push_back(std::move(watcher));
    }
}

void OutOfBoxUploads::stop()
{
    stopWatchers();
    mEnumerator.stopEnumeratorImmediately();
}

void OutOfBoxUploads::enumerate(const QVariantMap &details, kavora::sync::folderEnumeratorDelegateProtocol *delegate)
{
    mEnumerator.setDetails(details);
    mEnumerator.setDelegate(delegate);
    mEnumerator.startFolderEnumeration();
}

void OutOfBoxUploads::forget(const QSet<QString> &folders)
{
    for (const QString &folder : folders)
        mEnumerator.removeFromPendingList(folder);
    if (!mWriter)
        return;
    // What waits of these folders in memory goes; the other folders' entries
    // stay on their way to the queue files, which the next pass takes in as
    // ever. What the queue files hold already is judged there against the
    // folders listed then (settle), which pass these folders' paths over.
    const QStringList dropped =
        mWriter->clearOBSyncFiles([&folders](const QString &path) { return SyncLocalLedger::isAtOrBelowOneOf(folders, path); });
    if (!dropped.isEmpty())
        SyncTrace::daemon(QStringLiteral("OB : %1 waiting change(s) of the removed folders dropped").arg(dropped.size()));
}

void OutOfBoxUploads::stopWatchers()
{
    for (const auto &watcher : mWatchers)
        watcher->stopWatching();
    mWatchers.clear();
}

void OutOfBoxUploads::walk(const QString &folder) const
{
    mEnumerator.walkNow(folder);
}

void OutOfBoxUploads::takeQueuedChanges()
{
    // An uploader made without queues has nothing queued.
    if (!mQueues)
        return;
    QStringList paths;
    for (const char *code : {"8", "10", "7"})
        paths += mQueues->readFileFor(QString::fromLatin1(code)).toStringList();
    for (const QVariant &record : mQueues->readFileFor(QStringLiteral("9")).toList()) {
        const QVariantMap rename = record.toMap();
        paths << rename.value(QStringLiteral("OriginalPath")).toString() << rename.value(QStringLiteral("RenamedPath")).toString();
    }
    for (const char *code : {"7", "8", "9", "10"})
        mQueues->deleteOBFileFor(QString::fromLatin1(code), true);
    for (const QString &path : SyncJournalBatch::withoutDuplicates(paths))
        settle(QDir::cleanPath(path));
}

void OutOfBoxUploads::settle(const QString &path) const
{
    // Below a watched folder: its parent is that folder or lies below it
    // (a listed folder itself has no row).
    const bool watched = SyncLocalLedger::isAtOrBelowOneOf(mFolders, path.first(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0)));
    if (!watched || ExcludedFilesCollections::isExcluded(path))
        return;
    const QFileInfo now(path);
    if (!now.exists() && !now.isSymLink()) {
        mRows->addOBFileToDelete(path);
        return;
    }
    mRows->addOBFileToBackup(path);
    if (now.isDir())
        walk(path); // what came with it: made in one go, or moved in
}

void OutOfBoxUploads::onEvent(const NEWFSEventWatcher::Event &event)
{
    using Kind = NEWFSEventWatcher::Kind;
    switch (event.kind) {
    case Kind::Overflow:
        // Events of the watched folder were lost: every file of it is looked
        // at again (the tool finds the unchanged ones in sync).
        walk(event.path);
        return;
    case Kind::Changed:
    case Kind::Created:
        if (ExcludedFilesCollections::isExcluded(event.path))
            return;
        if (event.isFolder)
            mWriter->addOBDirectory(event.path);
        else
            mWriter->addOBBackupFiles(event.path);
        return;
    case Kind::Deleted:
        mWriter->addOBFilesToDelete(event.path);
        return;
    case Kind::Renamed:
        mWriter->addOBRenamedFiles({{QStringLiteral("OriginalPath"), event.path}, {QStringLiteral("RenamedPath"), event.newPath}});
        return;
    }
}

StovaBackupManager::Outcome OutOfBoxUploads::upload(const QStringList &waiting)
{
    QStringList files;
    mSent.clear();
    for (const QString &path : waiting) {
        // One look at each file serves the link check and the state sent. A
        // link is left as it is before anything else: it reads as not there,
        // and its row must not go for that.
        const SyncFileRecord state = SyncFileRecord::ofEntry(path);
        if (state.isLink)
            continue;
        if (!state.exists) {
            mRows->addOBFileToDelete(path);
        } else if (state.isFolder) {
            mRows->addOBFileUploaded(path); // a folder is not transferred
        } else if (!ExcludedFilesCollections::isExcludedName(path)) {
            mSent.insert(path, state);
            files.append(path);
        }
    }
    if (files.isEmpty())
        return StovaBackupManager::Outcome::Done;
    SyncTrace::daemon(QStringLiteral("OB : upload of %1 file(s) started").arg(files.size()));
    const StovaBackupManager::Outcome outcome = mRunner->start(files);
    if (outcome != StovaBackupManager::Outcome::Done)
        SyncTrace::daemon(QStringLiteral("OB : upload ended: %1 (code %2)").arg(mRunner->lastError()).arg(mRunner->errorCode()));
    mSent.clear();
    return outcome;
}

void OutOfBoxUploads::operationDidReceiveData(const QString &relativePath, const QString &version,
                                              const QString &refId, bool inSync)
{
    Q_UNUSED(version);
    Q_UNUSED(refId);
    Q_UNUSED(inSync);
    // The tool names the file as listed: its full path.
    const QString path = QDir::cleanPath(relativePath);
    const auto sent = mSent.constFind(path);
    // Looked at as upload() did: a file made a link meanwhile stays waiting.
    if (sent != mSent.cend() && SyncFileRecord::ofEntry(path).sameState(*sent))
        mRows->addOBFileUploaded(path);
}
