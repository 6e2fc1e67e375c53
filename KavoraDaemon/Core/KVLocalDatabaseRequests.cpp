#include "KavoraDaemon/Core/KVLocalDatabaseRequests.h"
#include "KavoraDaemon/Core/ArchiveCleanupController.h"

#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/LocalDatabase/KVLocalBackupDetails.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVLocalDriveCopies.h"
#include "KavoraDaemon/Core/KVLocalReindexRequests.h"
#include "KavoraDaemon/Core/KVLocalRestoreListingRequests.h"
#include "KavoraDaemon/Core/KVOlderAccountSearchRequests.h"
#include "KavoraDaemon/Core/KVReportAndSizeRequests.h"
#include "KavoraDaemon/Core/KVSettingsPageRequests.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>

using namespace DaemonTrace;

KVLocalDatabaseRequests::KVLocalDatabaseRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller)
    : KVMessageHandlerGroup(dispatcher, controller)
{
}

KVMessageRoutes KVLocalDatabaseRequests::routes()
{
    const QStringList userName{QStringLiteral("UserName")};
    const QStringList kavoraUserName{QStringLiteral("kavoraUserName")};
    return {
        {LocalReIndexing, kavoraUserName,
         [this](const KVMessageRequest &r) {
             recreateLocalDbConnections(r.data);
             mDispatcher.sizes().CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(text(r.data, "kavoraUserName"), r.socket);
         }},
        {LocalRestoreListing, {},
         [this](const KVMessageRequest &r) { answerLocalListing(KVLocalRestoreListingRequests::kMessageName, r.data, r.socket); }},
        {LocalRestoreProperties, {},
         [this](const KVMessageRequest &r) {
             answerLocalListing(KVLocalRestoreListingRequests::kPropertiesMessageName, r.data, r.socket);
         }},
        {LocalRestoreSearch, {},
         [this](const KVMessageRequest &r) {
             answerLocalListing(KVLocalRestoreListingRequests::kSearchMessageName, r.data, r.socket);
         }},
        {LocalRestoreVersions, {},
         [this](const KVMessageRequest &r) {
             answerLocalListing(KVLocalRestoreListingRequests::kVersionsMessageName, r.data, r.socket);
         }},
        {LocalBackupDetails, {},
         [this](const KVMessageRequest &r) { answerLocalListing(KVLocalBackupDetails::kMessageName, r.data, r.socket); }},
        {ArchiveCleanupListing, {},
         [this](const KVMessageRequest &r) { answerLocalListing(ArchiveCleanupController::kListingMessageName, r.data, r.socket); }},
        {LocalDatabaseReindex, {}, [this](const KVMessageRequest &r) { reindexLocalDatabase(r.data, r.socket); }},
        {StopLocalDatabaseReindex, {},
         [this](const KVMessageRequest &r) {
             // Only a rebuild the connection's own account asked for stops.
             const QString drive = text(r.data, "Drive");
             if (!KVLocalReindexRequests::stop(drive, r.account))
                 daemonTrace(QStringLiteral("StopLocalDatabaseReindex Received for %1: no re-index of the account runs on %2")
                                 .arg(r.account, drive));
         }},
        {OlderAccountSearch, {},
         [](const KVMessageRequest &r) {
             if (KVCommandChannel *channel = KVCommandChannel::shared(); channel && r.socket)
                 KVOlderAccountSearchRequests::start(r.socket, channel->peerUser(r.socket), channel->boundAccount(r.socket),
                                                     channel->boundProfile(r.socket), r.data);
         }},
        {Enumeration, {QStringLiteral("Username"), QStringLiteral("UserName"), QStringLiteral("kavoraUserName")},
         [this](const KVMessageRequest &r) { enumeration(r.data); }},
        {DeleteOperation, userName, [this](const KVMessageRequest &r) { deleteFilesDB(r.data); }},
        {DeleteFilesFromDB, userName, [this](const KVMessageRequest &r) { deleteFilesFromDB(r.message, r.data, r.socket); }},
        {ExcludeChanged, {}, [this](const KVMessageRequest &r) { excludeSettingsChanged(r); }},
        {ArchiveCleanup, userName, [this](const KVMessageRequest &r) { performArchiveCleanup(r.data, r.socket); }},
        {RecreateArchiveCleanupDB, {}, [this](const KVMessageRequest &r) { startArchiveCleanupDBRecreation(r.data); }},
        {DeduplicationState, userName, [this](const KVMessageRequest &r) { deduplicationCheckMethodWithDetails(r.data); }},
        {CDPTimer, kavoraUserName, [this](const KVMessageRequest &r) { receivedCDPUpdateMessageWithDetails(r.data); }},
        {SaveRootDeviceInfo, {},
         [this](const KVMessageRequest &r) {
             saveAccountDeviceInfo(r.data.value(QStringLiteral("DeviceInfo")).toMap(), r.socket);
         }},
        {MachineDelete, {}, [this](const KVMessageRequest &r) { machineDelete(r.data, r.socket); }},
        {ResetBackupStatus, {}, [this](const KVMessageRequest &r) { resetBackupStatus(r.data, r.socket); }},
    };
}

