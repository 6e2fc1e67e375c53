/*
 * Binds login profiles, accounts and sockets to one another, frames messages for those sockets,
 * and works out each account's type from property lists on disk. The maps share mMutex, which is
 * not recursive, so a method holding it must not call another method that takes it. Lookups
 * therefore copy handles or lists out under the lock and act on the copies afterwards. An outgoing
 * message passes from sendData, which picks the sockets, through frameForMessage to writeFrame,
 * which moves the write to the application's thread. Account types are read from disk once and
 * then answered from userNameType, except for the results typeOfUser deliberately leaves uncached.
 */
#include "KavoraDaemon/Core/UserDS.h"

#include "KavoraDaemon/Core/ArchiveCleanupController.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/OperationInputs/LocalFMDBQueueWrapper.h"

#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QThread>

using namespace DaemonTrace;

namespace {

constexpr int kHeaderWriteTag = 76565;
// Seconds, because shouldCallRemoteLoginForUser compares it with QDateTime::secsTo; 3600 makes it
// one hour.
constexpr qint64 kRemoteLoginInterval = 3600;

} // namespace

UserDS *UserDS::userDsObject()
{
    // The language runs this initialisation once even when several threads arrive together. The
    // object is never deleted, so callbacks that captured its pointer, such as
    // accountMirrorFollower's, stay valid until the process ends.
    static UserDS *const registry = new UserDS;
    return registry;
}

// The order of the arguments is part of the key: pairKey("anna", "acct") gives "anna_acct", and
// the swapped call gives "acct_anna", which finds nothing. The pair maps here put the profile
// first, so adding, looking up and removing must all do the same.
QString UserDS::pairKey(const QString &first, const QString &second)
{
    return first + QLatin1Char('_') + second;
}

UserDS::Object UserDS::value(const QHash<QString, Object> &map, const QString &key) const
{
    // The shared pointer is copied while the lock is held, so the object outlives a removal by
    // another thread for as long as the caller keeps the copy. An unknown key gives a null pointer
    // and adds no entry.
    QMutexLocker lock(&mMutex);
    return map.value(key);
}

// The object replaced goes after the lock: its end may wait for work of its
// own that asks the registry (an enumerator waits for its change checksums,
// which look the account up), and under the lock that wait never ended.
void UserDS::insert(QHash<QString, Object> &map, const QString &key, const Object &object)
{
    // Declared before the lock so that it is also destroyed after it. For a new key, map[key]
    // first creates a null entry, and what is swapped out here is null.
    Object replaced;
    QMutexLocker lock(&mMutex);
    replaced = std::exchange(map[key], object);
    lock.unlock();
}

// The entry leaves the map under the lock, but the object travels out as the return value. If the
// caller ignores it, its last reference ends in the caller, after the lock is released.
UserDS::Object UserDS::take(QHash<QString, Object> &map, const QString &key)
{
    QMutexLocker lock(&mMutex);
    return map.take(key);
}

// ---- sockets, profiles and messages

void UserDS::addEntryForUser(const QString &user, const QString &profile, QTcpSocket *socket, bool isClient)
{
    {
        // The scope ends the lock before the trace is written. A profile has one account at a
        // time: binding it again overwrites its entry in profileUser.
        QMutexLocker lock(&mMutex);
        mConnectedSockets.append(socket);
        profileUser.insert(profile, user);
        if (isClient) {
            // A second window or a restarted application joins the ones
            // already bound: a running operation keeps telling each of them.
            QList<Socket> &clients = profileClientSock[profile];
            // Closed sockets are dropped first, then the new one goes to the end unless it is
            // already listed. That keeps the list oldest first, which socketOnProfile relies on
            // when it takes the last entry.
            clients = liveSockets(clients);
            if (!clients.contains(Socket(socket)))
                clients.append(socket);
            // Only client bindings are collected here, not monitors. removeDBManagerForUser counts
            // this set.
            userLoggedInProfiles[user].insert(profile);
        } else {
            // One monitor per profile: a later one replaces the earlier, which still stays in
            // mConnectedSockets until it closes or is removed.
            profileMonitorSock.insert(profile, socket);
        }
    }
    if (isClient)
        daemonTrace(QStringLiteral("Adding client socket for profile %1 with port %2")
                  .arg(profile)
                  .arg(socket ? socket->localPort() : 0));
}

