#pragma once
#include "KavoraDaemon/LocalDatabase/KVServerListing.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

class KVLDBDetailsUpdate;
class QThread;
class QTimer;

// The daemon's keeper of the accounts' listing databases. A repeating timer
// takes the first account of the listing-refresh queue ("BGFilePath",
// {"Users": [...]}) and brings it up to date on a thread of its own: one
// account at a time, the next on a later tick. An account whose
// local-database details ("LDBDetailsFilePath") hold no password is dropped
// from the queue untouched. An account that is not deduplicated gets its
// listing's journals merged, its autosync run after a scheduled backup
// (KVAutosync; a storage-tool account's goes to the listing's cleanup set
// with setStorageToolCleanup), its listing fetched afresh from its server when one is due
// (KVServerListing), and, unless it is a storage-tool account ("Account
// Type" YES), its used quota computed again from its listing database; every
// account then sends the computer's backup state (KVSystemInfoUpload). The
// listing files are root's own, below the daemon's data folder. Each tick
// also merges the journals left on the console profile's destinations.
class KavoraListingDatabaseJob : public QObject
{
    Q_OBJECT
public:
    using DedupCheck = std::function<bool(const QString &user)>;
    using ConsoleProfile = std::function<QString()>;

    KavoraListingDatabaseJob(DedupCheck isDeduplicated, QObject *parent = nullptr);
    ~KavoraListingDatabaseJob() override;

    // How a listing of the older account type fetches the server's final
    // listing file, and how long it waits between its asks; without a
    // fetch no listing can complete.
    void setServerListing(KVServerListing::Fetch fetch, KVServerListing::Waits waits);

    // The profile at the console, whose login account's destinations each
    // tick looks at.
    void setConsoleProfile(ConsoleProfile profile) { mConsoleProfile = std::move(profile); }

    // Whether a backup to a local destination runs for the account: its
    // system information then waits for a later update.
    void setLocalBackupCheck(DedupCheck isLocalBackupRunning) { mIsLocalBackupRunning = std::move(isLocalBackupRunning); }

    // Autosync of a storage-tool account ("Account Type" YES), which judges
    // the account's listing as the daily periodic cleanup does and deletes
    // with the storage tool: the account, the console profile and the
    // scheduled backup's "BKPTimestamp".
    using StorageToolCleanup = std::function<void(const QString &user, const QString &profile, const QString &timeStamp)>;
    void setStorageToolCleanup(StorageToolCleanup cleanup) { mStorageToolCleanup = std::move(cleanup); }

    // Whether the profile's user signed in to the account on this computer
    // (the daemon's own record of it). The accounts queued here are any
    // profile's, and autosync runs with the console profile's set, settings
    // and rights: it runs only for an account that profile holds, so a user
    // at the console does not delete from, or list into her session the
    // files of, another user's account. The destination pass merges into,
    // and tells of, only an account that passes it. Unset: no account passes.
    using HolderCheck = std::function<bool(const QString &profile, const QString &user)>;
    void setHolderCheck(HolderCheck check) { mHolderCheck = std::move(check); }

    // Starts the repeating timer; the first tick comes one interval later.
    void start(int intervalMs);
    // One tick: starts the destination pass unless one runs, and the update
    // of the first queued account unless one runs.
    void poll();
    // The destination pass now, unless one runs (on the job's thread).
    void startDestinationPass();
    bool isUpdating() const { return mUpdating; }

    // The destination pass (each tick runs it on a thread of its own): the
    // closed journals left in the local-backup database of the console
    // profile's login account on its local-restore and its backup
    // destination are merged into that database, when the destination is
    // a mounted volume holding the database and the account is not
    // deduplicated. The destinations are named by files in the profile's
    // home and lie on drives the profile's user may write: everything there
    // is read and written with that user's rights. The account is the one
    // her sign-in file names, when the holder check passes it.
    void updateLocalDBinBackground();

    // The update of one account (the tick runs it on a thread of its own).
    void updateDatabase(const QString &user);
    // Merges every closed journal (".trt") below the account's listing
    // folder into its listing database, oldest first, and deletes each one
    // merged (KVDatabaseWrapper::cleanupDatabaseAtPath). False when there is no listing database or no
    // journal.
    static bool mergeJournals(const QString &user, QString *error = nullptr);
    // The used quota of the account from its listing database, in megabytes:
    // the sum of FILE_SIZE of every row. False, with the record untouched,
    // when there is no readable listing database.
    static bool updateLDBforSize(const QString &user, QString *error = nullptr);
    // Takes the account out of the queue file; its other entries stay.
    static void removeUser(const QString &user);

    // Whether the update fetches the account's listing from its server:
    // when it has no listing database, or the last listing is not marked as
    // done (nor asked to be skipped) within the last week, for an account
    // that is not a storage-tool account (which gets an empty listing only
    // when it has none). Stamps the update's "Login Date".
    static bool isListingDue(KVLDBDetailsUpdate &details, bool storageTool);

private:

    DedupCheck mIsDeduplicated;
    DedupCheck mIsLocalBackupRunning;
    QTimer *mTimer = nullptr;
    QThread *mThread = nullptr;
    ConsoleProfile mConsoleProfile;
    StorageToolCleanup mStorageToolCleanup;
    HolderCheck mHolderCheck;
    QThread *mDestinationThread = nullptr;
    std::atomic<bool> mUpdating{false};
    std::atomic<bool> mStopping{false};
    KVServerListing::Fetch mListingFetch;
    KVServerListing::Waits mListingWaits;
    QString mLdbUserName;
};
