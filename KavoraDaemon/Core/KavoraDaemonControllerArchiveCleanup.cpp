// Archive cleanup on the application's request, and the rebuild of the
// cleanup database.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/ArchiveCleanupController.h"
#include "KavoraDaemon/Core/ArchiveCleanupRuns.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Scheduler/ArchiveCleanupDBRecreateController.h"
#include "Platform/BackgroundPriority.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QMutex>
#include <QThreadPool>

#include <utility>

namespace {

// Guards the look-up and registration of rebuild jobs.
QMutex &recreationRegistryMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

// The listing walks the whole backup set through the file database and the
// old listing, and a "deleted" list may name many files: both run on a
// thread of their own, so the channel goes on serving every other
// connection, and only while no other run of the profile and account holds
// its lists. A second "start" meanwhile is refused on its own connection
// ("Refused" with the reason); the run that goes tells the profile's
// windows its end as before.
void KavoraDaemonController::performArchiveCleanup(const QVariantMap &details, QTcpSocket *socket)
{
    const QString profile = details.value(QStringLiteral("Profile")).toString();
    const QString user = details.value(QStringLiteral("UserName")).toString();
    const QString state = details.value(QStringLiteral("state")).toString();
    if (profile.isEmpty() || user.isEmpty())
        return;
    UserDS *registry = UserDS::userDsObject();
    const bool start = state == QLatin1String("start");
    const bool deleted = state == QLatin1String("deleted") && registry->typeOfUser(user) != 3 && details.contains(QStringLiteral("filePath"));
    if (!start && !deleted)
        return;
    std::shared_ptr<ArchiveCleanupRuns::Claim> claim = ArchiveCleanupRuns::claim(profile, user);
    if (!claim) {
        DaemonTrace::daemonTrace(QStringLiteral("ArchiveCleanup %1 refused for user %2 profile %3: a cleanup of theirs is running")
                                     .arg(state, user, profile));
        if (start && socket)
            KVCommandChannel::writeMessage(
                socket, {{QStringLiteral("type"), QStringLiteral("archiveCleanup")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                              {QStringLiteral("UserName"), user},
                                                              {QStringLiteral("backuptype"), QStringLiteral("Online")},
                                                              {QStringLiteral("state"), QStringLiteral("Refused")},
                                                              {QStringLiteral("Reason"), ArchiveCleanupRuns::busyReason()}}}});
        return;
    }
    const auto cleanup = registry->getArchiveControllerForProfile<ArchiveCleanupController>(profile, user);
    auto database = registry->dbControllerForUser<DataBaseController>(user, profile);
    if (start)
        sendTCPToClientSpecifiedProfileWithData(
            {{QStringLiteral("type"), QStringLiteral("archiveCleanup")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                  {QStringLiteral("UserName"), user},
                                                  {QStringLiteral("backuptype"), QStringLiteral("Online")},
                                                  {QStringLiteral("state"), QStringLiteral("FetchStart")}}}},
            100, profile, user);
    // The claim is shared by every copy of the work, so that the run can
    // give it back before it reports, whoever still holds the work.
    const auto held = std::make_shared<std::shared_ptr<ArchiveCleanupRuns::Claim>>(std::move(claim));
    DetachedThreads::start([this, held, cleanup, database = std::move(database), details, profile, user, start] {
        BackgroundPriority::applyToCurrentThread();
        // Only the run that holds the claim touches the controller.
        cleanup->setMainController(this);
        cleanup->setDbController(database);
        if (!start) {
            cleanup->completeCleanupOperationForFilePath(details.value(QStringLiteral("filePath")).toString());
            held->reset();
            return;
        }
        cleanup->setProfileName(profile);
        cleanup->setUserName(user);
        cleanup->setRunClaim(std::exchange(*held, {}));
        if (details.contains(QStringLiteral("selectiveCleanup")))
            cleanup->performSelectiveCleanupForArchiveCleanup(details.value(QStringLiteral("selectiveCleanup")).toStringList());
        else
            cleanup->performCleanupForArchiveCleanup(true);
        cleanup->setRunClaim({});
    });
}

