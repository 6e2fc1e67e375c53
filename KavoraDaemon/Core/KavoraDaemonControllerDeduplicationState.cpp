// The daemon's answer to a changed deduplication setting of an account, from
// the application or the daily refresh of the account's details.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "Platform/OperationQueue.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDir>
#include <QFile>

using DaemonTrace::daemonTrace;

void KavoraDaemonController::deduplicationCheckMethodWithDetails(const QVariantMap &details)
{
    daemonTrace(QStringLiteral("KavoraDaemonController : Settings TCP message recieved "));
    const QString user = details.value(QStringLiteral("UserName")).toString();
    const QString profile = details.value(QStringLiteral("Profile")).toString();
    if (user.isEmpty())
        return;
    // The restart of the account's running backup and the next walk of its
    // set read the flags.
    const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices();
    if (services)
        services->setIsDedupStateChanged(true);
    if (details.value(QStringLiteral("isNewlyBucketCreated")).toBool())
        cancelAllServerDBDownloadOperationForUserName(user);
    if (!details.contains(QStringLiteral("Deduplication")))
        return;
    if (details.value(QStringLiteral("Deduplication")).toBool()) {
        daemonTrace(QStringLiteral("KavoraDaemonController : DEDUPLICATION message from Kavora recieved "));
        checkForDeduplicationWithUser(user, profile, details.value(QStringLiteral("DeviceId")).toString());
        return;
    }
    if (services)
        services->setShouldUpdateUserType(true);
    daemonTrace(QStringLiteral("KavoraDaemonController : Calling cancelAllServerDBDownloadOperation method "));
    enumerationNowFromSetting(user, profile);
    cancelAllServerDBDownloadOperationForUserName(user);
}

// Only a device the account knows and a setting that says on switch the
// account over; its mirrors are fetched anew and opened afresh.
void KavoraDaemonController::checkForDeduplicationWithUser(const QString &user, const QString &profile,
                                                         const QString &deviceId)
{
    const bool enabled = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {user}))
                             .toMap()
                             .value(QStringLiteral("deduplicationEnabled"))
                             .toBool();
    if (deviceId.isEmpty() || !enabled)
        return;
    UserDS *registry = UserDS::userDsObject();
    registry->forceUserType(1, user);
    registry->setShouldRecreateRepoDB(true);
    registry->setShouldRecreateAccountDB(true);
    if (!TRUtility::isAccountDBDownloadedForUser(user))
        initiateAccountServerOperationWithUsername(user, profile);
    if (!TRUtility::isRepoDBDownloadedForUser(user))
        initiateRepoServerOperationWithUsername(user, profile);
    enumerationNowFromSetting(user, profile);
}
