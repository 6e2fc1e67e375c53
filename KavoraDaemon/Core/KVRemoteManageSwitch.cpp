#include "KavoraDaemon/Core/KVRemoteManageSwitch.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/RemoteSession/RemoteAccountStatus.h"
#include "KavoraDaemon/RemoteSession/RemoteSessionSettings.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>

bool KVRemoteManageSwitch::isRemoteManageOn(const QString &profile, const QString &home)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.canActAsUser())
        return false;
    const QString marker = QDir::cleanPath(TRLocalizedPath(QStringLiteral("KeepAlive"), {home}));
    const KVProfileAccess::Scope scope(access);
    struct stat status {};
    return scope.isActive() && ::lstat(QFile::encodeName(marker).constData(), &status) == 0 && S_ISREG(status.st_mode)
           && (status.st_uid == access.uid() || status.st_uid == 0);
}

bool KVRemoteManageSwitch::followKeepAlive(const QString &account, const QString &profile, const QString &home,
                                           const std::function<void()> &startForAccount)
{
    const bool on = isRemoteManageOn(profile, home);
    const auto hub = ConnectedChannels::forProfile(profile);
    const bool served = hub && hub->userName() == account;
    // The profile's hub still serves an account it signed in before: the
    // account switched on now gets the profile's hub.
    if (on && hub && !served) {
        DaemonTrace::daemonTrace(QStringLiteral("RemoteManage EnableDisable of account %1 profile %2: web access on, "
                                                "replacing the hub of account %3")
                                     .arg(account, profile, hub->userName()));
        startForAccount();
        return true;
    }
    if (!hub) {
        DaemonTrace::daemonTrace(QStringLiteral("RemoteManage EnableDisable of account %1 profile %2: web access %3, no remote management runs for it")
                                     .arg(account, profile, on ? QStringLiteral("on") : QStringLiteral("off")));
        return false;
    }
    // Web access is the profile's (its marker lies in the profile's home):
    // switched off, the profile's hub stops serving the dashboard whichever
    // account it serves. What the dashboard is told and which propagation
    // channel stops are that hub's own account's.
    const QString hubAccount = hub->userName();
    DaemonTrace::daemonTrace(QStringLiteral("RemoteManage EnableDisable of account %1 profile %2: web access %3%4")
                                 .arg(account, profile, on ? QStringLiteral("on") : QStringLiteral("off"),
                                      served ? QString() : QStringLiteral(", the hub of account %1").arg(hubAccount)));
    if (on) {
        hub->enableRemoteManage(true);
        hub->reportAccountStatus(false, false);
        return true;
    }
    // The polling flow's dashboard keeps its own mark of a computer it
    // hides; the status item carries it on until the hub goes.
    if (hub->followsPollingFlow())
        hub->reportAccountStatus(true, true,
                                 RemoteAccountStatus::getAccStatusForParameter(QStringLiteral("hidden"), hub->getServerTime(), hubAccount, profile,
                                                                    hub->macID(), hub->serverIP(), RemoteSessionSettings::read().port));
    // The dashboard reads the status while the hub still serves it. A
    // switch back on during the pause wins: the marker is looked at again.
    QThread::sleep(static_cast<unsigned long>(std::max(0, hub->switchOffPauseSeconds())));
    if (isRemoteManageOn(profile, home)) {
        // The status this switch-off reported may have landed after the
        // switch-on's: the dashboard hears the final one last.
        DaemonTrace::daemonTrace(QStringLiteral("RemoteManage EnableDisable of account %1 profile %2: switched on again meanwhile").arg(account, profile));
        hub->reportAccountStatus(false, false);
        return true;
    }
    hub->enableRemoteManage(false);
    stopPropagationChannelforUser(hubAccount, profile);
    hub->reportAccountStatus(true, true);
    return true;
}

void KVRemoteManageSwitch::stopPropagationChannelforUser(const QString &account, const QString &profile)
{
    const auto hub = ConnectedChannels::forProfile(profile);
    if (hub && hub->userName() == account && hub->accountProfiles().size() <= 1)
        hub->stopPropagationChannel();
}
