/*
 * Gives running backup and restore operations one place to reach the rest of the daemon: the user
 * registry (UserDS), the daemon controller, the scheduler and the message channel. Most methods
 * look their target up at the moment of the call and forward to it. Where the target may be
 * absent, the call is dropped or answered with null, false, 0 or an empty list, so callers must
 * not read such an answer as proof that work was done. The longer methods do work of their own:
 * they start a checksum run, queue a user for a listing refresh, or withdraw an adopted computer.
 * The scheduler reference and the queue file are each guarded by their own mutex, as calls may
 * come from several threads.
 */
#include "KavoraDaemon/Core/KavoraDaemonServices.h"

#include "CommonSources/Utility/TRUtility.h"

#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"

#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/Core/KavoraLocalBackupQuota.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseUpdater.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/OperationInputs/ThumbnailOperationManager.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QThreadPool>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using kavora::daemon::KavoraSchedulerController;

namespace {

// Key of the list of queued users in the queue file. The details of a user lie beside this list in
// the same map, under the user's name.
const QString kUsers = QStringLiteral("Users");

} // namespace

void KavoraDaemonServices::trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

// ================= user registry

int KavoraDaemonServices::typeOfUser(const QString &user)
{
    return UserDS::userDsObject()->typeOfUser(user);
}

void KavoraDaemonServices::forceUserType(int type, const QString &user)
{
    UserDS::userDsObject()->forceUserType(type, user);
}

// True only when the file enumeration has ended and no checksum run is under way (status 1). An
// account without an "Online" enumerator counts as complete, so a caller waiting on this is not
// held up by an enumeration that does not exist.
bool KavoraDaemonServices::isEnumerationChecksumComplete(const QString &user, const QString &profile)
{
    const auto enumerator =
        UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, QStringLiteral("Online"));
    return !enumerator || (!enumerator->isEnumerationProgress() && enumerator->checksumCreationStatus() != 1);
}

// Looks at the checksum run alone. While files are still being enumerated and no run has begun,
// this answers true where isEnumerationChecksumComplete answers false.
bool KavoraDaemonServices::isChecksumRunComplete(const QString &user, const QString &profile)
{
    const auto enumerator =
        UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, QStringLiteral("Online"));
    return !enumerator || enumerator->checksumCreationStatus() != 1;
}

QStringList KavoraDaemonServices::enumerationExtraDataKeys(const QString &user, const QString &profile)
{
    const auto enumerator =
        UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, QStringLiteral("Online"));
    // The two conditions are independent: the list may hold neither key, one or both, with the
    // exclusion key always first. Without an enumerator it stays empty.
    QStringList keys;
    if (enumerator && enumerator->excludedFilesCount() != 0)
        keys << QStringLiteral("EDExcludeDuringEnumeration");
    if (enumerator && !enumerator->ejectedVolumesSet().isEmpty())
        keys << QStringLiteral("EDEjectedDriveDuringEnumeration");
    return keys;
}

// A 0 means either that nothing was excluded or that there is no enumerator; the two cannot be
// told apart here.
quint64 KavoraDaemonServices::enumerationExcludedFileCount(const QString &user, const QString &profile)
{
    const auto enumerator =
        UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, QStringLiteral("Online"));
    return enumerator ? enumerator->excludedFilesCount() : 0;
}

QStringList KavoraDaemonServices::enumerationEjectedVolumes(const QString &user, const QString &profile)
{
    const auto enumerator =
        UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, QStringLiteral("Online"));
    if (!enumerator)
        return {};
    QStringList volumes = enumerator->ejectedVolumesSet().values();
    // The values of a set come in no dependable order; sorting gives the same list for the same
    // volumes each time.
    volumes.sort();
    return volumes;
}

