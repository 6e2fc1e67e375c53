// What the window reloads when the daemon reports a change made on the
// dashboard or by an administrator.
#include "Kavora/Shell/KVMainController.h"

#include "Kavora/Shell/KVBackupSetLocks.h"

#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Kavora/Login/LoginViewController.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "CommonSources/Utility/TRUtility.h"

void KVMainController::updateClientUI(const QVariantMap &details)
{
    // A block of the profile signs its account out (after the report's own
    // handling, as the sign-out replaces the pages). The account-status
    // check also reports the profile unblocked, or web access switched on
    // or off: that leaves the user signed in.
    if (details.value(QStringLiteral("ChannelType")).toString() == QLatin1String("StartStop")
        && !details.contains(QStringLiteral("PropChannelType"))) {
        if (details.value(QStringLiteral("block")).toBool() && mIsLoginCompleted && !mLoginViewController->isDisconnected())
            QMetaObject::invokeMethod(mLoginViewController, &LoginViewController::blockProfile, Qt::QueuedConnection);
        return;
    }
    // Another account's change leaves this window alone.
    if (details.value(QStringLiteral("UserName")).toString() != mAccountUserName)
        return;
    const QString channel = details.value(QStringLiteral("PropChannelType"), details.value(QStringLiteral("ChannelType"))).toString();
    const QString tab = details.value(QStringLiteral("tabType")).toString();
    const bool locks = channel == QLatin1String("UpdateLockDetails");
    const auto concerns = [&](const char *changed, const char *lockTab) {
        return channel == QLatin1String(changed) || (locks && (tab == QLatin1String("AllTabs") || tab == QLatin1String(lockTab)));
    };
    if (concerns("Settings", "set") && mSettingsViewController)
        mSettingsViewController->loadSettings();
    // The continuous backup's start delay changed on the dashboard (the
    // daemon says so when the delay is switched off): a countdown shown from
    // the old delay no longer holds.
    if (channel == QLatin1String("Settings") && details.value(QStringLiteral("settingType")).toString() == QLatin1String("newCDP")
        && TRUtility::isDedupServer() && mBackupViewController)
        mBackupViewController->updateTimerDetails(std::nullopt);
    if (concerns("Scheduler", "sch") && mSchedulerController)
        mSchedulerController->loadSchedules();
    const bool onlineSet = concerns("OnlineBackupSet", "bck");
    if (onlineSet && !locks && mBackupViewController)
        refreshBackupSet();
    // The local set changed on the dashboard, or its lock did.
    const bool localSet = concerns("LocalBackupSet", "bck");
    if (localSet && !locks && mLocalBackupViewController)
        mLocalBackupViewController->readBackupSetFromFile();
    // Either set's change shows both sets' locks again.
    if (onlineSet || localSet)
        mBackupSetLocks->checkFoBackupsetLock();
}