// Forgets the profile's client sockets without closing them. The monitor's socket and the
// profile's entries in profileUser and userLoggedInProfiles are kept, so userLoggedInProfile still
// names the account afterwards.
void UserDS::removeUserOnLogout(const QString &, const QString &profile)
{
    {
        QMutexLocker lock(&mMutex);
        const QList<Socket> sockets = profileClientSock.take(profile);
        for (const Socket &socket : sockets)
            mConnectedSockets.removeAll(socket);
    }
    daemonTrace(QStringLiteral("Removing client socket for profile %1 on logout").arg(profile));
}

QString UserDS::userLoggedInProfile(const QString &profile) const
{
    QMutexLocker lock(&mMutex);
    return profileUser.value(profile);
}

QSet<QString> UserDS::profilesForUser(const QString &user) const
{
    QMutexLocker lock(&mMutex);
    return userLoggedInProfiles.value(user);
}

QHash<QString, QString> UserDS::getProfileUserDetails() const
{
    QMutexLocker lock(&mMutex);
    return profileUser;
}

UserDS::Socket UserDS::socketOnProfile(const QString &profile) const
{
    // The list was already filtered and copied, so testing for empty and taking the last entry see
    // the same state. The socket may still close afterwards, so a user of the handle has to test
    // it again.
    const QList<Socket> clients = clientSocketsOnProfile(profile);
    return clients.isEmpty() ? Socket() : clients.last();
}

QList<UserDS::Socket> UserDS::clientSocketsOnProfile(const QString &profile) const
{
    QMutexLocker lock(&mMutex);
    return liveSockets(profileClientSock.value(profile));
}

void UserDS::removeSocket(QTcpSocket *socket)
{
    if (!socket)
        return;
    QMutexLocker lock(&mMutex);
    mConnectedSockets.removeAll(socket);
    // Each list loses this socket and any handle that has gone null in the meantime. A profile
    // left without clients loses its key, and erase supplies the next iterator because the erased
    // one is no longer valid.
    for (auto it = profileClientSock.begin(); it != profileClientSock.end();) {
        it->removeAll(Socket(socket));
        *it = liveSockets(*it);
        it = it->isEmpty() ? profileClientSock.erase(it) : std::next(it);
    }
    // A monitor entry goes when it holds this socket or when its weak handle is already null, so
    // the sweep also clears monitors that vanished earlier.
    for (auto it = profileMonitorSock.begin(); it != profileMonitorSock.end();)
        it = (it.value() == socket || !it.value()) ? profileMonitorSock.erase(it) : std::next(it);
}

UserDS::Socket UserDS::MonitorSocketOnProfile(const QString &profile) const
{
    QMutexLocker lock(&mMutex);
    return profileMonitorSock.value(profile);
}

QList<UserDS::Socket> UserDS::liveSockets(const QList<Socket> &sockets)
{
    // The order of the input is kept, so the newest connection remains last. The result is a
    // snapshot: a handle in it can turn null at any later moment, which is why writeFrame tests
    // again.
    QList<Socket> live;
    for (const Socket &socket : sockets) {
        if (socket)
            live.append(socket);
    }
    return live;
}

QList<UserDS::Socket> UserDS::socketsForAllClientsWithUser(const QString &user) const
{
    QMutexLocker lock(&mMutex);
    QList<Socket> sockets;
    // Goes by the current binding in profileUser rather than by userLoggedInProfiles, which still
    // lists a profile after it has moved to another account. Such a profile's clients must not
    // receive the old account's messages.
    for (auto it = profileUser.cbegin(); it != profileUser.cend(); ++it) {
        if (it.value() == user)
            sockets += profileClientSock.value(it.key());
    }
    return liveSockets(sockets);
}

QList<UserDS::Socket> UserDS::socketsForAllMonitors() const
{
    QMutexLocker lock(&mMutex);
    return liveSockets(profileMonitorSock.values());
}

QStringList UserDS::monitorProfiles() const
{
    QMutexLocker lock(&mMutex);
    QStringList profiles;
    for (auto it = profileMonitorSock.cbegin(); it != profileMonitorSock.cend(); ++it)
        if (it.value())
            profiles.append(it.key());
    return profiles;
}