// A drive's database may be large (a whole disk's backup) and lies on a
// disk that may be slow to answer: it is read on a thread of its own, a
// user's requests one at a time, and the answer goes to the asking
// connection if it is still open.
void KVLocalDatabaseRequests::answerLocalListing(const QString &type, const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    const QPointer<QTcpSocket> peer(socket);
    const auto answerPeer = [type, peer](const QVariantMap &answer) {
        if (peer)
            KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), type}, {QStringLiteral("data"), answer}});
    };
    // A folder listed from a drive's folder structure goes out in batches
    // while it is read: each is written on this thread, before the last.
    const QPointer<QObject> owner(this);
    const KVLocalRestoreListingRequests::Partial partial = [owner, answerPeer](const QVariantMap &batch) {
        if (owner)
            QMetaObject::invokeMethod(owner, [answerPeer, batch] { answerPeer(batch); }, Qt::QueuedConnection);
    };
    const auto work = [type, data, account, profile, partial] {
        return type == KVLocalRestoreListingRequests::kMessageName
                   ? KVLocalRestoreListingRequests::answer(data, account, profile, partial)
                   : KVSettingsPageRequests::answerFor(type, data, account, profile);
    };
    if (mLocalListings.add(channel->peerUser(socket).value_or(uid_t(-1)), work, answerPeer))
        return;
    const QString reason = QStringLiteral("Too many requests of this user for a drive's backup are waiting.");
    daemonTrace(QStringLiteral("%1 for account %2 profile %3: refused, %4").arg(type, account, profile, reason));
    QVariantMap refused = type != KVLocalRestoreListingRequests::kPropertiesMessageName
                              ? QVariantMap{{QStringLiteral("Drive"), data.value(QStringLiteral("Drive"))},
                                            {QStringLiteral("Folder"), data.value(QStringLiteral("Folder"))},
                                            {QStringLiteral("Status"), QStringLiteral("Failed")},
                                            {QStringLiteral("Reason"), reason}}
                              : QVariantMap{{QStringLiteral("Drive"), data.value(QStringLiteral("Drive"))},
                                            {QStringLiteral("pathForInfo"), data.value(QStringLiteral("pathForInfo"))},
                                            {QStringLiteral("isFolder"), data.value(QStringLiteral("isFolder"))},
                                            {QStringLiteral("Status"), QStringLiteral("Failure")},
                                            {QStringLiteral("ErrorMssg"), reason}};
    if (type == KVLocalRestoreListingRequests::kSearchMessageName) {
        refused.insert(QStringLiteral("SearchKey"), data.value(QStringLiteral("SearchKey")));
        for (const QString &named : {QStringLiteral("Folders"), QStringLiteral("Files")})
            if (data.contains(named))
                refused.insert(named, data.value(named));
    }
    if (type == KVLocalRestoreListingRequests::kVersionsMessageName)
        refused.insert(QStringLiteral("FilePath"), data.value(QStringLiteral("FilePath")));
    answerPeer(refused);
}

