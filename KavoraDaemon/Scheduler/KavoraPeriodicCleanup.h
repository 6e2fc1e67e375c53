#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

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
    QString serverPath(const QString &localPath) const;

    // ---- the older listing of accounts without deduplication
    bool hasOldListing() const;
    std::unique_ptr<KavoraOldListingDatabase> openOldListing() const;
    KavoraPeriodicCleanupRules::Judgement judgeOldListing(const QStringList &entries, int days, const QDateTime &now) const;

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
