#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QString>
#include <QVariantMap>

// The backup that a Wi-Fi device's small-file transfer works for: a core
// operation's backup manager, or the operation manager of a device backup
// session. The transfer hands back each file the device now holds (with the
// engine details it was given), the engines' errors and ends, and says when
// no device work is left. Calls come from the transfer's own threads.
class KavoraWifiSmallFileOwner
{
public:
    virtual ~KavoraWifiSmallFileOwner() = default;

    virtual void smallFileOnDevice(const KavoraCoreOperationProgressModel &file, const QVariantMap &engineDetails) = 0;
    // The files handed back since the last call end with this one.
    virtual void smallFileBatchOnDevice(const KavoraCoreOperationProgressModel &, const QVariantMap &) {}
    virtual void smallFileError(const KavoraOperationErrorDataModel &record, const QVariantMap &engineDetails) = 0;
    virtual void smallFileEngineCompleted(const QVariantMap &engineDetails) = 0;
    virtual void smallFileTransferCompleted() = 0;
    virtual void smallFileTrace(const QString &text) = 0;
    // The account user the device keeps the backup for.
    virtual QString smallFileAccountName() const = 0;
};
