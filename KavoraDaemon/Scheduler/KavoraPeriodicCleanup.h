#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanupRules.h"

class DataBaseController;
class KavoraOldListingDatabase;

// One periodic cleanup of one account on one profile: backed-up files that
// have been missing from the profile's folders for the configured number of
// days (30 when unset) are deleted from the account with the storage tool,
// unless they are more than the configured share (5 % when unset) of the
// backup set; then nothing is deleted and the run is reported as failed.
//
// The run reads the archive-cleanup table of the account's file database,
// stores the missing marks there, writes delete lists of at most 5000 paths,
// runs the tool with "--delete-items" once per list (as the profile's user),
// and believes only the tool's answer: a file counts as deleted when the
// tool reports it deleted or already gone. Those files leave the cleanup
// table and get a "Deleted" line in the session logs; the run ends with a
// record of operation type 10 in the profile's daily log index.
class KavoraPeriodicCleanup
{
public:
    struct Account
    {
        QString user;
        QString profile;
        QString home;
        int accountType = 0; // 0 no deduplication, 1 and 2 deduplicating, 3 older type
        QString mpcName;     // computer folder of server paths (type 0)
        std::shared_ptr<DataBaseController> database;
    };

    explicit KavoraPeriodicCleanup(Account account);

    // The selection and, when allowed, the deletion and its report. now is
    // the run's clock.
    void run(const QDateTime &now);

    // Autosync of a storage-tool account after a scheduled backup: only the
    // account's older listing is judged, over every path of the account's
    // backup-set file (files too; what lies on removable or network disks
    // left out), and rows written by that backup (timeStamp, its
    // "BKPTimestamp") are not looked at. The share is taken of all the
    // listing's rows; a refusal names the configured percentage and lists
    // the files to sync by hand. No cleanup table is needed.
    void PerformDBCleaning(const QDateTime &now, const QString &timeStamp);

    // The last run's outcome, for the caller's trace.
    int deletedCount() const { return mDeletedCount; }

    // The storage tool's options for one delete list, the proxy's address
    // included when a proxy is set.
    static QStringList toolArguments(const Account &account, const QVariantMap &login, const QString &listFile);

private:
    struct Settings
    {
        int days = 30;
        int limitPercent = 5;
    };
    Settings settings() const;
    struct Selection
    {
        QStringList serverPaths; // chosen for deletion
        qint64 total = 0;        // distinct files of the set looked at
    };
    Selection select(const QStringList &entries, int days, const QDateTime &now);
    QStringList backupSet() const;
    // Every path of the account's backup-set file, as a folder entry (a
    // folder entry covers the path itself too).
    QStringList autosyncBackupSet() const;
    // From the selection on: the start of the session, and the deletion or
    // the refusal (its text by the caller) and the report.
    void deleteOrRefuse(const QStringList &entries, const Settings &values, const Selection &selection,
                        const std::function<void(const QStringList &filtered)> &refuse);
    QString serverPath(const QString &localPath) const;

    // ---- the older listing of accounts without deduplication
    bool hasOldListing() const;
    std::unique_ptr<KavoraOldListingDatabase> openOldListing() const;
    KavoraPeriodicCleanupRules::Judgement judgeOldListing(const QStringList &entries, int days, const QDateTime &now,
                                                          const QString &timeStamp, qint64 *rowCount = nullptr) const;
    KavoraPeriodicCleanupRules::Judgement judgeAsProfile(const QVariantList &rows, int days, const QDateTime &now) const;

    // ---- deletion
    void deleteFiles(const QStringList &serverPaths);
    QString operationFolder() const;
    bool runList(const QString &folder, int index, const QStringList &paths);
    QString runTool(const QString &folder, int index, const QString &listFile, const QStringList &paths, QString *error);
    void recordDeleted(const QStringList &reportedNames);
    void forgetAlreadyGone(const QStringList &reportedNames);
    void forgetDeleted(const QStringList &paths);
    static QStringList localPaths(const QStringList &reportedNames);

    // ---- logs and report
    void openSessionFile();
    void startOperationLog();
    QString accountFolder() const;
    QString remoteFolder() const;
    void sessionLine(const QString &text);
    void report();
    void trace(const QString &text) const;

    Account mAccount;
    QVariantMap mLogin;
    ClientOnlineLogController mOperationLog;
    QString mStartTime;
    QString mSessionFile;
    QString mStatus;
    qint64 mFilteredCount = 0;
    int mDeletedCount = 0;
};
