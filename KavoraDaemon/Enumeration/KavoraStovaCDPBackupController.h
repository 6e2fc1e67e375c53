#pragma once
#include "CommonSources/Utility/SafeArray.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Enumeration/DataFilter.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CDPController;
class KavoraDaemonController;

// What the continuous-backup controller asks of the daemon. The daemon
// controller answers it; tests give their own.
class KavoraStovaCDPBackupControllerDelegate
{
public:
    virtual ~KavoraStovaCDPBackupControllerDelegate() = default;
    // 0 storage account, 1 and 2 deduplicating, 3 older account.
    virtual int typeOfUser(const QString &user) = 0;
    // A backup (core-operation type 0) of the user runs on the profile; with
    // onlineOnly, network-drive, local and Wi-Fi backups do not count.
    virtual bool isBackupRunning(const QString &user, const QString &profile, bool onlineOnly) = 0;
    // The core-operation entry of continuous backups (start type 2).
    virtual void startCDPBackupOperationWithDetails(const QVariantMap &details) = 0;
    // A change record of a deduplicating account, for its file database;
    // its "data" carries "isExcluded".
    virtual void updateCDPForDedupAccount(const QVariantMap &record, const QString &user, const QString &profile) = 0;
    // Replays what a deduplicating account's change journal holds once no
    // backup or enumeration works on its file rows.
    virtual void replayChangeJournal(const QString &user, const QString &profile) = 0;
    // The timer of an account deduplicated by its own setting: its file
    // rows carry the changes, and the daemon starts a continuous backup of
    // them when they hold continuous-backup work.
    virtual void initiateCDPTimerBackup(const QString &user, const QString &profile) = 0;
    // Before a continuous backup of a deduplicating account: the rows its
    // merged changes left without checksums get them.
    virtual void runChecksumPassForMergedChanges(const QString &user, const QString &profile) = 0;
};

// The daemon's continuous-backup controller: watches the backup set of one
// account user and one profile (Linux login user) through a CDPController,
// collects the changed paths and, on its timer, starts a continuous backup
// of them as a core operation with start type 2.
//
// An account deduplicated by its own setting (type 1) collects no paths:
// its changes become file rows marked for continuous backup, and its
// continuous backups carry no paths but read those rows. Its timer asks the
// daemon whether rows are marked; in real time it has no timer, and the
// checksum flow of the changes asks for the backup instead.
//
// The settings come from the file of path key "CDPFilePath" ({"Enabled",
// "Frequency", "Username"}): "Frequency" "1" is real time (every 30
// seconds), else minutes. The daemon preference
// "ContinuousBackupIntervalSeconds" replaces the interval (tests, demos).
//
// Collected paths are never only in memory: each is also appended to a
// pending list beside the change list file, so that a daemon killed before
// the backup finds them again at its next start; paths handed to a backup
// leave the list when that backup completes or is stopped by the user, and
// are collected again when it fails. While a backup runs, 1000 collected
// paths or more move to the change list file ("CDPTempFile"), which the
// next continuous backup reads back. Both files are root's, mode 0600.
//
// Threads: the watcher's own threads call updateCDP; the timer runs on a
// thread of this object; start-up and messages come from the daemon's
// threads. The collected set and the files are guarded by one lock.
class KavoraStovaCDPBackupController
{
public:
    static constexpr int kSpillThreshold = 1000;

    KavoraStovaCDPBackupController();
    ~KavoraStovaCDPBackupController();

    void setDelegate(KavoraStovaCDPBackupControllerDelegate *delegate) { mDelegate = delegate; }
    void setDaemonController(KavoraDaemonController *controller) { mDaemonController = controller; }
    KavoraDaemonController *daemonController() const { return mDaemonController; }

    // ---- entry points
    void initializeCDPControllerForUser(const QString &user, const QString &profile);
    // {"UserName", "Profile"}.
    void timerCallForInitilazeCDP(const QVariantMap &details);
    // {"userName", "profileName"}: the settings file changed.
    void receivedCDPUpdateMessageWithDetails(const QVariantMap &details);
    void changeBackupSetArray();
    void excludeChanged();
    void stopCDPController();

