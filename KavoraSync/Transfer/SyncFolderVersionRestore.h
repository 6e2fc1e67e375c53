#pragma once
#include "CommonSources/AppModels/TravineEventsXMLParser.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "KavoraSync/Transfer/StovaSearchController.h"

#include <QString>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>

// The restore of a folder of the account as it stood some versions back,
// through the sync engine's two-engine manager in its folder-version mode.
// A search of the folder as it stood then builds the restore set: each file
// of that state with the older version it had then ("a.txt_TRVER003"), or
// its current copy when it has not changed since (or the folder is asked
// for farther back than the server keeps). The two engines then bring the
// set into the destination, below which every file keeps its path in the
// account. Files the folder gained since that version stay as they are.
//
// A name the search gives becomes a local path only when it lies below the
// searched folder (KVServerNames checked the rest where the hit was read):
// a hostile listing writes nothing outside the restored folder. A local file
// the restore would replace that holds work the server's copy does not
// (another size, a later change; anywhere outside the sync folder, any file
// that differs) is kept, and the restored copy comes beside it.
class SyncFolderVersionRestore : private StovaSearchControllerDelegate, private StovaBackupRestoreHandlerProtocol
{
public:
    struct Request
    {
        kavora::sync::User user;
        QString executable;
        QString applicationFolder; // holds the operation folder
        QString folder;            // the account's folder, "/Docs"
        qint64 folderVersion = 0;  // versions back: 0 is the current state
        QString destination;       // the local folder the account's paths go below
        // The destination is the sync folder: a local file there that is
        // the server's current copy is replaced without a loss.
        bool destinationIsSyncFolder = false;
        // The longer wait before a list is retried after a lost
        // connection; 0: the manager's own.
        int retryDelayMs = 0;
    };
    struct Result
    {
        bool succeeded = false;
        bool cancelled = false;
        QString message;     // why it did not succeed
        int considered = 0;  // files of the restore set
        int restored = 0;    // files the engines brought
        int keptBoth = 0;    // restored beside a local file that was kept
        int refusedCount = 0; // names of the search left out
        QStringList refused;  // the first 100 of them, with the reason
    };

    // The most names a search of the folder may give, refused ones counted:
    // past it the restore stops before it writes anything.
    static constexpr qsizetype kMaximumNames = TravineEventsXMLParser::kMaximumItems;

    explicit SyncFolderVersionRestore(Request request);

    // Searches, restores and returns when the restore has ended; blocking.
    Result run();
    // Any thread: ends the search or the engines; run() answers cancelled.
    void cancel();
    // Called on the manager's worker thread as files arrive: files done, files in all.
    void setProgressHandler(std::function<void(int done, int total)> handler) { mProgress = std::move(handler); }

    // The list entry of a search hit: its "FileName", or the name of the
    // version ("_TRVER003") its current "VersionInfo" had folderVersion
    // versions back (KVVersionNames::versionAtFolderState).
    static QString entryForHit(const QVariantMap &hit, qint64 folderVersion);
    // Whether the local file holds work the server's copy (its size and
    // modification time as the tool prints it) does not.
    static bool holdsWorkNotOnServer(const QString &target, qint64 serverSize, const QString &serverTime);
    // "Most Recent", "2nd Most Recent", "3rd Most Recent", "4th Most Recent", ...
    static QString labelOfVersion(qint64 back);
    // The reason a hit's name is not restored from the folder; empty when it is.
    static QString refusalReason(const QString &name, const QString &folder);

private:
    void searchDidReceiveData(const QVariantList &hits, kavora::sync::StovaSearchController *runner) override;
    void searchDidRefuseHit(const QString &name, const QString &reason, kavora::sync::StovaSearchController *runner) override;
    void searchDidFailWithError(const QString &error, kavora::sync::StovaSearchController *runner) override;
    // Whether the restore set may grow by one more name; past the bound
    // the search is stopped and run() fails.
    bool takesOneMoreName();
    void noteRefused(const QString &name, const QString &reason);
    // Until a list set aside is due; false when the restore was cancelled.
    bool waitForRetry();
    void operationDidReceiveData(const QString &relativePath, const QString &version, const QString &refId,
                                 bool inSync) override;
    void operationDidReceiveErrors(const QString &relativePath, const QString &message) override;
    QString target(const QString &name) const;

    Request mRequest;
    kavora::sync::StovaSearchController mSearch;
    StovaBackupManager mManager{true};
    std::atomic<bool> mCancelled{false};
    std::function<void(int, int)> mProgress;
    QStringList mEntries;
    QList<qint64> mSizes;
    QStringList mHeldTargets; // local files kept aside while the engines run
    struct ServerCopy
    {
        qint64 size = 0;
        QString time; // as the tool prints it
    };
    QHash<QString, ServerCopy> mServerCopies; // in the sync folder: target -> the server's current copy
    QHash<QString, QString> mEntryByName; // a file's name -> its older version's entry
    std::mutex mWaitLock;
    std::condition_variable mWait;
    QString mSearchError;
    bool mTooManyNames = false;
    Result mResult;
};