// Starts a checksum run for files that still lack one. True means that this very call started the
// run, not that it has ended: the method returns at once, and isChecksumRunComplete tells when the
// run is over. False covers a missing enumerator or database, an enumeration or run already under
// way, nothing to compute, and a run claimed by another caller.
bool KavoraDaemonServices::updateChecksumForEnumerator(const QString &user, const QString &profile)
{
    UserDS *registry = UserDS::userDsObject();
    const auto enumerator = registry->getEnumerationControllerForProfile(profile, user, QStringLiteral("Online"));
    const auto database = registry->dbControllerForUser(user, profile);
    if (!enumerator || !database || enumerator->isEnumerationProgress() || enumerator->checksumCreationStatus() == 1)
        return false;
    // Accounts of type 1 are deduplicated and have their own count of files without a checksum.
    // The wrong query would judge the need for a run by the wrong rows.
    const int missing = enumerator->accountType() == 1
                            ? database->getEmptyChecksumTotalFileCountForDedupUserForProfile(profile, QStringLiteral("Online"))
                            : database->getEmptyChecksumTotalFileCountForProfile(profile, QStringLiteral("Online"));
    TRBackupProgressLogger::progressLogger()->logDedupTrace(
        QStringLiteral("After getting getEmptyChecksumTotalFileCountForProfile %1 status %2")
            .arg(missing)
            .arg(enumerator->checksumCreationStatus()),
        false);
    // With a count of 12 the method goes on to claim a run; with 0, or a negative count, there is
    // nothing to start.
    if (missing <= 0)
        return false;
    TRBackupProgressLogger::progressLogger()->logDedupTrace(
        QStringLiteral("Entered into wait condition untill check sum creation complete"), false);
    // The status test above is not enough: another thread may begin a run while the database is
    // counting. The claim decides between them, and only the caller that gets it starts a thread.
    // It stays the last test, because a return after a successful claim would leave the claim with
    // no run behind it.
    if (!enumerator->claimChecksumRun())
        return false;
    // The thread captures its own copy of the enumerator pointer, since it goes on after this
    // method has returned.
    DetachedThreads::start([enumerator] { enumerator->startCheckSumCalculation(); });
    return true;
}

std::shared_ptr<DataBaseController> KavoraDaemonServices::dbControllerForUser(const QString &user, const QString &profile)
{
    // The registry is not asked for a controller under an incomplete key; callers must be ready
    // for null.
    if (user.isEmpty() || profile.isEmpty())
        return nullptr;
    return UserDS::userDsObject()->dbControllerForUser<DataBaseController>(user, profile);
}

std::shared_ptr<KVServerDatabaseController> KavoraDaemonServices::accountMirrorForUser(const QString &user,
                                                                                      const QString &profile)
{
    // Only the account is required here. An empty profile is passed on to the registry as it is,
    // unlike in serverDatabaseUpdaterForUser, which refuses it.
    if (user.isEmpty())
        return nullptr;
    return UserDS::userDsObject()->serverAccountDatabaseControllerForUser(user, profile);
}

std::shared_ptr<KVServerDatabaseUpdater> KavoraDaemonServices::serverDatabaseUpdaterForUser(const QString &user,
                                                                                         const QString &profile)
{
    if (user.isEmpty() || profile.isEmpty())
        return nullptr;
    return UserDS::userDsObject()->serverAccountDatabaseUpdaterForUser(user, profile);
}

std::shared_ptr<KVServerDatabaseController> KavoraDaemonServices::downloadedRepositoryMirrorForUser(const QString &user,
                                                                                                   const QString &profile)
{
    // Null also for a valid account whose repository database has not been downloaded, so the
    // registry is not asked for a mirror before there is one.
    if (user.isEmpty() || !TRUtility::isRepoDBDownloadedForUser(user))
        return nullptr;
    return UserDS::userDsObject()->serverRepoDatabaseControllerForUser(user, profile);
}

std::shared_ptr<KavoraDBManager> KavoraDaemonServices::dbManagerForUser(const QString &user)
{
    if (user.isEmpty())
        return nullptr;
    // The type and the flag belong together: KavoraDBManager goes with false, LocalKavoraDBManager
    // with true in localDbManagerForUser. Change them only as a pair.
    return UserDS::userDsObject()->dbManagerForUser<KavoraDBManager>(user, false);
}

std::shared_ptr<LocalKavoraDBManager> KavoraDaemonServices::localDbManagerForUser(const QString &user)
{
    if (user.isEmpty())
        return nullptr;
    return UserDS::userDsObject()->dbManagerForUser<LocalKavoraDBManager>(user, true);
}

// The registry lets its reference go on the main thread: the queue calls
// this on its own thread, which cannot end itself. The main thread empties
// the holder itself, because the posted call may be destroyed on either
// thread, whichever lets it go last.
std::shared_ptr<ThumbnailOperationManager> KavoraDaemonServices::thumbnailCtrlForUser(const KavoraUserData &record)
{
    if (record.userName().isEmpty())
        return nullptr;
    auto queue = UserDS::userDsObject()->thumbnailCtrlForUser<ThumbnailOperationManager>(record);
    // Set anew on every call, which does no harm because the handler captures nothing and is the
    // same each time. Capturing the queue here would let it hold a reference to itself through its
    // own handler, and it would never be destroyed.
    queue->setJobFinishedHandler([](const QString &user) {
        // The extra shared_ptr makes one holder common to this function and the posted call. When
        // the main thread resets it, both see it empty, so whichever lets the holder go last
        // destroys an empty pointer and not the queue.
        auto dropped = std::make_shared<UserDS::Object>(UserDS::userDsObject()->thumbnailJobFinishedForUser(user));
        if (*dropped)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [dropped] { dropped->reset(); }, Qt::QueuedConnection);
    });
    return queue;
}