void KVLocalDatabaseRequests::saveDeviceInfoWithDict(const QVariant &deviceInfo)
{
    mController->saveDeviceInfoWithDict(deviceInfo);
}

// Both device files, the root one of all accounts and the account's own,
// take a record only for the account the connection is bound to (the one
// the daemon saw the sending user sign in to): no client sets another
// account's device. The name becomes a folder of the daemon's, so it must
// be one path component. The device then is this computer's again, so an
// earlier adoption mark goes.
void KVLocalDatabaseRequests::saveAccountDeviceInfo(const QVariantMap &deviceInfo, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const QString profile = channel && socket ? channel->boundProfile(socket) : QString();
    const QString bound = channel && socket ? channel->boundAccount(socket) : QString();
    const QString account = TRUtility::isPlainName(bound) ? bound : QString();
    for (auto it = deviceInfo.cbegin(); it != deviceInfo.cend(); ++it) {
        const QVariantMap record = it.value().toMap();
        if (account.isEmpty() || it.key().compare(account, Qt::CaseInsensitive) != 0
            || text(record, "device_id").isEmpty()) {
            daemonTrace(QStringLiteral("SaveRootDeviceInfo from profile %1: refused the entry %2, the connection acts for account %3")
                            .arg(profile, it.key(), bound));
            continue;
        }
        const QVariantMap own = {{QStringLiteral("device_id"), record.value(QStringLiteral("device_id"))},
                                 {QStringLiteral("server_root"), record.value(QStringLiteral("server_root"))}};
        saveDeviceInfoWithDict(QVariantMap{{account, own}});
        const QString path = TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {account});
        QDir().mkpath(QFileInfo(path).path());
        if (!PropertyList::writeFile(path, own)) {
            daemonTrace(QStringLiteral("SaveRootDeviceInfo: the device file %1 could not be written").arg(path));
            continue;
        }
        // The write gives it its readers (a shared record): a mode set here
        // would open it to every user again.
        QFile::remove(TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {account}));
        daemonTrace(QStringLiteral("SaveRootDeviceInfo: device %1 recorded for account %2 of profile %3")
                        .arg(text(record, "device_id"), account, profile));
        // A device taken over leaves its take-over details before its record.
        mController->pushDeviceInfoAndPullAllSettingsOnBucketAdoption(account, profile);
    }
}

void KVLocalDatabaseRequests::enumeration(const QVariantMap &data)
{
    daemonTrace(QStringLiteral("Enumeration Received with Details %1").arg(describe(data)));
    const QString type = text(data, "type");
    if (type == QLatin1String("NormalEnumeration")) {
        startEnumeration(data);
    } else if (type.compare(QLatin1String("fileEnumeration"), Qt::CaseInsensitive) == 0) {
        // The application's table names the type "FileEnumeration", the
        // enumeration's own "fileEnumeration": both mean the same request.
        insertFilesDB(data);
    } else if (type == QLatin1String("EnumerationNow")) {
        const bool exclude = data.contains(QStringLiteral("ExcludeSettings"));
        if (!exclude && !data.contains(QStringLiteral("changeBackupSet"))) {
            // Verify Now of the settings tab, which the administrator may lock.
            if (!persistentStorageReadWrite::persistenceInstance()->shouldAcceptPropagationChangesforOpForLock(
                    QStringLiteral("verify_bkset"), text(data, "UserName"), QString())) {
                daemonTrace(QStringLiteral("EnumerationNow for account %1 refused: This option has been locked by Administrator.")
                                .arg(text(data, "UserName")));
                return;
            }
            enumerationNowFromSetting(text(data, "UserName"), text(data, "Profile"));
            return;
        }
        mController->isBackupSetModified = true;
        if (exclude)
            mController->isExcludeSettingsModified = true;
        updateCacheDBSkip(text(data, "UserName"), text(data, "Profile"));
        KavoraDaemonControllerCoreOperations::shared()->stopBackupAndRestartEnumerationAndBackupWithDetails(
            {{QStringLiteral("userName"), data.value(QStringLiteral("UserName"))},
             {QStringLiteral("profileName"), data.value(QStringLiteral("Profile"))},
             {QStringLiteral("cancelType"), exclude ? 4 : 5}});
        const int type = UserDS::userDsObject()->typeOfUser(text(data, "UserName"));
        if (mController->stovaCDPBackupController() && (type == 1 || type == 2))
            changeBackupSetArray();
    }
}

