// Archive cleanup on the application's request, and the rebuild of the
// cleanup database.
#include "KavoraDaemonController.h"

#include "ArchiveCleanupController.h"
#include "DaemonTrace.h"
#include "DataBaseController.h"
#include "UserDS.h"

void KavoraDaemonController::performArchiveCleanup(const QVariantMap &details)
{
    const QString profile = details.value(QStringLiteral("Profile")).toString();
    const QString user = details.value(QStringLiteral("UserName")).toString();
    const QString state = details.value(QStringLiteral("state")).toString();
    if (profile.isEmpty() || user.isEmpty())
        return;
    UserDS *registry = UserDS::userDsObject();
    const auto cleanup = registry->getArchiveControllerForProfile<ArchiveCleanupController>(profile, user);
    cleanup->setMainController(this);
    cleanup->setDbController(registry->dbControllerForUser<DataBaseController>(user, profile));
    if (state == QLatin1String("start")) {
        sendTCPToClientSpecifiedProfileWithData(
            {{QStringLiteral("type"), QStringLiteral("archiveCleanup")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                  {QStringLiteral("UserName"), user},
                                                  {QStringLiteral("backuptype"), QStringLiteral("Online")},
                                                  {QStringLiteral("state"), QStringLiteral("FetchStart")}}}},
            100, profile, user);
        cleanup->setProfileName(profile);
        cleanup->setUserName(user);
        if (details.contains(QStringLiteral("selectiveCleanup")))
            cleanup->performSelectiveCleanupForArchiveCleanup(details.value(QStringLiteral("selectiveCleanup")).toStringList());
        else
            cleanup->performCleanupForArchiveCleanup(true);
    } else if (state == QLatin1String("deleted") && registry->typeOfUser(user) != 3) {
        if (details.contains(QStringLiteral("filePath")))
            cleanup->completeCleanupOperationForFilePath(details.value(QStringLiteral("filePath")).toString());
    }
}