// ================= enumeration and continuous backup

void KavoraDaemonServices::reStartEnumerationForUser(const QString &user)
{
    // With no controller present the request is dropped without a trace; the forwards below do the
    // same.
    if (KavoraDaemonController *daemon = KavoraDaemonController::sharedObj())
        daemon->reStartEnumerationForUser(user);
}

void KavoraDaemonServices::deduplicationCheckMethodWithDetails(const QVariantMap &details)
{
    if (KavoraDaemonController *daemon = KavoraDaemonController::sharedObj())
        daemon->deduplicationCheckMethodWithDetails(details);
}

void KavoraDaemonServices::checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &login, const QString &profile)
{
    if (KavoraDaemonController *daemon = KavoraDaemonController::sharedObj())
        daemon->checkForRemoteManageIpChangeWithUserInfo(login, profile);
}

bool KavoraDaemonServices::startEnumerationForBackup(const QString &user, const QString &profile,
                                                     std::function<void(const QString &, const QString &)> failed,
                                                     std::function<void()> ended)
{
    KavoraDaemonController *daemon = KavoraDaemonController::sharedObj();
    // Without a controller the answer is false and both callbacks are discarded uncalled. A caller
    // that waits for "ended" must therefore look at the result first.
    return daemon && daemon->startEnumerationForBackup(user, profile, std::move(failed), std::move(ended));
}

void KavoraDaemonServices::removeEnumerationForBackup(const QString &user, const QString &profile)
{
    if (KavoraDaemonController *daemon = KavoraDaemonController::sharedObj())
        daemon->removeEnumerationForBackup(user, profile);
}

void KavoraDaemonServices::startEnumeration(const QVariantMap &details)
{
    if (KavoraDaemonController *daemon = KavoraDaemonController::sharedObj())
        daemon->startEnumeration(details);
}

// The changes journalled while the backup ran go into the file rows (for an
// account deduplicated by its setting, through their checksum runs).
void KavoraDaemonServices::mergeContinuousBackupChangesAfterBackup(const QString &user, const QString &profile)
{
    if (KavoraDaemonController *daemon = KavoraDaemonController::sharedObj())
        daemon->replayContinuousBackupJournal(user, profile);
}

// The continuous-backup controller of the account and profile learns the
// outcome: the paths of a failed backup wait for the next one.
void KavoraDaemonServices::continuousBackupEnded(const QString &user, const QString &profile, bool failed)
{
    KavoraDaemonController *daemon = KavoraDaemonController::sharedObj();
    const auto cdp = daemon ? daemon->stovaCDPBackupController() : nullptr;
    // The controller serves one account and profile at a time. The outcome of another account's
    // backup must not touch its waiting paths, so both names have to match exactly, including
    // case.
    if (cdp && cdp->userName() == user && cdp->profileName() == profile)
        cdp->cdpBackupEnded(failed);
}

// A backup that linked files changed the repository: its mirror is brought
// up to date from the row id reached, and opened afresh on its next use.
void KavoraDaemonServices::recreateRepoDBPostBackupCompletionWithProfile(const QString &profile)
{
    KavoraDaemonController *daemon = KavoraDaemonController::sharedObj();
    UserDS *registry = UserDS::userDsObject();
    const QString user = registry->userLoggedInProfile(profile);
    // The account comes from the profile's login, so nothing happens when nobody is logged in
    // there. Without a mirror file on disk there is no row id to continue from and nothing to
    // reopen.
    if (!daemon || user.isEmpty() || !QFile::exists(KVServerDatabaseController::repoMirrorPath(user)))
        return;
    daemon->initiateRepoServerOperationWithUsername(user, profile);
    // The flag names neither account nor profile: it applies to the registry as a whole. It is set
    // only on the path that also asked for the update.
    registry->setShouldRecreateRepoDB(true);
}

// ================= scheduler

void KavoraDaemonServices::setScheduler(std::weak_ptr<KavoraSchedulerController> scheduler)
{
    QMutexLocker locker(&mSchedulerLock);
    // Only a weak reference is kept, so this class does not prolong the scheduler's life. The lock
    // is needed because a weak_ptr may not be replaced on one thread while another reads it.
    mScheduler = std::move(scheduler);
}