void KVLocalDatabaseRequests::deleteFilesFromDB(const QVariantList &message, const QVariantMap &data, QTcpSocket *socket)
{
    daemonTrace(QStringLiteral("DeleteFilesFromDB Received"));
    if (text(data, "Location") == QLatin1String("Local"))
        deleteRecordInLocalDB(message, socket);
    else
        removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(text(data, "UserName"), text(data, "Profile"));
}

// The channel has already checked that the peer may act for the profile
// and that the profile holds the account. The drive is the one the restore
// page browses ("Drive", answered on the asking connection), else the one
// the profile backs up to; either must be a mounted volume, and everything
// on it is read and written with the profile's rights. The copies go
// first, through the storage tool run as the profile's user: rows taken out
// while copies stay would leave the space taken and come back at the next
// re-index. Before either, every path must still be in the drive's
// database: a page whose listing went stale hears that, rather than a
// success for a deletion that took nothing.
void KVLocalDatabaseRequests::deleteRecordInLocalDB(const QVariantList &message, QTcpSocket *socket)
{
    const QVariantMap data = message.value(1).toMap();
    const QString user = text(data, "UserName");
    const QString profile = text(data, "Profile");
    const QStringList paths = data.value(QStringLiteral("deleteArray")).toStringList();
    const bool fromRestorePage = data.contains(QStringLiteral("Drive"));
    const QString drive = text(data, "Drive");
    runOnGlobalQueue([this, user, profile, paths, fromRestorePage, drive, peer = QPointer<QTcpSocket>(socket)] {
        QString error;
        const QString asked = fromRestorePage
            ? drive
            : LocalKavoraDBManager::destinationDriveNamedIn(
                  profile, TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {UserDatabase::homeDirectoryForUser(profile), user}),
                  &error);
        if (error.isEmpty())
            error = KVLocalRestoreListingRequests::refusal(asked, user, profile);
        const bool isDedup = UserDS::userDsObject()->isDedupServerForUserName(user);
        bool done = false;
        if (error.isEmpty()) {
            const QString mounted = QFileInfo(asked).canonicalFilePath();
            error = LocalKavoraDBManager::missingOnDrive(profile, user, mounted, isDedup, paths);
            if (error.isEmpty())
                error = KVLocalDriveCopies::remove(mounted, user, profile, isDedup, paths);
            if (error.isEmpty())
                done = LocalKavoraDBManager::deleteRecordOnDrive(profile, user, mounted, isDedup, paths, &error);
        }
        daemonTrace(done ? QStringLiteral("DeleteFilesFromDB: %1 paths taken out of the local backup database of %2")
                               .arg(paths.size())
                               .arg(user)
                         : QStringLiteral("DeleteFilesFromDB: the local backup database of %1 was not changed: %2").arg(user, error));
        if (!fromRestorePage)
            return;
        const QVariantMap answer{{QStringLiteral("Drive"), drive},
                                 {QStringLiteral("deleteArray"), paths},
                                 {QStringLiteral("Status"), done ? QStringLiteral("Success") : QStringLiteral("Failed")},
                                 {QStringLiteral("Reason"), done ? QString() : error}};
        QMetaObject::invokeMethod(this, [peer, answer] {
            if (peer)
                KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
                                                      {QStringLiteral("data"), answer}});
        }, Qt::QueuedConnection);
    });
}

void KVLocalDatabaseRequests::removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(const QString &user, const QString &profile)
{
    runOnGlobalQueue([this, user, profile] { mController->removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(user, profile); });
}

void KVLocalDatabaseRequests::callForPerformSyncCheck(const QVariantMap &details)
{
    mController->callForPerformSyncCheck(details);
}

