#pragma once
#include <QString>
#include <QVariantMap>

// What the sign-in controller asks of the main controller.
class LoginViewControllerDelegate
{
public:
    virtual ~LoginViewControllerDelegate() = default;

    virtual void launchMonitor() {}
    virtual void willLoginForFirstTime() {}
    virtual void setPvtKeyValidatedcalledOnce(bool) {}
    virtual void loginSuccessfulWithDetails(const QVariantMap &userDetails, const QVariantMap &accountDetails) = 0;
    virtual void loginFailed() {}
    virtual void willNeedToConfigureAccountForUser(const QString &) {}
    virtual void stopOngoingOperationsforUser(const QString &) {}
    // Asked before a disconnect the user chose while no job runs: 1 when a
    // re-index under way may be stopped (it is), 0 when it keeps the
    // account signed in, -1 when none runs.
    virtual int mayDisconnectDuringReindex() { return -1; }
    // A run the user started here that the daemon has not recorded among
    // its jobs yet (asked for a moment ago): a sign-out stops it as well.
    virtual bool hasRunNotRecordedYet() const { return false; }
    // The account was signed out: reset and disable the pages, tell the daemon.
    virtual void onDisconnect() {}
    // The dashboard blocked the profile: the pages are reset and disabled
    // and the account stays signed out on this computer.
    virtual void blockProfileFromWeb() {}
    // The signed-in account's details after its private key was entered again.
    virtual void authList(const QVariantMap &) {}
    // Starts the device check of a deduplicated account; true when it runs
    // and will complete the sign-in itself.
    virtual bool checkForDevicesAndSHowAdoptWindowIsLoginTime(bool) { return false; }
    // Another computer took this computer's device entry.
    virtual void stopSyncOnMachineAdopt() {}
    // "Remember me" changed with a name and a password in the form.
    virtual void rememberMe(bool) {}
    // The service refused the remembered password of the account: no copy
    // of it may stay in the user's files.
    virtual void forgetStoredPassword(const QString &) {}
    // The storage tool's encoded form of a secret; empty when none.
    virtual QString executeEncodeCmd(const QString &) { return {}; }
    // Another account signed in after a confirmed switch: the scheduled
    // jobs of the account left go.
    virtual void deleteScheduledJobsForUser(const QString &) {}
};
