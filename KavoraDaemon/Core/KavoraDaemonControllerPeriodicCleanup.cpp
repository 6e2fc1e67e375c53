// The daily periodic cleanup: every profile whose signed-in account has it
// on is cleaned, one after the other, on the calling thread.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanup.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/UserDS.h"

namespace {

// Keeps a second entry out while a run is in progress, and lets the next
// one in when the run ends, however it ends.
class PeriodicCleanupGate
{
public:
    explicit PeriodicCleanupGate(std::atomic<bool> &running) : mRunning(running)
    {
        bool idle = false;
        mEntered = mRunning.compare_exchange_strong(idle, true);
    }
    ~PeriodicCleanupGate()
    {
        if (mEntered)
            mRunning.store(false);
    }
    bool entered() const { return mEntered; }

private:
    std::atomic<bool> &mRunning;
    bool mEntered = false;
};

} // namespace

bool KavoraDaemonController::isPeriodicCleanupEnabledForUser(const QString &user, const QString &home) const
{
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {home}))
        .toMap()
        .value(user)
        .toMap()
        .value(QStringLiteral("AutomaticSync"))
        .toBool();
}

void KavoraDaemonController::performPeriodicCleanupOperation()
{
    const PeriodicCleanupGate gate(mPeriodicCleanupEntry);
    if (!gate.entered())
        return;
    setIsPeriodicCleanupRunning(true);
    DaemonTrace::daemonTrace(QStringLiteral("Periodic cleanup start"));
    const QHash<QString, QString> profiles = homeDirProfile();
    UserDS *registry = UserDS::userDsObject();
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        const QString &home = it.key();
        const QString &profile = it.value();
        const QString loginPath = TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home});
        if (!QFileInfo::exists(loginPath))
            continue;
        const QVariantMap login = PropertyList::readFile(loginPath).toMap();
        const QString user = login.value(QStringLiteral("Username")).toString();
        if (user.isEmpty() || !isPeriodicCleanupEnabledForUser(user, home)
            || (login.contains(QStringLiteral("isStova")) && !login.value(QStringLiteral("isStova")).toBool()))
            continue;
        // The account comes from a file of her home: it is cleaned (its
        // files deleted from its storage, its names written to her session)
        // only when the daemon saw her sign in to it on this computer.
        if (!KVChannelAccounts::profileHolds(profile, user)) {
            DaemonTrace::daemonTrace(
                QStringLiteral("No periodic cleanup of %1 for profile %2: its user did not sign in to it on this computer").arg(user, profile));
            continue;
        }
        setPeriodicCleanupUser(user);
        setPeriodicCleanupProfile(profile);
        setPeriodicCleanupMpcName(registry->currentMPCNameForUser(user));
        DaemonTrace::daemonTrace(QStringLiteral("Start  of periodic cleanup for user: %1 profile: %2").arg(user, profile));
        KavoraPeriodicCleanup cleanup({user, profile, home, registry->typeOfUser(user), periodicCleanupMpcName(),
                                       registry->dbControllerForUser<DataBaseController>(user, profile)});
        cleanup.run(KavoraSchedulerDaemonLink().now());
        DaemonTrace::daemonTrace(QStringLiteral("End  of periodic cleanup for user: %1 profile: %2").arg(user, profile));
        setPeriodicCleanupUser(QString(QLatin1String("")));
        setPeriodicCleanupProfile(QString(QLatin1String("")));
    }
    setIsPeriodicCleanupRunning(false);
}