void KVLocalDatabaseRequests::updateUI(const QVariantMap &details)
{
    const QVariantMap data = {{QStringLiteral("profile"), details.value(QStringLiteral("profileName"))},
                              {QStringLiteral("fileCount"), 0},
                              {QStringLiteral("fileSize"), TRUtility::formatedFileSizeAsString(0)},
                              {QStringLiteral("backuptype"), details.value(QStringLiteral("BackupsetType"))},
                              {QStringLiteral("UserName"), details.value(QStringLiteral("kavoraUserName"))}};
    mController->sendTCPToClientSpecifiedProfileWithData({{QStringLiteral("type"), QStringLiteral("UpdateFileCount")},
                                                          {QStringLiteral("data"), data}},
                                                         100, text(details, "profileName"), text(details, "kavoraUserName"));
}

// The daemon keeps no connection to a drive's database open (each operation
// opens it afresh), and the path the request names is the sender's choice,
// which must never become one root opens.
void KVLocalDatabaseRequests::recreateLocalDbConnections(const QVariantMap &details)
{
    notServedYet(QStringLiteral("LocalReIndexing"), QStringLiteral("account ") + text(details, "kavoraUserName"),
                 QStringLiteral("no connection to a drive's database is kept open to recreate"));
}

// The rebuild runs the storage tool over the whole backup: it runs on a
// thread of its own and answers when done. One rebuild per drive at a time,
// since both would write the same new database.
void KVLocalDatabaseRequests::reindexLocalDatabase(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    const QString profile = channel->boundProfile(socket);
    const QString drive = text(data, "Drive");
    const QString key = QFileInfo(drive).canonicalFilePath();
    const auto refuse = [socket, &drive](const QString &reason) {
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), KVLocalReindexRequests::kMessageName},
                                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), drive},
                                                                                     {QStringLiteral("Status"), QStringLiteral("Failed")},
                                                                                     {QStringLiteral("Reason"), reason}}}});
    };
    if (mReindexingDrives.contains(key)) {
        refuse(QStringLiteral("The drive is being re-indexed already."));
        return;
    }
    // The account's backup to a drive may be writing the database the
    // rebuild would replace, whichever of her clients asks. One that has
    // told its end has written all: a re-index asked on hearing it runs.
    if (KavoraCoreOperationsCoordinator::sharedCoordinator()->isOperationUnderway(account, KavoraOperationDataModel::LocalBackup)) {
        refuse(QStringLiteral("A backup to a drive is in progress. Try later."));
        return;
    }
    // While any rebuild runs, the scheduler starts no local backup: the
    // marker is the daemon's own file.
    const QString marker = TRLocalizedString(QStringLiteral("DatabaseReIndexingStatusPath"));
    if (mReindexingDrives.isEmpty())
        PropertyList::writeFile(marker, QVariantMap());
    mReindexingDrives.insert(key);
    QPointer<QTcpSocket> peer(socket);
    DetachedThreads::start([this, data, account, profile, key, peer, marker] {
        const QVariantMap answer = KVLocalReindexRequests::answer(data, account, profile);
        QMetaObject::invokeMethod(this, [this, answer, key, peer, marker] {
            mReindexingDrives.remove(key);
            if (mReindexingDrives.isEmpty())
                QFile::remove(marker);
            if (peer)
                KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), KVLocalReindexRequests::kMessageName},
                                                      {QStringLiteral("data"), answer}});
        });
    });
}

void KVLocalDatabaseRequests::notServedYet(const QString &name, const QString &subject, const QString &why)
{
    daemonTrace(QStringLiteral("%1 Received for %2: not served, %3").arg(name, subject, why));
}

// The user deleted this computer from the account in the application. A
// user's connection cleans its own profile only: another Linux user's
// profile signed in to the same account keeps its files. Root's cleans
// every profile of the account.
void KVLocalDatabaseRequests::machineDelete(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const bool rootPeer = !channel || !socket || channel->peerUser(socket) == uid_t(0);
    const QString bound = channel && socket ? channel->boundAccount(socket) : QString();
    const QString account = bound.isEmpty() ? text(data, "kavoraUserName") : bound;
    const QString profile = rootPeer ? QString() : channel->boundProfile(socket);
    daemonTrace(QStringLiteral("MachineDelete Received for account %1 profile %2").arg(account, rootPeer ? QStringLiteral("(all)") : profile));
    if (!TRUtility::isPlainName(account) || (!rootPeer && profile.isEmpty()))
        return daemonTrace(QStringLiteral("MachineDelete refused: the connection acts for no account"));
    runOnGlobalQueue([this, account, profile] { mController->removeAllSettingFilesForUser(account, false, profile); });
}

