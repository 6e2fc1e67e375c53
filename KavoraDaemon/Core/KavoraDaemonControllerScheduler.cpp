// The scheduler's start and the daemon's schedule services: the
// application-status marks, the pause files.
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "CommonSources/Utility/KVAccountFolderName.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/KavoraDaemonServices.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>

using kavora::daemon::KavoraSchedulerController;

namespace {

// Removes one key of a property-list dictionary file; a missing file, one
// that is no dictionary or one without the key is left untouched.
void removeKey(const QString &path, const QString &key)
{
    if (!QFileInfo::exists(path))
        return;
    const QVariant value = PropertyList::readFile(path);
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap map = value.toMap();
    if (map.remove(key) > 0)
        PropertyList::writeFile(path, map);
}

} // namespace

void KavoraDaemonController::startScheduler()
{
    auto link = std::make_shared<KavoraSchedulerDaemonLink>();
    link->setHolderCheck(&KVChannelAccounts::profileHolds);
    auto scheduler = std::make_shared<KavoraSchedulerController>(link);
    // The end of a scheduled operation and the sleep and wake notices reach
    // the watcher through the coordinator's daemon services.
    if (const auto services = std::dynamic_pointer_cast<KavoraDaemonServices>(
            KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices()))
        services->setScheduler(scheduler);
    scheduler->inititalizeScheduler();
    scheduler->startScheduleWatching();
    scheduler->setDaemonController(this);
    setSchedulerController(scheduler);
}

QDateTime KavoraDaemonController::getCurrentConsideredScheduleTime() const
{
    const auto scheduler = schedulerController();
    const auto item = scheduler ? scheduler->currentConsideredScheduleItem() : std::nullopt;
    return item ? item->scheduleTime() : QDateTime();
}

void KavoraDaemonController::clearSchedulerBackupStatus()
{
    const QString statusPath = pathForApplicationFile(20);
    removeKey(statusPath, QStringLiteral("Schedule"));
    removeKey(QFileInfo(statusPath).path() + QLatin1Char('/') + KVAccountFolderName::kContinuousBackupStatusRecord,
              QStringLiteral("CDP"));
}

// Does nothing, on purpose: a delayed backup start has no timer of its
// own. Its callers (the enumerator's backup start request, the local
// message "FireBackupTimer" and the dashboard's delayed-start setting) only
// hand the start on; scheduled backups start from the schedule watcher and
// continuous backups from their own timer, so a timer here would start a
// second backup.
void KavoraDaemonController::initiateBackupTimer(const QVariantMap &) {}

// Schedule settings are read afresh at every tick; nothing is posted.
void KavoraDaemonController::postScheduleSettings() {}

// The pause state of every account that has jobs (and of the signed-in
// account) is reset, unless an operation of that account runs.
void KavoraDaemonController::updateSchedularPauseState()
{
    QSet<QString> accounts;
    const QString path = pathForApplicationFile(76);
    for (const KavoraScheduleItem &job : KavoraScheduleArchive::read(path).value_or(QList<KavoraScheduleItem>()))
        accounts.insert(job.accountName());
    accounts.insert(gKavoraUserName());
    accounts.remove(QString());
    KavoraCoreOperationsCoordinator *coordinator = KavoraCoreOperationsCoordinator::sharedCoordinator();
    for (const QString &account : std::as_const(accounts)) {
        const QString folder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {account}));
        if (!QFileInfo(folder).isDir() || coordinator->doesOperationExistForUser(account, 0)
            || coordinator->doesOperationExistForUser(account, 2))
            continue;
        KVStringExtensions::saveToFile(QStringLiteral("0"), folder + QStringLiteral("/pause.txt"));
    }
}
