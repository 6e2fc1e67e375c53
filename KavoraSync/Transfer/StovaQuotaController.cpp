#include "KavoraSync/Transfer/StovaQuotaController.h"

#include "KavoraSync/Transfer/SyncToolInvocation.h"

using kavora::sync::StovaQuotaController;

StovaQuotaController::Reading StovaQuotaController::calculateQuota(const std::function<bool()> &stopWhen) const
{
    const QStringList account = SyncToolInvocation::accountArguments(mUser);
    const SyncToolInvocation::Result run = SyncToolInvocation::run(
        mExecutorPath, QStringList{QStringLiteral("--encode"), QStringLiteral("--get-quota"), QStringLiteral("--timeout=30")}
                           + account + QStringList{QStringLiteral("--xml-output"), SyncToolInvocation::remoteSpec(mUser, QStringLiteral("/"))},
        stopWhen);
    // Error text abandons the reading; the next request reads again.
    if (!run.error.trimmed().isEmpty() && !run.error.contains(QLatin1String("Unable to retrieve the quota"), Qt::CaseInsensitive)) {
        Reading failed;
        failed.error = run.error.trimmed();
        return failed;
    }
    Reading reading = StovaQuotaReading::fromLines(run.output.split(QLatin1Char('\n')) + run.error.split(QLatin1Char('\n')));
    if (reading.state == Reading::State::Failed)
        reading.error = run.started ? QStringLiteral("no quota in the tool's output") : QStringLiteral("the tool did not start");
    return reading;
}