// Every file of the profile's online set is to be sent again. A user's
// connection resets its own pair; root's names it.
void KVLocalDatabaseRequests::resetBackupStatus(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const bool rootPeer = !channel || !socket || channel->peerUser(socket) == uid_t(0);
    const QString account = rootPeer ? text(data, "UserName") : channel->boundAccount(socket);
    const QString profile = rootPeer ? text(data, "Profile") : channel->boundProfile(socket);
    if (!TRUtility::isPlainName(account) || UserDatabase::homeDirectoryForUser(profile).isEmpty())
        return daemonTrace(QStringLiteral("ResetBackupStatus refused for account %1 profile %2: no such account and profile").arg(account, profile));
    runOnGlobalQueue([this, account, profile] {
        mController->resetBackupStatusForAllFilesForUserProfile({{QStringLiteral("UserName"), account}, {QStringLiteral("Profile"), profile}});
    });
}

void KVLocalDatabaseRequests::startEnumeration(const QVariantMap &details)
{
    mController->startEnumeration(details);
}

void KVLocalDatabaseRequests::insertFilesDB(const QVariantMap &details)
{
    mController->insertFilesDB(details);
}

// It may walk the set again and remove the mirrors: off the dispatcher.
void KVLocalDatabaseRequests::deduplicationCheckMethodWithDetails(const QVariantMap &details)
{
    runOnGlobalQueue([this, details] { mController->deduplicationCheckMethodWithDetails(details); });
}

// The account's device is the daemon's own record of it; a running backup
// starts again under the new choice.
void KVLocalDatabaseRequests::deduplicationSwitched(const QString &account, const QString &profile, bool enabled)
{
    deduplicationCheckMethodWithDetails(deduplicationSwitchDetails(account, profile, enabled));
}

QVariantMap KVLocalDatabaseRequests::deduplicationSwitchDetails(const QString &account, const QString &profile, bool enabled)
{
    const QString device = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {account}))
                               .toMap()
                               .value(QStringLiteral("device_id"))
                               .toString();
    return {{QStringLiteral("UserName"), account},
            {QStringLiteral("Profile"), profile},
            {QStringLiteral("Deduplication"), enabled},
            {QStringLiteral("DeviceId"), device}};
}

void KVLocalDatabaseRequests::enumerationNowFromSetting(const QString &user, const QString &profile)
{
    mController->enumerationNowFromSetting(user, profile);
}

void KVLocalDatabaseRequests::deleteFilesDB(const QVariantMap &details)
{
    mController->deleteFilesDB(details);
}

void KVLocalDatabaseRequests::performArchiveCleanup(const QVariantMap &details, QTcpSocket *socket)
{
    mController->performArchiveCleanup(details, socket);
}

void KVLocalDatabaseRequests::startArchiveCleanupDBRecreation(const QVariantMap &details)
{
    mController->startArchiveCleanupDBRecreation(details);
}

// The continuous backup watches one profile's set with that profile's
// exclusion rules: only a change of that profile's rules (or root's word)
// starts its watching again. Another user's change would make it drop and
// set up its watches over and over.
void KVLocalDatabaseRequests::excludeSettingsChanged(const KVMessageRequest &request)
{
    const auto cdp = mController->stovaCDPBackupController();
    if (!request.fromRoot && cdp && cdp->profileName() != request.profile) {
        daemonTrace(QStringLiteral("ExcludeChanged of profile %1: the continuous backup watches another profile's set and "
                                   "goes on as it is")
                        .arg(request.profile));
        return;
    }
    mController->excludeSettingsChanged(request.data);
}
