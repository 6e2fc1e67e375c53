#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Engine/NEWFSEventWatcher.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class ExcludedFilesCollections;
class MultiplePlatFilePathManager;
class SyncContentSeals;
class SyncLocalLedger;

// What changes in the sync folder on this computer, and what goes to the
// server of it: the folder watcher's notices (on the watcher's thread)
// become uploads, deletions and renames; a walk finds what changed while the
// engine was stopped or what dropped notices said; the renames and
// deletions a stop lost go again at the start. It owns the watcher and the
// state of its notices; the queues and the databases are the cycle's.
class SyncLocalChanges
{
public:
    // What the capture asks of the cycle that owns the queues and databases.
    class Cycle
    {
    public:
        virtual ~Cycle() = default;
        virtual bool isUnselected(const QString &relativePath) const = 0;
        virtual bool syncedAs(const QString &relativePath, const SyncFileRecord &state) = 0;
        virtual bool locallyChanged(const QString &relativePath, const SyncFileRecord &local) = 0;
        // The rows of files just downloaded go into a journal now.
        virtual void writeSyncedRows() = 0;
        virtual void runPassSoon(int delayMs) = 0;
        // The queue files of the events for the server.
        virtual void queueFolder(const QString &relativePath) = 0;
        virtual void queueDeletion(const QString &relativePath) = 0;
        // A deletion made here, at once (the upload under way may send it).
        virtual void deletionMade(const QString &relativePath) { Q_UNUSED(relativePath); }
        virtual void queueRenameEvent(const QString &oldPath, const QString &newPath) = 0;
        virtual QSet<QString> queuedDeletions() = 0;
        virtual QSet<QString> queuedRenames() = 0;
        // The database's updater: a file to look at for upload, a row that
        // goes, a row that takes a new name.
        virtual void backUp(const QString &fullPath) = 0;
        virtual void forgetRow(const QString &path) = 0;
        virtual void recordRename(const QString &oldPath, const QString &newPath) = 0;
        // The record of renames and deletions not sent yet ("3" renames,
        // "4" deletions, by old name).
        virtual void keepUnsentDeletion(const QString &relativePath, const QVariantList &columns) = 0;
        virtual void keepUnsentRename(const QString &oldPath, const QVariantList &columns) = 0;
        virtual QVariantMap unsentEvents() = 0;
        virtual void forgetUnsentEvents(const QStringList &oldPaths) = 0;
        // The sync database: the row of a file, the files synced, and one
        // connection kept open for a run of questions.
        virtual QVariantMap syncRow(const QString &relativePath) = 0;
        virtual QStringList syncedRows() = 0;
        virtual void withDatabaseOpen(const std::function<void()> &work) = 0;
    };

    struct Links
    {
        ExcludedFilesCollections &excluded;
        MultiplePlatFilePathManager &nameChecker;
        SyncLocalLedger &ledger;
        SyncContentSeals &seals;
    };

    SyncLocalChanges(Cycle &cycle, const Links &links, QString syncRoot);
    ~SyncLocalChanges();

    // The watcher: started once the sync folder is there; started again at
    // a pass while inotify could not be had (what changed meanwhile is
    // looked for then); a folder made for downloads is watched at once.
    void startWatching();
    void stopWatching();
    void watchAgainIfDown();
    void watchTree(const QString &fullFolder);
    // The watcher has not handed over all the kernel told it, or notices
    // were lost and the look for what they said has not run yet.
    bool noticesOnTheirWay() const;
    // After the kernel dropped notices: a walk for changes, and the
    // deletions of the synced files that are gone (on the cycle's thread).
    void lookIfNoticesLost();

    void onWatcherEvent(const NEWFSEventWatcher::Event &event);
    // lookedNow: the file as the caller has just found it, which spares
    // another look. True when the file went to the database's updater.
    bool handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow = nullptr);
    // The user deleted the file (or moved it out of the folder): the server
    // hears of it and the database forgets it.
    void sendLocalDeletion(const QString &relativePath);
    // At the start: the renames and deletions the rename/delete database
    // holds whose events were lost go again.
    void sendDeletionsTheQueueLost();
    void walk(const QString &folder, bool findDeletions);
    // The same look by another walker (the account's folder enumerator):
    // walkFiles, in one database connection, hands each file it meets to
    // takeWalkedFile; then, unless a stop came, the empty folders of the
    // folders are queued and, with findDeletions, the synced files gone
    // from them are deleted.
    void enumerate(const QStringList &folders, bool findDeletions, const std::function<void()> &walkFiles);
    // A file a walk met: when it changed, it goes to the updater.
    void takeWalkedFile(const QString &fullPath);
    bool walksStopped() const { return mWalksStopped; }
    // From any thread: the walk under way (of the files, or of the empty
    // folders) ends at its next entry, and none begins until walks are
    // allowed again (a stopping cycle's thread is
    // waited for; a walk of a large folder held it for as long as it took).
    void stopWalks() { mWalksStopped = true; }
    void allowWalks() { mWalksStopped = false; }
    void queueEmptyFolders(const QString &folder);

private:
    QString full(const QString &relativePath) const { return mSyncRoot + relativePath; }
    QString relative(const QString &fullPath) const;
    void walkOpen(const QString &folder, bool findDeletions);
    // After a walk of the folder: its empty folders, and its deletions.
    void afterWalk(const QString &folder, bool findDeletions);
    // The folders' ".hidden" lists a notice may have changed are read anew.
    void forgetHiddenListsFor(const NEWFSEventWatcher::Event &event);
    // Part of sendDeletionsTheQueueLost: the renames (old name -> the
    // database's columns). Returns the old names whose rows no longer stand
    // for a rename.
    QStringList sendRenamesTheQueueLost(const QVariantMap &renames);
    // Deletions waiting for the server, and the server copy each deleted
    // file was last seen as: the server deletes by path, so a deletion goes
    // only after a listing has shown that the path holds no newer copy.
    void rememberDeletedCopy(const QString &relativePath);
    // Queues a rename for the server and holds uploads below its new name
    // back until it is sent.
    void queueRename(const QString &oldPath, const QString &newPath);
    // The files the database holds as synced that are no longer there.
    QStringList syncedFilesGone();
    void lookForLostNotices();
    // Starts the watcher that could not start before, and looks for what
    // changed meanwhile.
    void watchAgain();

    Cycle &mCycle;
    Links mLinks;
    QString mSyncRoot;
    std::unique_ptr<NEWFSEventWatcher> mWatcher;
    // The watcher runs (inotify could be had).
    bool mWatching = false;
    std::atomic<bool> mWalksStopped{false};
    // The kernel dropped file notices: the next pass looks for deletions.
    std::atomic<bool> mNoticesLost{false};
};
