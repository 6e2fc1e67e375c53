#pragma once
#include <QString>
#include <QSslConfiguration>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// One sync account of one console user as the rest of the session sees it:
// where its sync folder is and how a path of the folder is named in the
// account, and how much waits to go up and to come down. On the session's
// notification "GetBackupRestoreStatus" it posts "BackupRestoreStatus" with
// the counts and sizes ("BackupCount", "BackupSize", "RestoreCount",
// "RestoreSize", and "SyncUser") and the console user's jobs of the
// machine's schedule archive ("ScheduledJobs": {"Time", "Frequency",
// "Status", "Type"} each), which the file manager's extension shows. On
// "CopyDefaultBackupsetToSyncFolder" (user info "Folders": the user's
// Desktop, Documents and Pictures folders) it copies those folders into the
// sync folder on a thread of its own, which a stop ends before its next item.
// On "RelayBackupFiles" (user info "Files": paths relative to the sync
// folder) it sends those files through the relay server of the account
// details and posts "RelayBackupResult" ("Uploaded", "Refused", "Failed":
// the relative paths; "Error" when no relay server is set).
class AsyncCopyController;
class RelayBackupManager;

class KavoraSyncUserController
{
public:
    // consoleUser C, syncUser U, syncRoot R; databaseFolder holds U's master
    // database.
    KavoraSyncUserController(const QString &consoleUser, const QString &syncUser, const QString &syncRoot,
                             const QString &databaseFolder);
    ~KavoraSyncUserController();
    KavoraSyncUserController(const KavoraSyncUserController &) = delete;
    KavoraSyncUserController &operator=(const KavoraSyncUserController &) = delete;

    QString syncRootPath() const { return mKavoraSyncRootPath; }
    QString syncFolderForUser(const QString &user) const
    {
        Q_UNUSED(user);
        return mKavoraSyncRootPath;
    }
    void setKavoraSyncRootPath(const QString &path) { mKavoraSyncRootPath = path; }

    // R removed from the front of a path below R (its leading "/" stays);
    // other paths unchanged.
    QString createRelativePathToKavoraSync(const QString &path) const;
    // A path below R unchanged; otherwise R followed by the path. Empty for
    // a path that would lead out of R ("..").
    QString CreateFullPathByAppendingSyncRoot(const QString &path) const;
    // Whether the path is R or lies below it (whole names: "/a/b" is not
    // below "/a/bc" nor "/a/bc" below "/a/b").
    bool isInDefaultSyncArea(const QString &path) const;

    // Files and bytes waiting to go up, and to come down.
    QVariantMap queryMainDBForTotalCountAndSizeOfBackupFiles() const;
    QVariantMap queryMainDBForTotalCountAndSizeOfRestoreFiles() const;
    // The console user's jobs of the schedule archive, as the engine reads them.
    QVariantList scheduledJobs() const;
    // Both, with the sync user and the jobs: what "BackupRestoreStatus" carries.
    QVariantMap getBackupRestoreStatus() const;

    // What the relay uploads need: the account details of
    // RelayBackupManager::setAccountDetails, read at each request, the TLS
    // to verify the relay with and the proxy settings file.
    struct RelaySetup
    {
        std::function<QVariantMap()> accountDetails;
        QSslConfiguration tls;
        QString proxySettingsFile;
    };
    void setRelay(RelaySetup setup) { mRelaySetup = std::move(setup); }

    // Starts answering "GetBackupRestoreStatus" (on the calling thread,
    // which runs an event loop).
    void observeStatusRequests();

private:
    using FileSetQuery = QStringList (*)(const QString &folder, const QString &user, double *totalSize, QString *error);
    // The count and bytes of one set of the database, traced by its kind.
    QVariantMap countAndSize(const QString &kind, FileSetQuery query) const;

    QString m_consoleUserName;
    QString m_userName;
    QString mKavoraSyncRootPath;
    QString mDatabaseFolder;
    int mObserver = 0;
    int mCopyObserver = 0;
    int mRelayObserver = 0;
    std::unique_ptr<AsyncCopyController> mCopier;
    std::thread mCopy;
    std::atomic<bool> mCopyDone{false};
    RelaySetup mRelaySetup;
    std::thread mRelay;
    std::atomic<bool> mRelayDone{true};
};
