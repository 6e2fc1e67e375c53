// The listing-database job of the accounts (started with the daemon) and
// the removal of what the last run left unfinished.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanup.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/LocalDatabase/KavoraListingDatabaseJob.h"
#include "KavoraDaemon/CoreOperation/KavoraListingDownload.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/UserDS.h"

namespace {

constexpr int kListingJobIntervalMs = 30 * 1000;

// 30 seconds unless the daemon's settings ask for another
// ("ListingDatabaseJobIntervalSeconds", 1 or more).
int listingJobIntervalMs()
{
    const int seconds = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath())
                            .toMap()
                            .value(QStringLiteral("ListingDatabaseJobIntervalSeconds"))
                            .toInt();
    return seconds >= 1 ? seconds * 1000 : kListingJobIntervalMs;
}

// The server listing's waits between its asks, or every one of them as long
// as the daemon's settings say ("ListingWaitSeconds", 1 or more).
KVServerListing::Waits listingWaits()
{
    const int seconds = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath())
                            .toMap()
                            .value(QStringLiteral("ListingWaitSeconds"))
                            .toInt();
    return seconds >= 1 ? KVServerListing::Waits::allOf(seconds) : KVServerListing::Waits{};
}

} // namespace

void KavoraDaemonController::initLDB()
{
    deleteProgressFiles();
    if (!mListingDatabaseJob)
        mListingDatabaseJob = new KavoraListingDatabaseJob(
            [](const QString &user) { return UserDS::userDsObject()->isDedupServerForUserName(user); }, this);
    mListingDatabaseJob->setServerListing(&KavoraListingDownload::fetch, listingWaits());
    mListingDatabaseJob->setConsoleProfile([this] { return profileNameForConsole(); });
    mListingDatabaseJob->setLocalBackupCheck([](const QString &user) {
        return KavoraCoreOperationsCoordinator::sharedCoordinator()->isOperationRunning(user, KavoraOperationDataModel::LocalBackup);
    });
    // Root's profile is not let through as at the start: the queued
    // accounts are any user's, and autosync of one with root's backup set
    // would delete from it what that set lacks.
    mListingDatabaseJob->setHolderCheck([](const QString &profile, const QString &user) {
        return recordHolds(profile, user, QStringLiteral("the listing job"));
    });
    mListingDatabaseJob->setStorageToolCleanup([this](const QString &user, const QString &profile, const QString &timeStamp) {
        const QString home = homeDirProfile().key(profile);
        if (home.isEmpty()) {
            DaemonTrace::daemonTrace(QStringLiteral("No autosync cleanup for user: %1: profile %2 has no home").arg(user, profile));
            return;
        }
        UserDS *registry = UserDS::userDsObject();
        DaemonTrace::daemonTrace(QStringLiteral("Start  of autosync cleanup for user: %1 profile: %2").arg(user, profile));
        KavoraPeriodicCleanup cleanup({user, profile, home, registry->typeOfUser(user), registry->currentMPCNameForUser(user), nullptr});
        cleanup.PerformDBCleaning(KavoraSchedulerDaemonLink().now(), timeStamp);
        DaemonTrace::daemonTrace(QStringLiteral("End  of autosync cleanup for user: %1 profile: %2 (%3 deleted)")
                                     .arg(user, profile)
                                     .arg(cleanup.deletedCount()));
    });
    mListingDatabaseJob->start(listingJobIntervalMs());
}

// The walk goes on descriptors and never through a link: a folder below
// may be one a user can write.
void KavoraDaemonController::deleteProgressFiles()
{
    const QString folder = TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"));
    const NoFollowFolder top = NoFollowFolder::open(folder);
    if (!top.isValid()) {
        DaemonTrace::daemonTrace(QStringLiteral("Unfinished files not removed: %1 cannot be opened").arg(folder));
        return;
    }
    DaemonTrace::daemonTrace(top.removeEntriesEndingWith(".progress")
                                 ? QStringLiteral("Unfinished files removed below %1").arg(folder)
                                 : QStringLiteral("Unfinished files below %1 could not all be removed").arg(folder));
}

void KavoraDaemonController::uninitializeLDB()
{
}
