#include "KavoraSync/Engine/SyncAccountReactions.h"

#include "CommonSources/Utility/ProxySettingRules.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/SyncQuotaReader.h"
#include "KavoraSync/Engine/SyncServerDetails.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"

#include <QHash>

SyncAccountReactions::Reaction SyncAccountReactions::toErrorText(const QString &text)
{
    if (text.contains(QLatin1String("password mismatch")))
        return Reaction::PasswordChanged;
    if (StovaBackupManager::accountErrorCode(text) == StovaBackupManager::AccountEnded)
        return Reaction::AccountCancelled;
    return Reaction::None;
}

SyncAccountReactions::Reaction SyncAccountReactions::toTransferError(int code)
{
    switch (code) {
    case StovaBackupManager::Maintenance:
    case StovaBackupManager::Blocked:
        return Reaction::WaitForAccount;
    case StovaBackupManager::AccountEnded:
        return Reaction::AccountCancelled;
    case StovaBackupManager::PasswordMismatch:
        return Reaction::PasswordChanged;
    default:
        return Reaction::None;
    }
}

void SyncAccountReactions::reactToAccountError(const QString &text)
{
    const Reaction reaction = toErrorText(text);
    if (reaction == Reaction::PasswordChanged)
        passwordChangedFromWeb();
    else if (reaction == Reaction::AccountCancelled)
        accountCancelledFromWeb();
}

void SyncAccountReactions::transferFailed(int errorCode)
{
    static const QHash<int, QString> accountCodes = {{StovaBackupManager::Maintenance, QStringLiteral("T1017")},
                                                     {StovaBackupManager::AccountEnded, QStringLiteral("T1018")},
                                                     {StovaBackupManager::Blocked, QStringLiteral("T1022")}};
    if (accountCodes.contains(errorCode))
        mCycle.setMonitorToolTip(accountCodes.value(errorCode));
    switch (toTransferError(errorCode)) {
    case Reaction::WaitForAccount:
        HandleAccountUnderMaintainence();
        break;
    case Reaction::AccountCancelled:
        accountCancelledFromWeb();
        break;
    case Reaction::PasswordChanged:
        passwordChangedFromWeb();
        break;
    case Reaction::None:
        break;
    }
}

void SyncAccountReactions::passwordChangedFromWeb()
{
    SyncTrace::daemon(QStringLiteral("The password of %1 was changed on the web").arg(mSetup.syncUser));
    mCycle.disableSync(QString(), QStringLiteral("N1012"), {kPasswordChanged}, QString());
}

void SyncAccountReactions::accountCancelledFromWeb()
{
    SyncTrace::daemon(QStringLiteral("The account has been cancelld so sending unlink message to monitor"));
    mCycle.disableSync(QStringLiteral("T1018"), QStringLiteral("N1023"), {kComputerUnlinked},
                       QStringLiteral("The account has been cancelled"));
}

void SyncAccountReactions::HandleAccountUnderMaintainence()
{
    if (!beginWait(false))
        return;
    SyncTrace::daemon(QStringLiteral("Account under maintenance: sync rests %1 ms, then asks for the account details again")
                          .arg(mSetup.maintenanceWaitMs));
    mCycle.after(mSetup.maintenanceWaitMs, [this] { getLoginDetailForKavoraSyncUser(); });
}

void SyncAccountReactions::PerformLoginAgainDueToAccountMaintanence()
{
    SyncTrace::daemon(QStringLiteral("## sPerformLoginAgainDueToAccountMaintanence called"));
    if (!beginWait(true))
        return;
    // Once the listing under way has ended.
    mCycle.after(0, [this] { getLoginDetailForKavoraSyncUser(); });
}

void SyncAccountReactions::getLoginDetailForKavoraSyncUser()
{
    SyncTrace::daemon(QStringLiteral("getLoginDetailForKavoraSyncUser called for %1").arg(mSetup.syncUser));
    const QVariantMap reply = mRequestDetails ? mRequestDetails() : QVariantMap();
    if (SyncServerDetails::usable(reply)) {
        didScriptControllerFinishedSuccessfully(reply);
        return;
    }
    // No retry at once: sync rests once more before it tries the account again.
    SyncTrace::daemon(QStringLiteral("No account details came; sync goes on after the maintenance wait"));
    mCycle.after(mSetup.maintenanceWaitMs, [this] { endWait(); });
}