QList<UserDS::Socket> UserDS::connectedSockets() const
{
    QMutexLocker lock(&mMutex);
    return liveSockets(mConnectedSockets);
}

QByteArray UserDS::frameForMessage(const QVariantMap &message)
{
    const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact);
    // The length travels as 8 little-endian bytes, whatever the host's order.
    QByteArray frame(sizeof(quint64), Qt::Uninitialized);
    // Fills all 8 bytes left uninitialised above. For the body {"a":1}, 7 bytes long, the frame is
    // 07 followed by seven zero bytes and then the body, 15 bytes in total. The count is of
    // encoded bytes, not characters.
    qToLittleEndian<quint64>(quint64(body.size()), frame.data());
    return frame + body;
}

void UserDS::writeFrame(const Socket &socket, const QByteArray &frame)
{
    QCoreApplication *application = QCoreApplication::instance();
    // On the application's own thread, or with no application object to queue to, the write
    // happens at once. Otherwise it waits for that thread's event loop, so this call returns
    // before anything is sent.
    if (!application || QThread::currentThread() == application->thread()) {
        if (socket)
            socket->write(frame);
        return;
    }
    // The lambda owns copies of the weak handle and the frame, since the caller's are gone when it
    // runs. The handle is tested inside it because the socket may have been deleted while the call
    // was queued.
    QMetaObject::invokeMethod(
        application,
        [socket, frame] {
            if (socket)
                socket->write(frame);
        },
        Qt::QueuedConnection);
}

void UserDS::sendData(const QVariantMap &message, long, const QString &profile, const QString &user)
{
    // Null and empty differ here: only a null profile selects all clients of the account. An empty
    // but non-null one is looked up like any other name, which is why sendToClientOfProfile
    // rejects both.
    QList<Socket> targets;
    if (profile.isNull())
        targets = socketsForAllClientsWithUser(user);
    // A message for one profile reaches that profile's own client: sent to
    // the console's instead, it would hand one user's notices (a logout, a
    // key error) to another user signed in to the same account.
    else if (userLoggedInProfile(profile) == user)
        targets = clientSocketsOnProfile(profile);
    if (targets.isEmpty())
        return;
    const QByteArray frame = frameForMessage(message);
    for (const Socket &socket : std::as_const(targets))
        writeFrame(socket, frame);
}

void UserDS::sendToClientOfProfile(const QVariantMap &message, const QString &profile, const QString &user)
{
    // Without a profile sendData would reach every client of the account.
    if (!profile.isEmpty())
        sendData(message, 0, profile, user);
}

void UserDS::sendData(const QVariantMap &message, long, const QString &profile)
{
    // For a profile without a monitor the list holds one null handle, which writeFrame skips, so
    // the message is dropped silently.
    const QList<Socket> targets = profile.isNull() ? socketsForAllMonitors() : QList<Socket>{MonitorSocketOnProfile(profile)};
    const QByteArray frame = frameForMessage(message);
    for (const Socket &socket : targets)
        writeFrame(socket, frame);
}

// ---- operations and per-account managers

void UserDS::addOperation(const QString &name, const Object &controller, const QString &user, const QString &profile)
{
    // The two name lists accept duplicates, while the controller map keeps one controller per name
    // and account. Adding "x" twice lists it twice but keeps only the second controller, and a
    // single removeOperation clears all of it.
    QMutexLocker lock(&mMutex);
    profileOpName[profile].append(name);
    userOpname[user].append(name);
    userOpCtrls[user].insert(name, controller);
}

void UserDS::removeOperation(const QString &name, const QString &user, const QString &profile)
{
    // The contains tests keep operator[] from creating empty entries for accounts or profiles that
    // never ran an operation.
    QMutexLocker lock(&mMutex);
    if (profileOpName.contains(profile))
        profileOpName[profile].removeAll(name);
    if (userOpname.contains(user))
        userOpname[user].removeAll(name);
    if (userOpCtrls.contains(user))
        userOpCtrls[user].remove(name);
}

