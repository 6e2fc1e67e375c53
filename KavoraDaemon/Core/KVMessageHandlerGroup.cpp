#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"

#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "Platform/NotificationCenter.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QThreadPool>
#include <QTimer>

KVMessageHandlerGroup::KVMessageHandlerGroup(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller)
    : QObject(&dispatcher), mDispatcher(dispatcher), mController(controller)
{
}

const KVMessageTimings &KVMessageHandlerGroup::timings() const
{
    return mDispatcher.timings();
}

void KVMessageHandlerGroup::runLater(int msecs, std::function<void()> work)
{
    QTimer::singleShot(msecs, this, std::move(work));
}

void KVMessageHandlerGroup::runOnGlobalQueue(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

bool KVMessageHandlerGroup::isDedupAccount(const QString &user) const
{
    return UserDS::userDsObject()->isDedupServerForUserName(user);
}

void KVMessageHandlerGroup::sendToMonitors(const QString &type, const QVariant &data, long tag)
{
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}, tag, QString());
}

// The whole table would tell every desktop user which account every other
// user of the computer backs up to; a monitor needs only its own.
void KVMessageHandlerGroup::tellMonitorsTheirAccounts()
{
    UserDS *registry = UserDS::userDsObject();
    const QHash<QString, QString> details = registry->getProfileUserDetails();
    for (const QString &profile : registry->monitorProfiles()) {
        QVariantMap own;
        if (details.contains(profile))
            own.insert(profile, details.value(profile));
        registry->sendData({{QStringLiteral("type"), QStringLiteral("ResetProfileUser")}, {QStringLiteral("data"), own}}, 16, profile);
    }
}

void KVMessageHandlerGroup::sendUpdateLockDetails(const QString &user)
{
    const QVariantMap data = {{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                              {QStringLiteral("profile"), TRUtility::currentConsoleUserName()},
                              {QStringLiteral("UserName"), user},
                              {QStringLiteral("tabType"), QStringLiteral("AllTabs")}};
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                      {QStringLiteral("data"), data}},
                                     100, QString(), user);
}

void KVMessageHandlerGroup::postOperationStatus(const QVariantMap &userInfo)
{
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"), userInfo);
}

QStringList KVMessageHandlerGroup::readBackupSetForDisplay(const QString &user, const QString &profile)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return {};
    return PropertyList::readFile(
               TRLocalizedPath(QStringLiteral("BackupsetPath"), {UserDatabase::homeDirectoryForUser(profile), user}))
        .toStringList();
}

void KVMessageHandlerGroup::receivedCDPUpdateMessageWithDetails(const QVariantMap &details)
{
    if (auto cdp = mController->stovaCDPBackupController())
        cdp->receivedCDPUpdateMessageWithDetails(details);
}

void KVMessageHandlerGroup::changeBackupSetArray()
{
    if (auto cdp = mController->stovaCDPBackupController())
        cdp->changeBackupSetArray();
}

void KVMessageHandlerGroup::updateCacheDBSkip(const QString &user, const QString &profile)
{
    mController->updateCacheDBSkip(user, profile);
}

void KVMessageHandlerGroup::updateFileDetailsClient(const QString &profile, const QString &user, const QString &type,
                                                    bool isCDP)
{
    mController->updateFileDetailsClient(profile, user, type, isCDP);
}
