#include "Kavora/Restore/DataTransferRateController.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/UploadRateLine.h"

namespace {

// Texts of a test the service would not run; any other failure is silent.
bool isRefusal(const QString &error)
{
    for (const char *text : {"account is under maintenance", "encryption verification failed", "@ERROR: protocol version mismatch"}) {
        if (error.contains(QLatin1String(text), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

DataTransferRateController::DataTransferRateController(QObject *parent) : QObject(parent) {}

void DataTransferRateController::getUploadTransferRate(const QVariantMap &userDetails)
{
    const int run = ++mRun;
    const QString user = userDetails.value(QStringLiteral("KavoraUsername")).toString();
    const auto read = [](const KVDeviceCommand::Result &result) {
        return QVariant(UploadRateLine::rateFromOutput(result.output).value_or(QString()));
    };
    KVDeviceCommand::run(KVDeviceCommand::UploadRate, {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()}},
                         userDetails, this, [this, run, user](const KVDeviceCommand::Result &result) {
                             // Only the newest test's answer counts.
                             if (run != mRun)
                                 return;
                             mFinished = run;
                             const auto tell = [this, run](const QString &told) {
                                 if (run >= mToldFrom)
                                     emit uploadRateMeasured(told);
                             };
                             const QString rate = result.prepared.toString();
                             if (rate.isEmpty()) {
                                 if (isRefusal(result.error))
                                     KVAppTrace::log(QStringLiteral("Unable to retrieve upload rate"));
                                 tell(QString());
                                 return;
                             }
                             const QString path = KVAppUser::homePath(QStringLiteral("BandwidthRate"), {user});
                             if (!AtomicFile::write(path, rate.toUtf8())) {
                                 KVAppTrace::log(QStringLiteral("The upload rate could not be written to %1").arg(path));
                                 tell(QString());
                                 return;
                             }
                             KVAppTrace::log(QStringLiteral("Upload rate written to the file:%1").arg(rate));
                             tell(rate);
                         },
                         read);
}

void DataTransferRateController::getDownloadTransferRate(const QVariantMap &userDetails)
{
    const int run = ++mDownloadRun;
    const auto read = [](const KVDeviceCommand::Result &result) {
        return QVariant(UploadRateLine::rateFromOutput(result.output, QStringLiteral("download")).value_or(QString()));
    };
    KVDeviceCommand::run(KVDeviceCommand::DownloadRate, {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()}},
                         userDetails, this, [this, run](const KVDeviceCommand::Result &result) {
                             if (run != mDownloadRun)
                                 return;
                             const QString rate = result.prepared.toString();
                             if (rate.isEmpty() && isRefusal(result.error))
                                 KVAppTrace::log(QStringLiteral("Unable to retrieve download rate"));
                             else if (!rate.isEmpty())
                                 KVAppTrace::log(QStringLiteral("Download rate measured:%1").arg(rate));
                             if (run >= mDownloadToldFrom)
                                 emit downloadRateMeasured(rate);
                         },
                         read);
}

void DataTransferRateController::keepRunningTestsUntold()
{
    mToldFrom = mRun + 1;
    mDownloadToldFrom = mDownloadRun + 1;
}