QStringList UserDS::operationsRunningForUser(const QString &user) const
{
    QMutexLocker lock(&mMutex);
    return userOpname.value(user);
}

QStringList UserDS::operationsRunningForProfile(const QString &profile) const
{
    QMutexLocker lock(&mMutex);
    return profileOpName.value(profile);
}

bool UserDS::doesOperationExistsForUser(const QString &name, const QString &user) const
{
    QMutexLocker lock(&mMutex);
    return userOpCtrls.value(user).contains(name);
}

QHash<QString, QHash<QString, UserDS::Object>> UserDS::getAllBackupOperationController() const
{
    QMutexLocker lock(&mMutex);
    return userOpCtrls;
}

void UserDS::removeDBManagerForUser(const QString &user)
{
    QMutexLocker lock(&mMutex);
    // The managers are shared by the whole account, so they are dropped only when a single profile
    // is bound. With two profiles, or none, both maps stay as they are.
    if (userLoggedInProfiles.value(user).size() != 1)
        return;
    intDBManagers.remove(user);
    LocalDBManagers.remove(user);
}

// The returned pointer may be the last reference to the manager, so ignoring it can destroy the
// manager on the calling thread. It is null when the account had none.
UserDS::Object UserDS::thumbnailJobFinishedForUser(const QString &user)
{
    return take(thumbnailCtrlDict, user);
}

void UserDS::AddArchiveCleanupDBRecreateController(const Object &controller, const QString &profile,
                                                   const QString &user)
{
    insert(archiveCleanupDBRecreateControllers, pairKey(profile, user), controller);
}

void UserDS::RemoveArchiveCleanupDBRecreateControllerForProfile(const QString &profile, const QString &user)
{
    take(archiveCleanupDBRecreateControllers, pairKey(profile, user));
}

// ---- databases

void UserDS::removeDataBaseControllerForUser(const QString &key)
{
    // Expects the complete map key, not an account name. The map holds pairKey(profile, user) for
    // main databases beside user + "_accountDB" and user + "_repoDB" for the mirrors, and each has
    // to be removed by its own key.
    take(dataBaseController, key);
}

// A mirror is opened only when it is there: opening one makes an empty file
// that would count as downloaded.
std::function<void(const QStringList &)> UserDS::accountMirrorFollower(const QString &user, const QString &profile)
{
    // The mirrors are fetched on each call instead of being captured, so the callback uses the
    // controller that is current then, even after a rebuild. Fetching takes the creation lock and
    // mMutex, so it must not be called with mMutex held.
    return [this, user, profile](const QStringList &paths) {
        const QString online = QStringLiteral("Online");
        if (QFile::exists(KVServerDatabaseController::accountMirrorPath(user)))
            if (const auto mirror = serverAccountDatabaseControllerForUser(user, profile))
                mirror->removeDeletedFilesFromAccountDBTrfile_cleanup(paths, profile, online);
        // A mirror still downloading holds rows already: they go as well.
        if (QFile::exists(KVServerDatabaseController::repoMirrorPath(user)))
            if (const auto mirror = serverRepoDatabaseControllerForUser(user, profile))
                mirror->removeDeletedFilesFromAccountDBTrfile_cleanup(paths, profile, online);
    };
}

void UserDS::removeEntryForLocalFMDBPath(const QString &path)
{
    take(localFMDBQueueWrapperDictionary, path);
}

bool UserDS::updateLocalDatabaseThroughQueue(const QString &databasePath, bool isDedupUser, const QVariantList &records,
                                             int operationType, QString *error)
{
    UserDS *users = userDsObject();
    // The temporary shared pointer keeps the queue alive until this statement ends, even if
    // another thread removes the entry meanwhile. The entry is dropped next whether the update
    // succeeded or not, so a later write starts with a new queue.
    const bool done = users->getLocalFMDBQueueWrapperObject(databasePath, isDedupUser)
                          ->updateLocalDatabase(records, operationType, error);
    users->removeEntryForLocalFMDBPath(databasePath);
    return done;
}

// ---- enumerators

void UserDS::addEnumerationController(const Object &enumerator, const QString &profile, const QString &,
                                      const QString &backupType)
{
    // The account is not part of the key: for one profile and backup type, a new enumerator
    // replaces the previous one even if that one worked for another account.
    insert(fileEnumerationControllers, pairKey(profile, backupType), enumerator);
}

