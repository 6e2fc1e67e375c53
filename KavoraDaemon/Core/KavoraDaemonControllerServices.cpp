// Controller services the command dispatch calls: stopping all work of an
// account on this Mac, the full-disk-access answers and the device
// information of the main application.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "Platform/FileReadability.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDir>
#include <QFileInfo>

using DaemonTrace::daemonTrace;

namespace {

// The most set items one question may name: a set is a short list of
// chosen folders, and a longer list is no set the page wrote.
constexpr int kMostItemsChecked = 10000;

// Linux has no privacy switch that keeps root from a user's files: the
// daemon reads a profile's files with that user's rights, so what it cannot
// read is what the user cannot read. Those of the set's items are the
// answer; an item that no longer exists is the backup's to report.
QStringList unreadableWithTheUsersRights(const QString &profile, const QVariantList &items)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser()) {
        KVDaemonWebService::appInterfaceTrace(
            QStringLiteral("FullDiskAccess of profile %1 not checked: %2").arg(profile, access.refusalReason()));
        return {};
    }
    QStringList unreadable;
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return {};
    for (const QVariant &item : items.mid(0, kMostItemsChecked)) {
        const QString path = item.toString();
        if (!QDir::isAbsolutePath(path) || path.contains(QChar::Null))
            continue;
        if (!FileReadability::canBeRead(path))
            unreadable << path;
    }
    return unreadable;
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
    const QStringList unreadable = unreadableWithTheUsersRights(profile, details.value(QStringLiteral("paths")).toList());
    const QString answer = unreadable.isEmpty() ? QStringLiteral("YES") : QStringLiteral("NO");
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("FullDiskAccessCheck")},
                              {QStringLiteral("data"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), answer},
                                                                   {QStringLiteral("UnreadableItems"), unreadable}}}};
    KVDaemonWebService::appInterfaceTrace(
        QStringLiteral("Sent FullDiskAccess message Daemon to Drive:%1 (%2 unreadable)").arg(answer).arg(unreadable.size()));
    sendTCPToClientSpecifiedProfileWithData(message, 100, profile, user);
}

void KavoraDaemonController::senndFDAMessageToMonitor(const QVariantMap &details, const QString &monitorProfile)
{
    KVDaemonWebService::appInterfaceTrace(QStringLiteral("Recived FullDiskAccess message in Daemon"));
    const QVariantMap message{
        {QStringLiteral("type"), QStringLiteral("FDAMessage")},
        // The monitor's own prompt is about a system permission Linux does
        // not have: the set's readability is the application's window.
        {QStringLiteral("data"), QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), QStringLiteral("YES")}}}};
    KVDaemonWebService::appInterfaceTrace(QStringLiteral("Sent FullDiskAccess message Daemon to Drive"));
    sendTCPToClientSpecifiedProfileWithData(message, 100, details.value(QStringLiteral("profileName")).toString(),
                                            details.value(QStringLiteral("kavoraUserName")).toString());
    sendData(message, 48, monitorProfile);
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