std::shared_ptr<KavoraSchedulerController> KavoraDaemonServices::scheduler() const
{
    QMutexLocker locker(&mSchedulerLock);
    // Gives a strong reference, or null once the scheduler is gone. The mutex is released on
    // return, so the scheduler's own methods run outside it and may call back here without a
    // deadlock.
    return mScheduler.lock();
}

void KavoraDaemonServices::resetSchedulerFlagOnScheduleOperationCompletion()
{
    // The local strong reference keeps the scheduler alive until the call has returned, even if
    // its owner lets it go meanwhile. The methods below rely on the same.
    if (const auto watcher = scheduler())
        watcher->resetSchedulerFlagOnScheduleOperationCompletion();
}

void KavoraDaemonServices::resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details)
{
    if (const auto watcher = scheduler())
        watcher->resetSchedulerPlistAfterScheduleOperationWithDetails(details);
}

void KavoraDaemonServices::scheduleOperationCompletedWithDetails(const QVariantMap &details)
{
    if (const auto watcher = scheduler())
        watcher->scheduleOperationCompletedWithDetails(details);
}

bool KavoraDaemonServices::shouldPreventSystemSleepForOngoingScheduleOperation()
{
    const auto watcher = scheduler();
    // Without a scheduler there is no scheduled operation to protect, so sleep is not prevented.
    return watcher && watcher->shouldPreventSystemSleepForOngoingScheduleOperation();
}

void KavoraDaemonServices::wakeSystemForUpcomingScheduleOperation()
{
    if (const auto watcher = scheduler())
        watcher->wakeSystemForUpcomingScheduleOperation();
}

void KavoraDaemonServices::resetScheduledSleep()
{
    if (const auto watcher = scheduler())
        watcher->resetScheduledSleep();
}

// ================= follow-ups of a finished operation

// Measured and reported off the caller's thread: the report waits on the
// web service.
void KavoraDaemonServices::uploadLocalBackupQuotaForUser(const QString &user, const QString &profile)
{
    // Both strings are captured by value because the caller's may be gone before the thread reads
    // them. The user may be empty: the daemon's daily report passes just the profile.
    DetachedThreads::start([user, profile] { KavoraLocalBackupQuota::uploadLocalBackupQuotaForUser(user, profile); });
}

// The file is the daemon's alone (root's, 0600): it holds every queued
// user's backup set, and no user's program reads it.
void KavoraDaemonServices::notifyDaemonWithOpCode(const QString &code, const QStringList &backupSet,
                                                  const QString &user, const QString &profile)
{
    // Held from the read to the write. If two finished operations both read the file before either
    // wrote it, the second write would erase the user queued by the first.
    QMutexLocker locker(&mQueueFileLock);
    const QString path = TRLocalizedString(QStringLiteral("BGFilePath"));
    QVariantMap queue = PropertyList::readFile(path).toMap();
    QStringList users = queue.value(kUsers).toStringList();
    // A user is queued once and the first entry wins. If "bckp" is queued for a user and "dscn"
    // follows while the name is still listed, the file keeps "bckp" with its backup set.
    if (users.contains(user))
        return;
    users.append(user);
    queue.insert(kUsers, users);
    // Only these two codes store details. For user u1, "bckp" gives Users = [u1] and u1 = {OpCode:
    // bckp, backupset: [...]}; any other code gives Users = [u1] alone, so a reader must allow for
    // a listed user without an entry.
    if (code == QLatin1String("bckp") || code == QLatin1String("dscn")) {
        QStringList set = backupSet;
        // A caller without a set at hand gets the one stored for this account under the profile's
        // home. If that is empty too, the entry is written with an empty list.
        if (set.isEmpty()) {
            const QString stored = TRLocalizedPath(QStringLiteral("BackupsetPath"),
                                                   {UserDatabase::homeDirectoryForUser(profile), user});
            set = PropertyList::readFile(stored).toStringList();
        }
        queue.insert(user, QVariantMap{{QStringLiteral("OpCode"), code}, {QStringLiteral("backupset"), set}});
    }
    QDir().mkpath(QFileInfo(path).path());
    // A failed write is traced and not tried again. The change existed only in the local map, so
    // the user is not queued and a later call can still add the name.
    if (!PropertyList::writeFile(path, queue))
        trace(QStringLiteral("Unable to queue user %1 for the listing refresh in %2").arg(user, path));
}