void UserDS::removeEnumerationControllerForProfile(const QString &profile, const QString &backupType)
{
    take(fileEnumerationControllers, pairKey(profile, backupType));
}

QList<UserDS::Object> UserDS::allEnumerationControllers() const
{
    QMutexLocker lock(&mMutex);
    return fileEnumerationControllers.values();
}

void UserDS::stopAllArchiveCleanups()
{
    // The controllers are copied so that they are called without the lock and stay alive during
    // the loop. They are only asked to stop: nothing here waits for them, and they remain
    // registered.
    QList<Object> controllers;
    {
        QMutexLocker lock(&mMutex);
        controllers = archiveCleanupControllerForProfile.values();
    }
    for (const Object &controller : std::as_const(controllers))
        std::static_pointer_cast<ArchiveCleanupController>(controller)->setShouldStopCleanupOperation(true);
}

// ---- remote management

void UserDS::removeConnChannelsforProfile(const QString &profile)
{
    // Gives up the registry's reference only. Unlike a replacement through addConnChannel, this
    // does not tell the hub to stop.
    take(profileConnChannels, profile);
}

void UserDS::removeALLConnectedChannels()
{
    QMutexLocker lock(&mMutex);
    profileConnChannels.clear();
}

QHash<QString, UserDS::Object> UserDS::allConnectedChannels() const
{
    QMutexLocker lock(&mMutex);
    return profileConnChannels;
}

void UserDS::addUserForPropagation(const QString &user)
{
    // A name added twice is listed twice; removeUserForPropagation takes out every copy.
    QMutexLocker lock(&mMutex);
    userPropagation.append(user);
}

void UserDS::removeUserForPropagation(const QString &user)
{
    QMutexLocker lock(&mMutex);
    userPropagation.removeAll(user);
}

void UserDS::removeAllUsersForPropagation()
{
    QMutexLocker lock(&mMutex);
    userPropagation.clear();
}

QStringList UserDS::usersForPropagation() const
{
    QMutexLocker lock(&mMutex);
    return userPropagation;
}

void UserDS::addSubaccountName(const QString &subAccount, const QString &profile, const QString &parent)
{
    if (parent.isNull())
        return;
    // Both maps change under one hold of the lock, so no reader sees the sub-account under its
    // parent without its profile. The profile set is keyed by the sub-account alone, not by the
    // parent.
    QMutexLocker lock(&mMutex);
    adminUsers[parent].insert(subAccount);
    adminConsoleUserProfiles[subAccount].insert(profile);
}

namespace {
// Removes member from the set under key; an emptied set goes with its key.
void removeMember(QHash<QString, QSet<QString>> &map, const QString &key, const QString &member)
{
    // find is used because operator[] would add an empty set for an unknown key. Erasing emptied
    // sets matters to adminUserNames, which returns the keys: a parent whose last sub-account was
    // removed this way no longer appears.
    auto it = map.find(key);
    if (it == map.end())
        return;
    it->remove(member);
    if (it->isEmpty())
        map.erase(it);
}
} // namespace

void UserDS::removeSubaccountName(const QString &subAccount, const QString &profile, const QString &parent)
{
    if (parent.isNull())
        return;
    QMutexLocker lock(&mMutex);
    removeMember(adminUsers, parent, subAccount);
    removeMember(adminConsoleUserProfiles, subAccount, profile);
}

// Unlike the overload with a profile, this one forgets the sub-account's whole profile set,
// whichever profiles it holds.
void UserDS::removeSubaccountName(const QString &subAccount, const QString &parent)
{
    if (parent.isNull())
        return;
    QMutexLocker lock(&mMutex);
    removeMember(adminUsers, parent, subAccount);
    adminConsoleUserProfiles.remove(subAccount);
}

QSet<QString> UserDS::addedSubAccountsForParentAccount(const QString &parent) const
{
    QMutexLocker lock(&mMutex);
    return adminUsers.value(parent);
}

QSet<QString> UserDS::profilesForSubAccount(const QString &subAccount) const
{
    QMutexLocker lock(&mMutex);
    return adminConsoleUserProfiles.value(subAccount);
}

