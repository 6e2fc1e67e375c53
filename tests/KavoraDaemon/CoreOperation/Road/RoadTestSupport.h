#pragma once
#include "KavoraDaemon/Logging/KVLogsRegistry.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>

// A controller that starts nothing: it keeps the request and records what
// the coordinator asks of it.
class FakeOperationController : public KavoraCoreOperationMainController
{
public:
    void beginOperationWithDetails(const QVariantMap &details) override;
    void cancelOperationWithDetails(const QVariantMap &details) override;
    void pauseResumeOperationWithPauseState(qint64 pauseState, const QVariantMap &details) override;
    void bandwidthThrottleChanged() override { ++throttleChanges; }
    void resendLastProgress(bool toDashboard) override { resends.append(toDashboard); }

    // The manager's reports are not used by this controller.
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &) override {}
    void operationDidStartRetry() override {}
    void operationDidCompleteWithStatus(int, const QVariantMap &) override {}

    QVariantMap begun;
    QList<QVariantMap> cancels;
    QList<qint64> pauseStates;
    QList<bool> resends;
    int throttleChanges = 0;
};

// Messages to the per-user programs, as the daemon's registry would send them.
class RecordingRegistry : public KVLogsRegistry
{
public:
    RecordingRegistry() { setShared(this); }
    ~RecordingRegistry() override { setShared(nullptr); }

    void sendData(const QVariantMap &message, long, const QString &) override;
    void sendData(const QVariantMap &message, long, const QString &, const QString &user) override;
    // The roads check the account's and the monitors' messages only.
    void sendToProfileApplication(const QVariantMap &, long, const QString &, const QString &) override {}
    int typeOfUser(const QString &) override { return 0; }
    QString getStovaSrvPort(const QString &) override { return QStringLiteral("443"); }

    QList<QVariantMap> clientMessages() const;
    QList<QVariantMap> monitorMessages() const;
    // The client messages of one "progressType".
    QList<QVariantMap> progressOfType(int progressType) const;

private:
    mutable QMutex mLock;
    QList<QVariantMap> mClientMessages;
    QList<QVariantMap> mMonitorMessages;
};

// What a manager reports to its controller.
class RecordingManagerDelegate : public KavoraCoreOperationManagerProtocols
{
public:
    void operationDidStart() override { ++starts; }
    void operationDidReceiveSuccessFileData(const QVariantMap &progress) override { progress_.append(progress); }
    void operationDidReceiveProgress(const QVariantMap &progress) override { progress_.append(progress); }
    void operationDidFinishFile(const KavoraCoreOperationProgressModel &file) override { finished.append(file.filename); }
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &error) override { errors.append(error); }
    void operationDidStartRetry() override { ++retries; }
    void operationDidCompleteWithStatus(int status, const QVariantMap &data) override;

    int starts = 0;
    int retries = 0;
    QList<QVariantMap> progress_;
    // The names of the finished files reported, in order.
    QStringList finished;
    QList<KavoraOperationErrorDataModel> errors;
    QList<int> statuses;
    QVariantMap lastStatusData;
};

// Core-operation details of a request.
QVariantMap operationDetails(const QString &user, const QString &profile, int operationType, int startType = 0,
                             int detailedType = 0);