    // ---- collecting and backing up
    // A change record of the watch lists.
    void updateCDP(const QVariantMap &record);
    // The timer's tick.
    void checkCDP();
    // The timer's tick for an account of type 1.
    void intitiateCDPTimerBackup();
    // A continuous backup of an account of type 1: no paths, the changed
    // items that cannot be backed up reported as failed.
    void startDedupCDPBackup();
    // failedItems: readable path -> reason, for items changed that cannot be
    // backed up ("stovaCDPFailedItems").
    void startCDPBackup(const QStringList &paths, const QVariantMap &failedItems = {});
    // A changed item that cannot be backed up (its name is not UTF-8): the
    // next continuous backup reports it as failed with the reason.
    void failChangedItem(const QString &readablePath, const QString &reason);
    // The end of the continuous backup last started. The paths of one that
    // failed go back to the collected ones for the next backup; one that
    // completed or was stopped by the user releases them.
    void cdpBackupEnded(bool failed);
    // Paths whose parent folder is not itself in the list and that exist.
    static QStringList filterBackupSetForCDP(const QStringList &paths);
    bool shouldConsiderForBackup(const QString &path);
    bool doesExistInBackupSet(const QString &path) const;
    // The names continuous backup leaves out (DataFilter's rule, with the
    // account's hidden-items setting); its watcher drops them the same way.
    bool shouldExcludeFile(const QString &path);
    // The account's exclusion rules for a path.
    bool isPathExcluded(const QString &path);
    bool checkAnyScheduleJobNow() const;

    // ---- state
    bool isCDPRunning() const { return mIsCDPRunning; }
    bool isResettingWatcher() const { return mIsResettingWatcher; }
    std::shared_ptr<CDPController> cdpController() const;
    QString userName() const;
    QString profileName() const;
    // The backup-set list as last read.
    QStringList backupSetArray() const;
    // The hidden-items setting of the exclusion rules as last loaded.
    bool shouldExcludeHiddenFiles() const;
    // Seconds between ticks for the settings; 0 for none.
    static int intervalForFrequency(int frequency);
    QStringList pendingChanges() const;
    QVariantMap pendingFailures() const;

private:
    // Loads the exclusion rules and the name rule with them (mStateLock held).
    void loadExclusions();
    bool isNameExcluded(const QString &path) const;
    void initializeCDP();
    void updateBackupSetArray();
    QStringList readBackupSetList() const;
    QVariantMap readSettings() const;
    void startCDPController();
    void removePreviousCDP();
    void resetFileFatcher();
    bool isBackupSetChanged() const;
    void startWatching();
    void startCDPTimerWithInterval(int seconds);
    void timeDedupAccount(int interval);
    void invalidateCDPTimer();
    int currentInterval() const;
    bool isDedupAccount() const;
    // Type 1: the file rows carry the changes.
    bool worksFromFileRows() const;
    bool isRealTime() const;
    void writeCDPFilesToTempFileList();
    void cdpFilesFromTempFileList();
    void appendPending(const QString &path);
    void readPending();
    void clearPending();
    void rewritePending();
    void collect(const QString &path);
    QString changeListPath() const;
    QString pendingListPath() const;

    std::shared_ptr<CDPController> mCdpController;
    QString mUserName;
    QString mProfileName;
    // The profile's user, whose rights every look at a changed item takes.
    KVProfileAccess mAccess;
    KavoraStovaCDPBackupControllerDelegate *mDelegate = nullptr;
    KavoraDaemonController *mDaemonController = nullptr;

    // The changed paths, pushed by the watcher's event handlers and drained
    // whole by the tick; the paths come in the order collected.
    SafeArray mCdpChanges;
    mutable std::mutex mChangesLock; // keeps mCdpChanges and the pending and change list files in step
    int mPendingFd = -1;          // the pending list, open for appending
    QVariantMap mCdpFailures;     // readable path -> reason
    // Paths handed to the backup that runs: they stay in the pending list
    // until its end is known.
    QStringList mInFlight;

    mutable std::mutex mStateLock; // names, manager, backup set, exclusions
    QStringList mBackupSetArray;
    QString mLmdOfBackupSetFile;
    KavoraOperationFileExcludeController mExcludeController;
    DataFilter mNameRule; // of mExcludeController's hidden-items setting

    std::atomic<bool> mIsUpdatingBackupSet{false};
    std::atomic<bool> mIsCDPRunning{false};
    std::atomic<bool> mIsResettingWatcher{false};
    std::atomic<int> mCurrentSelectionStatus{0};

    std::mutex mTimerLock;
    std::condition_variable mTimerWake;
    bool mTimerStop = false;
    std::thread mTimerThread;
};
