// Controller services the command dispatch calls: stopping all work of an
// account on this Mac, the full-disk-access answers and the device
// information of the main application.
#include "KavoraDaemonController.h"

#include "DaemonTrace.h"
#include "DataBaseController.h"
#include "DedupFileEnumeration.h"
#include "KVDaemonWebService.h"
#include "KavoraDaemonControllerCoreOperations.h"
#include "PropertyList.h"
#include "UserDS.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

using DaemonTrace::daemonTrace;

namespace {

// Linux has no privacy switch that keeps root from a user's files: the
// daemon reads what the profile's user may read (it works with that user's
// rights), so the question always answers "YES".
QString fullDiskAccessAnswer()
{
    static std::once_flag said;
    std::call_once(said, [] {
        KVDaemonWebService::appInterfaceTrace(
            QStringLiteral("Full disk access has no counterpart on this system: always answered as granted"));
    });
    return QStringLiteral("YES");
}

} // namespace

// The scheduled jobs of the pair stay in the schedule archive, and a
// continuous backup of the pair and its timer keep running: their removal
// comes with the scheduler's and the continuous backup's owners.
void KavoraDaemonController::stopAllOperationsForUser(const QString &user, const QString &profile)
{
    UserDS *registry = UserDS::userDsObject();
    const QString online = QStringLiteral("Online");
    if (registry->isDedupServerForUserName(user)) {
        if (const auto enumerator = registry->getEnumerationControllerForProfile(profile, user, online)) {
            enumerator->stopEnumeration();
            registry->removeEnumerationControllerForProfile(profile, online);
        }
    }
    KavoraDaemonControllerCoreOperations::shared()->stopAllCoreOperationsForUser(user, profile);
    daemonTrace(QStringLiteral("Stopped all operations for user %1 profile %2").arg(user, profile));
}

void KavoraDaemonController::resetBackupStatusForAllFilesForUserProfile(const QVariantMap &details)
{
    const QString user = details.value(QStringLiteral("UserName")).toString();
    const QString profile = details.value(QStringLiteral("Profile")).toString();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    const bool reset = database && database->resetBackupStatusForAllFilesInTrfileForProfile(profile, QStringLiteral("Online"));
    daemonTrace(QStringLiteral("ResetBackupStatus for account %1 profile %2: %3").arg(user, profile, reset ? QStringLiteral("done") : QStringLiteral("failed")));
}

void KavoraDaemonController::CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &details)
{
    const QString user = details.value(QStringLiteral("kavoraUserName")).toString();
    const QString profile = details.value(QStringLiteral("profileName")).toString();
    KVDaemonWebService::appInterfaceTrace(QStringLiteral("Recived FullDiskAccess message in Daemon for User:%1 Profile:%2").arg(user, profile));
    const QString answer = fullDiskAccessAnswer();
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("FullDiskAccessCheck")},
                              {QStringLiteral("data"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), answer}}}};
    KVDaemonWebService::appInterfaceTrace(QStringLiteral("Sent FullDiskAccess message Daemon to Drive:%1").arg(answer));
    sendTCPToClientSpecifiedProfileWithData(message, 100, profile, user);
}

void KavoraDaemonController::senndFDAMessageToMonitor(const QVariantMap &details)
{
    KVDaemonWebService::appInterfaceTrace(QStringLiteral("Recived FullDiskAccess message in Daemon"));
    const QVariantMap message{
        {QStringLiteral("type"), QStringLiteral("FDAMessage")},
        {QStringLiteral("data"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), fullDiskAccessAnswer()}}}};
    KVDaemonWebService::appInterfaceTrace(QStringLiteral("Sent FullDiskAccess message Daemon to Drive"));
    sendTCPToClientSpecifiedProfileWithData(message, 100, details.value(QStringLiteral("profileName")).toString(),
                                            details.value(QStringLiteral("kavoraUserName")).toString());
    sendData(message, 48, QString());
}

void KavoraDaemonController::saveDeviceInfoWithDict(const QVariant &deviceInfo)
{
    const QString path = pathForApplicationFile(117);
    QVariantMap stored = PropertyList::readFile(path).toMap();
    const QVariantMap given = deviceInfo.toMap();
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        stored.insert(it.key(), it.value());
    QDir().mkpath(QFileInfo(path).path());
    PropertyList::writeFile(path, stored);
}