QStringList UserDS::adminUserNames() const
{
    QMutexLocker lock(&mMutex);
    return adminUsers.keys();
}

void UserDS::removeAdminUser(const QString &parent)
{
    if (parent.isNull())
        return;
    QMutexLocker lock(&mMutex);
    adminUsers.remove(parent);
}

void UserDS::removeALLUsersForAdminChannel()
{
    QMutexLocker lock(&mMutex);
    adminConsoleUserProfiles.clear();
    adminUsers.clear();
}

void UserDS::blockForProfile(const QString &profile, bool blocked, const QString &user)
{
    {
        // Only the set is changed under the lock. It must be free before the notification goes
        // out, because an observer that runs within the post and calls isProfileBlocked would
        // otherwise wait forever.
        QMutexLocker lock(&mMutex);
        if (blocked)
            profileBlockStatus.insert(profile);
        else
            profileBlockStatus.remove(profile);
    }
    // Posted for blocking and unblocking alike, and also when nothing changed. The notification
    // does not say which it was; isProfileBlocked already gives the new state by then.
    NotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("logOperationStatus"),
        {{QStringLiteral("Type"), QStringLiteral("BlockProfile")},
         {QStringLiteral("ProfileName"), profile},
         {QStringLiteral("UserName"), user}});
}

bool UserDS::isProfileBlocked(const QString &profile) const
{
    QMutexLocker lock(&mMutex);
    return profileBlockStatus.contains(profile);
}

void UserDS::setRemoteLoginScriptDictForUser(const QString &user, const QString &profile, const QDateTime &time)
{
    QMutexLocker lock(&mMutex);
    // Replaces everything stored for the profile, so only its latest account is remembered. After
    // recording account A and then B, A has no time left and shouldCallRemoteLoginForUser answers
    // true for it. An invalid or omitted time means now.
    remoteLoginScriptCallProfileUserTime.insert(
        profile, {{user, time.isValid() ? time : QDateTime::currentDateTimeUtc()}});
}

bool UserDS::shouldCallRemoteLoginForUser(const QString &user, const QDateTime &time, const QString &profile) const
{
    QMutexLocker lock(&mMutex);
    const QDateTime recorded = remoteLoginScriptCallProfileUserTime.value(profile).value(user);
    // True without a record, or when the two times lie more than an hour apart: 3600 seconds gives
    // false, 3601 true. The absolute value means that a clock set back by more than an hour also
    // allows the call.
    return !recorded.isValid() || qAbs(recorded.secsTo(time)) > kRemoteLoginInterval;
}

// ---- account facts

void UserDS::setUserType(int code, const QString &user)
{
    QMutexLocker lock(&mMutex);
    // The first type stays, so later readings of the files cannot switch an account during the run
    // unless the flag is set. The test and the insert share one lock, so two threads cannot both
    // be first.
    if (!userNameType.contains(user) || shouldUpdateDedupType())
        userNameType.insert(user, code);
}

void UserDS::forceUserType(int code, const QString &user)
{
    QMutexLocker lock(&mMutex);
    userNameType.insert(user, code);
}

QVariant UserDS::accountLoginDetails(const QString &user, QString *path)
{
    QStringList profiles;
    // A user id that no longer resolves to a name is skipped. If that leaves no name at all, the
    // account is treated as held by nobody.
    for (const uid_t holder : KVChannelAccounts::usersOf(user))
        if (const QString name = UserDatabase::userNameForUid(holder); !name.isEmpty())
            profiles << name;
    // The console user's home answers only for an account nobody holds:
    // a file she keeps for another user's account must not decide its type,
    // which is kept for the daemon's run.
    if (profiles.isEmpty())
        profiles << TRUtility::getConsoleUserName();
    // The first home with a readable file decides, in the order usersOf gives. *path keeps the
    // last file tried, for the caller's trace, and stays untouched if no home was found.
    for (const QString &profile : profiles) {
        const QString home = UserDatabase::homeDirectoryForUser(profile);
        if (home.isEmpty())
            continue;
        *path = TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user});
        if (const QVariant details = PropertyList::readFile(*path); details.isValid())
            return details;
    }
    return QVariant();
}

