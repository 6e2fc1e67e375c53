#pragma once
#include "KavoraSync/Transfer/StovaSyncDedupController.h"
#include "KavoraSync/Transfer/StovaSyncDedupGetStatus.h"
#include "KavoraSync/Transfer/StovaSyncDedupListingController.h"
#include "KavoraSync/Transfer/User.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// The cycle's side of deduplicated accounts: large files go to the dedup
// runner, which links those the account already holds; the account's dedup
// records are listed after each listing and each deletion on the server;
// while the server blocks deduplication, it is asked every interval whether
// it is allowed again. It owns the three dedup runners and the state of the
// block, on the cycle's thread (the block is set from the runner's thread).
class SyncDedupRun
{
public:
    // What the dedup side asks of the cycle.
    class Cycle
    {
    public:
        virtual ~Cycle() = default;
        // The database holds the file as backed up.
        virtual bool isBackedUp(const QString &relativePath) = 0;
        // Files the dedup runner handed back earlier wait in their queue.
        virtual bool dedupHandBackWaiting() = 0;
        virtual QStringList takeDedupHandBack() = 0;
        // The upload run's choice of queued lines that still need to go up.
        virtual QStringList takeUploads(const QStringList &lines) = 0;
        // A dedup record of the account, for the database.
        virtual void keepDedupRecord(const QVariantMap &record) = 0;
    };

    struct Setup
    {
        StovaSyncDedupController::Files files;
        StovaSyncDedupListingController::Files listingFiles;
        StovaSyncDedupGetStatus::Files statusFiles;
        kavora::sync::User user;
        QString executable;
        QString syncUser;
        QString syncRoot;
        bool dedupAccount = false;
        StovaSyncDedupDelegate *delegate = nullptr;
        // While deduplication is blocked, how often the server is asked.
        qint64 statusEveryMs = 900000;
    };

    explicit SyncDedupRun(Cycle &cycle) : mCycle(cycle) {}

    void setUp(const Setup &setup);
    // New account details (a server moved): the three runners take them.
    void setUser(const kavora::sync::User &user);
    bool allowed() const { return mAllowed; }
    bool isRunning() { return mDedup.isDedupControllerRunning(); }
    QHash<QString, QString> checksumsOf(const QStringList &fullPaths) { return mDedup.checksumsOf(fullPaths); }

    // The paths that go up directly (below 5 MiB or above 4 GiB), with what
    // the runner handed back; those of the band between go to the runner.
    QStringList ReturnMoreThan4GBAndLessThan5MBFilesToBackupFROMSTOVA(const QStringList &paths);
    // The account's dedup records since the last row id.
    void runDedupListing();
    // The server blocked deduplication; asked again after the interval.
    void setDedupBackupAlowedStatusNO();
    void checkDedupPermission();
    // The files waiting for upload when the link run began, and how many of
    // them are left (0 or less: none).
    void setPendingCount(qint64 count) { mPendingCount = count; }
    qint64 leftOf(qint64 done) const { return mPendingCount - done; }

private:
    Cycle &mCycle;
    Setup mSetup;
    StovaSyncDedupController mDedup;
    StovaSyncDedupListingController mDedupListing;
    StovaSyncDedupGetStatus mDedupStatus;
    // On for a deduplicated account until the server blocks deduplication.
    std::atomic<bool> mAllowed{false};
    qint64 mBlockedMs = -1; // when the last block or check was
    qint64 mPendingCount = 0;
};
