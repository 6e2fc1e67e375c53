/*
 * Runs the quota command for one account and turns its text output into a single success or
 * failure signal. runCalQuota picks the operation, calculate starts it, and stovaTaskFinished
 * judges the result, going back to calculate while retries are left. The retry count lives in the
 * object between runs, so it carries over from one run to the next until a success or its setter
 * changes it.
 */
#include "Kavora/Shell/StovaQuotaController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/QuotaHandlerData.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QTimer>

using kavora::app::StovaQuotaController;

StovaQuotaController::StovaQuotaController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

void StovaQuotaController::runCalQuota()
{
    KVAppTrace::log(QStringLiteral("RunCalQuota called"));
    // Any command type but the exact "FromFile", the empty default included, asks for the server's
    // figure.
    calculate(mCommandType == QLatin1String("FromFile") ? KVDeviceCommand::QuotaFromFile : KVDeviceCommand::GetQuota);
}

void StovaQuotaController::calculate(int operation)
{
    KVDeviceCommand::run(operation, {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()}}, mUserDetails, this,
                         [this](const KVDeviceCommand::Result &result) { stovaTaskFinished(result.output, result.error); });
}

bool StovaQuotaController::isFailedRun(const QString &output, const QString &error)
{
    // The last test catches a run that connected and then printed nothing more, though it carries
    // no error mark.
    return output.contains(QLatin1String("ERROR")) || error.contains(QLatin1String("ERROR")) || output.contains(QLatin1String("error"))
           || error.contains(QLatin1String("error")) || output == QLatin1String("connection established\n");
}

QVariantMap StovaQuotaController::quotaResult(const QString &output, bool fromFile)
{
    const QuotaHandlerData::Lines read = QuotaHandlerData::readLines(output.split(QLatin1Char('\n')));
    // For "FromFile" a used value of "2048 bytes" becomes "2048"; otherwise it is passed on as
    // read.
    return {{QStringLiteral("totalquota"), read.total},
            {QStringLiteral("usedquota"), fromFile ? read.used.section(QLatin1Char(' '), 0, 0) : read.used},
            {QStringLiteral("filecount"), read.files}};
}

void StovaQuotaController::stovaTaskFinished(const QString &output, const QString &error)
{
    if (isFailedRun(output, error)) {
        KVAppTrace::log(QStringLiteral("Quota failed with error:%1 Output:%2 retry count:%3").arg(error, output).arg(quotaRetryCount));
        // The old count is compared, then raised: failures that find 0, 1 and 2 are retried, the
        // one that finds 3 is reported and leaves 4. A further run on this object would then fail
        // without a retry unless the count is set back.
        if (quotaRetryCount++ > 2) {
            KVAppTrace::log(QStringLiteral("Quota failed ...Quota retry count limit exceeded:%1").arg(quotaRetryCount));
            emit StovaQuotaCalculationDidFailWithError(output, this);
            return;
        }
        // A retry asks the server's own figure, whatever was asked first.
        QTimer::singleShot(shouldWaitForRetry ? mRetryWaitMs : 0, this, [this] { calculate(KVDeviceCommand::GetQuota); });
        return;
    }
    KVAppTrace::log(QStringLiteral("Quota Success with Output:%1 ").arg(output));
    if (!output.isEmpty()) {
        // Reset before the signal, so a slot that starts another run has its full retries.
        quotaRetryCount = 0;
        emit StovaQuotaCalculationDidFinishSuccessfully(this, quotaResult(output, mCommandType == QLatin1String("FromFile")));
        return;
    }
    // Reached with no output and no error mark. These two conditions are reported at once, without
    // a retry; the phrase itself is the key of the translated message.
    for (const char *phrase : {"account is under maintenance", "encryption verification failed"}) {
        if (error.contains(QLatin1String(phrase))) {
            emit StovaQuotaCalculationDidFailWithError(TRLocalizedString(QString::fromLatin1(phrase)), this);
            return;
        }
    }
    emit StovaQuotaCalculationDidFailWithError(QString(), this);
}