// Another computer took over this computer's device entry of the account:
// the account's dashboard and administrator channels stop (off this thread,
// as the dashboard's own stop does), this computer is marked adopted, the
// account's trust is withdrawn, its mirror downloads end and the mirrors go
// (they describe a device that is no longer this computer's), and its
// applications are told to sign out. A device file without an id matches
// nothing.
void KavoraDaemonServices::stopAllOperationOnMachineAdoptforUser(const QString &user, const QString &deviceID)
{
    const QString own = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {user}))
                            .toMap()
                            .value(QStringLiteral("device_id"))
                            .toString();
    // The test for an empty own id matters when deviceID is empty as well: the two would compare
    // equal, and an account would be signed out on the strength of no id at all.
    if (user.isEmpty() || own.isEmpty() || own != deviceID) {
        trace(QStringLiteral("Device id doesn't match.Hence, not stopping channels"));
        return;
    }
    trace(QStringLiteral("Removing all channels since the device ID:%1 adopted for user : %2 ").arg(deviceID, user));
    KavoraDaemonController *daemon = KavoraDaemonController::sharedObj();
    // The steps below do not wait for the channels to stop. Without a controller the marker, the
    // trust change and the message still go ahead.
    if (daemon)
        DetachedThreads::start([daemon, user] { daemon->stopConnectedChannelForUser(user); });
    const QString marker = TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {user});
    // An existing marker is left untouched, so a repeated adoption writes it once but runs the
    // other steps again. A failed write does not hold them up either.
    if (!QFile::exists(marker)) {
        QDir().mkpath(QFileInfo(marker).path());
        if (PropertyList::writeFile(marker, QVariantMap{{QStringLiteral("IsMachineAdopted"), QStringLiteral("YES")}}))
            trace(QStringLiteral("MachineAdoptStatus file created for user : %1 ").arg(user));
    }
    TRUtility::updateTrustInfoForUser(user, 0);
    if (daemon)
        daemon->cancelAllServerDBDownloadOperationForUserName(user);
    // The profile is left empty and the account alone is named, because the adoption concerns the
    // account and not one profile. The messages below name both.
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), QStringLiteral("logoutOnAdopt")},
                                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}}}},
                                     100, QString(), user);
    trace(QStringLiteral("logoutOnAdopt message sent to App  for user : %1 ").arg(user));
}

void KavoraDaemonServices::encryptionKeyRefusedForUser(const QString &user, const QString &profile)
{
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), QStringLiteral("IncorrectEncryptionKey")}}, 100, profile, user);
    trace(QStringLiteral("IncorrectEncryptionKey message sent to App for user : %1 profile : %2").arg(user, profile));
}

void KavoraDaemonServices::backupWillRestartForUser(const QString &user, const QString &profile)
{
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), QStringLiteral("BackupWillRestart")}}, 100, profile, user);
    trace(QStringLiteral("BackupWillRestart message sent to App for user : %1 profile : %2").arg(user, profile));
}

namespace {

// Builds the one message that applications and monitors both receive, so its form cannot drift
// apart between them. The account travels inside the data because the send to the monitor
// addresses a profile only.
QVariantMap operationUnderway(const QString &user, const QString &kind)
{
    return {{QStringLiteral("type"), QStringLiteral("OperationUnderway")},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("operationKind"), kind}}}};
}

} // namespace

void KavoraDaemonServices::operationUnderwayForUser(const QString &user, const QString &profile, const QString &kind)
{
    UserDS::userDsObject()->sendData(operationUnderway(user, kind), 100, profile, user);
    trace(QStringLiteral("OperationUnderway message sent to App for user : %1 profile : %2 kind : %3").arg(user, profile, kind));
}

void KavoraDaemonServices::operationUnderwayForMonitor(const QString &user, const QString &profile, const QString &kind)
{
    // Without a profile the message would reach every user's monitor.
    if (profile.isEmpty())
        return;
    // The overload chooses the receiver: this one, without an account, goes to the profile's
    // monitor, while operationUnderwayForUser adds the account and reaches the application. The
    // tag is 100 in both.
    UserDS::userDsObject()->sendData(operationUnderway(user, kind), 100, profile);
    trace(QStringLiteral("OperationUnderway message sent to Monitor for user : %1 profile : %2 kind : %3").arg(user, profile, kind));
}

// An operation found the computer deleted from the account on the server:
// every profile of the account is cleaned and signed out.
void KavoraDaemonServices::stopAllOperationOnMachineDetailsForUserWithMupltipleProfile(const QString &user)
{
    // The removal runs on a thread of the global pool and may have to wait for a free one. On
    // return the settings may still be in place, so a caller must not count on their absence.
    if (KavoraDaemonController *daemon = KavoraDaemonController::sharedObj())
        QThreadPool::globalInstance()->start([daemon, user] { daemon->removeAllSettingFilesForUser(user, true); });
}
