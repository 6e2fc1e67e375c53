#pragma once
#include <QString>
#include <QVariantMap>

class KavoraUserData;
class StovaOperationManager;

// What an operation manager asks of, and reports to, its session
// controller, which is both its delegate and its main controller. The
// controller owns the manager; the manager only refers back to it.
// Every call arrives on the main thread.
class StovaBackupRestoreHandlerProtocol
{
public:
    virtual ~StovaBackupRestoreHandlerProtocol() = default;

    // ---- main controller
    virtual const KavoraUserData &UserObject() const = 0;
    virtual QString profile() const = 0;
    // One more engine runs (true) or one has ended (false).
    virtual void setEnginesStopped(bool started) = 0;
    virtual void setMEnumerationDone(bool) {}
    virtual QString sessionFilePath() const { return QString(); }

    // ---- delegate
    virtual void operationDidStart(StovaOperationManager *) {}
    virtual void bandwidthThrottleValueDidChanged(const QString &, const QString &) {}
    virtual void backupsetSizeCalculationDidFinishSuccessfully() {}
    virtual void operationDidReceiveData(const QVariantMap &, StovaOperationManager *) {}
    virtual void operationDidReceiveErrors(const QString &, const QString &, StovaOperationManager *) {}
    // An entry of the set was not there when the set was walked.
    virtual void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &) {}
    virtual void operationStartedRetrying(StovaOperationManager *) {}
    virtual void operationDidFinishSuccessfully(StovaOperationManager *) {}
    virtual void operationDidFailWithError(const QString &, StovaOperationManager *) {}
    virtual void operationDidFailWithOverQuota(const QString &) {}
    virtual void operationDidCancel(StovaOperationManager *) {}
};