void KavoraDaemonController::removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(const QString &user,
                                                                                    const QString &profile)
{
    if (profile.isEmpty() || user.isEmpty())
        return;
    UserDS *registry = UserDS::userDsObject();
    const int type = registry->typeOfUser(user);
    QStringList serverPaths;
    const QStringList paths = ArchiveCleanupController::takeRestoreDeletedPaths(
        profile, user, type, type == 0 ? registry->currentMPCNameForUser(user) : QString(), &serverPaths);
    DaemonTrace::daemonTrace(
        QStringLiteral("Removing %1 restore-deleted files from the cleanup table of user %2 profile %3").arg(paths.size()).arg(user, profile));
    // An older account's listing holds every computer's files: what was
    // deleted leaves it, so its quota and autosync no longer count them.
    QString error;
    if (!serverPaths.isEmpty() && !KavoraDBManager::deleteFilesFromListing(user, serverPaths, &error))
        DaemonTrace::daemonTrace(QStringLiteral("The listing of %1 keeps %2 restore-deleted files: %3").arg(user).arg(serverPaths.size()).arg(error));
    if (paths.isEmpty())
        return;
    if (const auto database = registry->dbControllerForUser<DataBaseController>(user, profile))
        database->removeDeletedFilesFromTrfile_cleanup(paths, profile, QStringLiteral("Online"));
}

// One rebuild per profile and account at a time: a second request while one
// runs is answered as failed at once, so two rebuilds never share the file.
void KavoraDaemonController::startArchiveCleanupDBRecreation(const QVariantMap &details)
{
    auto job = std::make_shared<ArchiveCleanupDBRecreateController>(details);
    const QString profile = job->profileName();
    const QString user = job->userName();
    UserDS *registry = UserDS::userDsObject();
    {
        QMutexLocker lock(&recreationRegistryMutex());
        if (profile.isEmpty() || user.isEmpty()
            || registry->archiveCleanupDBRecreateControllerForProfile<ArchiveCleanupDBRecreateController>(profile, user)) {
            lock.unlock();
            DaemonTrace::daemonTrace(QStringLiteral("Archive cleanup DB Recreation refused for user %1 profile %2: one is running").arg(user, profile));
            ArchiveCleanupDBRecreationComplete(profile, user, false);
            return;
        }
        registry->AddArchiveCleanupDBRecreateController(job, profile, user);
    }
    job->setDbController(registry->dbControllerForUser<DataBaseController>(user, profile));
    job->setCompletion([this](ArchiveCleanupDBRecreateController *ended, bool success) {
        {
            QMutexLocker lock(&recreationRegistryMutex());
            UserDS *users = UserDS::userDsObject();
            // Only the job itself leaves the registry.
            if (users->archiveCleanupDBRecreateControllerForProfile<ArchiveCleanupDBRecreateController>(
                    ended->profileName(), ended->userName()).get() == ended)
                users->RemoveArchiveCleanupDBRecreateControllerForProfile(ended->profileName(), ended->userName());
        }
        ArchiveCleanupDBRecreationComplete(ended->profileName(), ended->userName(), success);
    });
    QThreadPool::globalInstance()->start([job] {
        BackgroundPriority::applyToCurrentThread();
        job->InitializeArchiveCleanupDBRecreation();
    });
}

void KavoraDaemonController::ArchiveCleanupDBRecreationComplete(const QString &profile, const QString &user, bool success)
{
    sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("ArchiveCleanupDBRecreationComplete")},
                                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("isSuccessFull"), success}}}},
                                            0, profile, user);
    DaemonTrace::daemonTrace(QStringLiteral("ArchiveCleanupDBRecreationComplete"));
}
