#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"

#include <QPointer>

#include <functional>

class StovaOperationManager;

// The work a classic session does for a deduplicated account (the sync
// check by file index, the database-fetch lists with their checksum links,
// and the restores of search results, of the trash, of a snapshot and of a
// folder at a version) is the work the core operations do for it: this run
// hands the session's request to the same operation managers
// (KavoraDBFetchBackupManager with KavoraDBFetchSyncCheck and its link
// engines, KavoraRestoreManager with its restore lists and searches), so
// one implementation serves both roads, and turns their reports into the
// classic manager's (StovaOperationManager), on the manager's thread.
//
// The run sends none of the core operations' own messages or logs: the
// session reports the run as it reports its other runs.
class StovaDedupRun : public KavoraCoreOperationMainController
{
public:
    // The request in the core operations' form ("userName", "profileName",
    // "operationType", "operationDetailedType", "serverType",
    // "operationData").
    static QVariantMap backupDetails(const QString &account, const QString &profile, int serverType);
    static QVariantMap localBackupDetails(const QString &account, const QString &profile, const QString &drive);
    static QVariantMap restoreDetails(const QString &account, const QString &profile, int detailedType,
                                      const QVariantMap &operationData);
    // A restore from the account's backup on a drive or device
    // ("localBackupDestination", "restoreLocation", "restoreSetSize").
    static QVariantMap localRestoreDetails(const QString &account, const QString &profile, const QVariantMap &operationData);

    explicit StovaDedupRun(StovaOperationManager *manager);
    ~StovaDedupRun() override;

    // Starts the operation on a thread of its own; false, with the reason
    // in *refused, when no manager serves the request.
    bool start(const QVariantMap &details, QString *refused);
    void cancel();
    void pause(bool paused);

    // ---- the manager's reports
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &progress) override;
    void operationDidReceiveProgress(const QVariantMap &progress) override;
    void operationDidFinishFile(const KavoraCoreOperationProgressModel &file) override;
    void operationDidFinishFiles(const QList<KavoraCoreOperationProgressModel> &files) override;
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &error) override;
    void operationDidStartRetry() override;
    void operationDidCompleteEngineFileGeneration() override;
    void operationDidCompleteWithStatus(int status, const QVariantMap &statusData) override;
    void removeSuccessFileEntries(const QStringList &) override {}

    // The record of a finished file as the classic manager's delegate takes it.
    static QVariantMap recordOfFile(const KavoraCoreOperationProgressModel &file);

private:
    void post(std::function<void(StovaOperationManager &)> report);

    QPointer<StovaOperationManager> mManager;
    std::atomic<bool> mCompleted{false};
};
