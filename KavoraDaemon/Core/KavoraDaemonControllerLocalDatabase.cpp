// The listing-database job of the accounts (started with the daemon) and
// the account-mirror timer, which does nothing yet.
#include "KavoraDaemonController.h"

#include "KavoraBandwidthThrottle.h"
#include "KavoraCoreOperationsCoordinator.h"
#include "KavoraOperationDataModel.h"
#include "KavoraListingDatabaseJob.h"
#include "KavoraListingDownload.h"
#include "PropertyList.h"
#include "UserDS.h"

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
    if (!mListingDatabaseJob)
        mListingDatabaseJob = new KavoraListingDatabaseJob(
            [](const QString &user) { return UserDS::userDsObject()->isDedupServerForUserName(user); }, this);
    mListingDatabaseJob->setServerListing(&KavoraListingDownload::fetch, listingWaits());
    mListingDatabaseJob->setConsoleProfile([this] { return profileNameForConsole(); });
    mListingDatabaseJob->setLocalBackupCheck([](const QString &user) {
        return KavoraCoreOperationsCoordinator::sharedCoordinator()->isOperationRunning(user, KavoraOperationDataModel::LocalBackup);
    });
    mListingDatabaseJob->start(listingJobIntervalMs());
}

void KavoraDaemonController::uninitializeLDB()
{
}

void KavoraDaemonController::startAccountDBDownloadTimer()
{
}