QString SyncAccountReactions::serverOfAddressReply(const QVariantMap &reply)
{
    if (reply.value(QStringLiteral("message")).toString().trimmed().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) != 0)
        return QString();
    const QString address = addressOfReply(reply);
    return address.isEmpty() ? nameOfReply(reply) : address;
}

// The server goes into every runner's arguments and into the files the next
// start reads: only a plain host name or address may, never a value that
// reads as an option, a user at a host or a path.
QString SyncAccountReactions::nameOfReply(const QVariantMap &reply)
{
    const QString name = reply.value(QStringLiteral("cmdUtilityServer")).toString().trimmed();
    return ProxySettingRules::isValidHost(name) ? name : QString();
}

QString SyncAccountReactions::addressOfReply(const QVariantMap &reply)
{
    const QString address = reply.value(QStringLiteral("cmdUtilityServerIP")).toString().trimmed();
    return address.size() >= 2 && ProxySettingRules::isValidHost(address) ? address : QString();
}

void SyncAccountReactions::askServerAddress()
{
    const QVariantMap reply = mRequestAddress ? mRequestAddress() : QVariantMap();
    const QString server = serverOfAddressReply(reply);
    if (server.isEmpty() || mCycle.isSyncDisabled()) {
        SyncTrace::daemon(QStringLiteral("No usable server address came; the runners keep their server"));
        return;
    }
    SyncTrace::daemon(QStringLiteral("The account's server address is %1").arg(server));
    mCycle.takeServer(server);
    // Kept as the storage details keep it, so that the next start goes there
    // too: the server by name and by address, each only as it passed the
    // check, so that what is kept names the server in use.
    const QString name = nameOfReply(reply);
    const QVariantMap details{{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                              {QStringLiteral("stovasrvr"), name.isEmpty() ? server : name},
                              {QStringLiteral("stovasrvrip"), addressOfReply(reply)}};
    if (!SyncServerDetails::store(details, mSetup.syncDetailsFile, mSetup.loginDetailsFile, server))
        SyncTrace::daemon(QStringLiteral("The account's server address could not be kept for the next start"));
}

void SyncAccountReactions::didScriptControllerFinishedSuccessfully(const QVariantMap &result)
{
    if (mCycle.isSyncDisabled() || !SyncServerDetails::store(result, mSetup.syncDetailsFile, mSetup.loginDetailsFile)) {
        SyncTrace::daemon(QStringLiteral("The account details could not be stored"));
        endWait();
        return;
    }
    mCycle.takeServer(result.value(QStringLiteral("stovasrvr")).toString().trimmed());
    if (detailsIn()) {
        mCycle.after(mSetup.restartWaitMs, [this] {
            SyncTrace::daemon(QStringLiteral("setupConnectionForURL: new login details updated so restarting damon "));
            if (mRestart)
                mRestart();
        });
        return;
    }
    SyncTrace::daemon(QStringLiteral("setupConnectionForURL: new login details updated so calling query main DB"));
}

void SyncAccountReactions::reportComputerUnlinked()
{
    SyncTrace::daemon(QStringLiteral("Device is unlinked state got from script"));
    mCycle.setMonitorToolTip(QStringLiteral("T1019"));
    mCycle.showDesktopPushNotification(QStringLiteral("N1022"));
    mCycle.sendToMonitor(QStringLiteral("This computer is no longer linked to Devar Ereze"), 501);
    mCycle.sendToMonitor(QStringLiteral("Device is in Unlinked State"), kComputerUnlinked);
}

void SyncAccountReactions::quotaRead(qint64 used, qint64 total)
{
    if (total <= 0)
        return;
    if (SyncQuotaReader::isFull(used, total)) {
        SyncTrace::daemon(QStringLiteral("Quota is full"));
        mSyncQuotaFull = true;
        mCycle.quotaFull(true);
    } else if (mSyncQuotaFull) {
        SyncTrace::daemon(QStringLiteral("Quota was full now not"));
        mSyncQuotaFull = false;
        mCycle.quotaFull(false);
    }
}

bool SyncAccountReactions::beginWait(bool restartAfter)
{
    if (mWaiting)
        return false;
    mWaiting = true;
    // A start-over asked by an earlier wait whose details never came holds.
    mRestartAfter = mRestartAfter || restartAfter;
    return true;
}

bool SyncAccountReactions::detailsIn()
{
    if (mRestartAfter) {
        mRestartAfter = false;
        return true;
    }
    mWaiting = false;
    return false;
}
