#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QStringList>
#include <QVariantMap>

// What an operation manager reports to the controller that owns its
// operation (the backup or restore controller). Calls come on the manager's
// threads: its operation thread, the list creator's thread and the engine
// threads; the manager serialises the per-file counts under its lock, but
// the finished files of two engines may arrive at once (each engine's in
// order). Methods with a body are optional.
class KavoraCoreOperationManagerProtocols
{
public:
    virtual ~KavoraCoreOperationManagerProtocols() = default;

    virtual void operationDidStart() = 0;
    // The progress dictionary of one file report: its progress and, when it
    // finished a file, its log line.
    virtual void operationDidReceiveSuccessFileData(const QVariantMap &progress) = 0;
    // The progress dictionary after a batch of the engines' file reports.
    virtual void operationDidReceiveProgress(const QVariantMap &progress) = 0;
    // An engine's file report that finished its file.
    virtual void operationDidFinishFile(const KavoraCoreOperationProgressModel &file) = 0;
    // The files a batch of reports finished, in their order.
    virtual void operationDidFinishFiles(const QList<KavoraCoreOperationProgressModel> &files)
    {
        for (const KavoraCoreOperationProgressModel &file : files)
            operationDidFinishFile(file);
    }
    virtual void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &error) = 0;
    virtual void operationDidStartRetry() = 0;
    // Every engine input list is written.
    virtual void operationDidCompleteEngineFileGeneration() {}
    // status 0 success, 2 failure, 3 cancelled; data {"statsData"
    // (KavoraCoreOperationStatsModel), and "errorData"
    // (KavoraOperationErrorDataModel) after a failure}. The manager's last
    // call for its operation.
    virtual void operationDidCompleteWithStatus(int status, const QVariantMap &statusData) = 0;
    // Files whose success lines are to leave the operation's log.
    virtual void removeSuccessFileEntries(const QStringList & /*files*/) {}
};
