#pragma once
#include "KavoraSync/Engine/SyncRunCycle.h"
#include "KavoraSync/Engine/SyncRunPacing.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QMutex>
#include <QStringList>

class ExcludedFilesCollections;
class SyncConflictKeeper;
class SyncContentSeals;
class SyncFilesInWriting;
class SyncListingSummary;
class SyncLocalLedger;
class SyncRefusedFiles;
class SyncServerMemory;
class SyncSessionLog;
class SyncTransferProgress;

// The upload run of a pass: the files the database says wait for upload,
// those of them that go now (not left out, not held behind a rename, not
// refused as they are, not sent in this state already, not the set of the
// last run again too soon), the run itself, and what each file sent tells
// (its result for the database, a server version this computer had not
// seen, a path gone from the server meanwhile). It owns the upload runner,
// the run's pace and its state, on the cycle's thread; the runner's reports
// come through fileSent and fileRefused.
class SyncUploadRun
{
public:
    // What the run asks of the cycle that drives it.
    class Cycle : public SyncRunCycle
    {
    public:
        // The files waiting for upload are asked of the database (the answer
        // comes into the upload queue).
        virtual void askDatabaseForUploads() = 0;
        // The answer of the last question is still on its way to the queue.
        virtual bool uploadAnswerOnItsWay() = 0;
        // The upload queue's lines, taken out of it.
        virtual QStringList takeUploadQueue() = 0;
        // Paths whose result is written but not yet in the database.
        virtual QSet<QString> resultsOnTheirWay() = 0;
        // The result of a file, for the database: in sync in the state given.
        virtual void addTransferredFile(const QString &relativePath, const SyncFileRecord &state, const QString &refId,
                                        const QString &version) = 0;
        // Deduplicated accounts: what goes up directly, after the dedup
        // runner took the large files (the paths as they are otherwise).
        virtual QStringList takeDedupShare(const QStringList &paths) = 0;
        virtual bool isUnselected(const QString &relativePath) const = 0;
        virtual bool syncedAs(const QString &relativePath, const SyncFileRecord &state) = 0;
        virtual void noteSynced(const QString &relativePath, const SyncFileRecord &state, const SyncFileRecord *lookedNow) = 0;
        // A file went up: its previews and its video conversion follow.
        virtual void fileWentUp(const QString &relativePath) = 0;
        // Around a run: the video conversion's login, and its requests.
        virtual void uploadsStarting() = 0;
        virtual void uploadsEnded() = 0;
    };

    struct Links
    {
        SyncLocalLedger &ledger;
        SyncContentSeals &seals;
        SyncServerMemory &serverMemory;
        SyncConflictKeeper &conflictKeeper;
        SyncRefusedFiles &refusals;
        ExcludedFilesCollections &excluded;
        SyncSessionLog &sessionLog;
        SyncListingSummary &summary;
        SyncTransferProgress &progress;
        SyncFilesInWriting &inWriting;
    };

    // syncUser: the account the push notice of a run names; repeatedWaitMs:
    // how long the set of the last run waits before it goes again.
    SyncUploadRun(Cycle &cycle, const Links &links, QString syncRoot, QString syncUser, qint64 repeatedWaitMs);

    StovaBackupManager &runner() { return mUpload; }
    const StovaBackupManager &runner() const { return mUpload; }
    bool isRunning() const { return mUpload.isRunning(); }

    // Whether a set went up and the server holds it, whole or in part (the
    // runs that tell the other computers): a run that found nothing to
    // send, held its set back, failed, was cancelled or met a full account
    // did not.
    bool run();
    // The file of the files a deletion stopped the upload of (the next run
    // takes them first).
    void setAfterDeleteFile(const QString &afterDelete) { mAfterDeleteFile = afterDelete; }
    const QString &pathForBackupFileEntyAfterDelete() const { return mAfterDeleteFile; }
    // A deletion made here of a file of the upload under way, or of a folder
    // of one: the upload stops, and the rest of its files are the next run's.
    // True when it stopped; once a run. Any thread (the watcher's).
    bool stopIfDeletionTouches(const QStringList &deletedPaths);
    // Asks the database for the files waiting for upload, unless the answer
    // of the last question is still on its way to the queue files.
    void askUploadQuery();
    // The files of upload queue lines that still need to go up (their state
    // at the start noted).
    QStringList takeUploads(const QStringList &lines);
    // How long until files held back for their wait may go (-1: none held).
    qint64 msUntilHeldMayGo(qint64 nowMs) const { return mUploadPacing.msUntilHeldMayGo(nowMs); }

    // The runner sent the file (or found it in sync on the server).
    void fileSent(const QString &relativePath, const QString &version, const QString &refId, bool inSync);
    // The server refused the file as it is: it leaves the queue with its
    // reason until it changes.
    void fileRefused(const QString &relativePath, const QString &reason);
    // Uploads that found their path gone from the server (renamed or deleted
    // there meanwhile), at or below the folder; taken out of the run's memory.
    QStringList takeStraysBelow(const QString &folder);

private:
    QString full(const QString &relativePath) const { return mSyncRoot + relativePath; }
    void startProgress(const QStringList &paths);

    Cycle &mCycle;
    Links mLinks;
    QString mSyncRoot;
    QString mSyncUser;
    qint64 mRepeatedWaitMs;
    StovaBackupManager mUpload{false};
    // The files of the run under way as they were when it began.
    QHash<QString, SyncFileRecord> mUploadStartState;
    QString mBackupSessionFilePath;
    int mSyncedUpCount = 0;
    // The files of the last run, when it ended, and the files held back
    // from the next one for being that set again too soon.
    SyncRunPacing mUploadPacing;
    QSet<QString> mStrayUploads;
    QString mAfterDeleteFile;
    // The files of the upload under way, sorted (empty between runs), and
    // whether it is stopping for a deletion: the next deletions of its run
    // (the other files of a folder) keep nothing more.
    QMutex mRunningLock;
    QStringList mRunningList;
    bool mStopAsked = false;
    // The files a deletion left of the last upload, taken out of their file.
    QStringList takeLeftAfterDeletion();
};