// Tries the cache, then the account's user-info file, and the sign-in details only if that file
// does not exist. Definite answers are cached; fallback answers are not, so the next call reads
// the files again.
int UserDS::typeOfUser(const QString &user)
{
    {
        // The lock is released before any file is read, and it has to be free when setUserType
        // takes it further down.
        QMutexLocker lock(&mMutex);
        if (userNameType.contains(user))
            return userNameType.value(user);
    }
    const QString userInfoPath = TRLocalizedPath(QStringLiteral("UserInfoPath"), {user});
    daemonTrace(QStringLiteral("Checking File %1 for user type for user %2 ").arg(userInfoPath, user));
    QVariant data = PropertyList::readFile(userInfoPath);
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariantMap dedupSettings =
            PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {user})).toMap();
        // The user's own setting wins over the "dedup" value in the account data. It is inserted
        // directly, not through setUserType, so it also replaces a type another thread has cached
        // meanwhile.
        if (dedupSettings.value(QStringLiteral("deduplicationEnabled")).toBool()) {
            QMutexLocker lock(&mMutex);
            userNameType.insert(user, DedupBySetting);
            return DedupBySetting;
        }
    } else if (!QFile::exists(userInfoPath)) {
        QString loginPath;
        data = accountLoginDetails(user, &loginPath);
        const QVariantMap login = data.toMap();
        // Sign-in details with neither a "dedup" entry nor a true "isStova" mean the older server
        // type. With "dedup" set to "on" they fall through to the common test below and give
        // DedupByServer.
        if (data.typeId() == QMetaType::QVariantMap && !login.contains(QStringLiteral("dedup"))
            && !login.value(QStringLiteral("isStova")).toBool()) {
            setUserType(OlderServerAccount, user);
            daemonTrace(QStringLiteral("Setting user type for user : %1 %2").arg(user).arg(int(OlderServerAccount)));
            return OlderServerAccount;
        }
        daemonTrace(QStringLiteral("User info : %1 file does not exist  for user %2 \n Checking for login plist %3")
                  .arg(userInfoPath, user, loginPath));
    }
    // Reached when the user-info file exists but does not read as a map, or when it is missing and
    // no sign-in details were found. The answer is provisional and not cached, so data that
    // arrives later still decides.
    if (data.typeId() != QMetaType::QVariantMap) {
        daemonTrace(QStringLiteral("Returning user type EUserTypeNon--, not data available yet"));
        return DedupByServer;
    }
    const QString dedup = data.toMap().value(QStringLiteral("dedup")).toString();
    // A missing or different value counts as an account without deduplication, again uncached. The
    // comparison is exact, so "On" lands here too.
    if (dedup != QLatin1String("on") && dedup != QLatin1String("off")) {
        daemonTrace(QStringLiteral("Returning user type EUserNone, old data available"));
        return StovaAccount;
    }
    const int code = dedup == QLatin1String("on") ? DedupByServer : StovaAccount;
    setUserType(code, user);
    daemonTrace(QStringLiteral("Setting user type for user : %1 %2").arg(user).arg(code));
    return code;
}

bool UserDS::isDedupServerForUserName(const QString &user)
{
    // DedupByServer is also what typeOfUser returns while no data is available, so an account
    // counts as deduplicated until its files say otherwise.
    const int type = typeOfUser(user);
    return type == DedupBySetting || type == DedupByServer;
}

QString UserDS::getStovaSrvPort(const QString &profile) const
{
    // Read from disk on each call, so a changed port takes effect without a restart. A missing
    // file, a missing entry and an empty one all lead to 443.
    const QVariantMap login = PropertyList::readFile(TRUtility::pathForApplicationFile(profile)).toMap();
    const QString port = login.value(QStringLiteral("stovasrvrport")).toString();
    return port.isEmpty() ? QStringLiteral("443") : port;
}

QString UserDS::currentMPCNameForUser(const QString &user) const
{
    const QVariantMap states =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath"))).toMap();
    // An account without an entry gives an empty map and so an empty name, and the machine's own
    // name is used instead.
    const QString name = states.value(user).toMap().value(QStringLiteral("MultipleMacFolderName")).toString();
    return name.isEmpty() ? TRUtility::machineName() : name;
}
