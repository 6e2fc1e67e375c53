#pragma once
#include "KavoraDaemon/Core/LockedValue.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <memory>

class ArchiveCleanupController;
class ArchiveCleanupDBRecreateController;
class ConnectedChannels;
class DataBaseController;
class DedupFileEnumeration;
class KVServerDatabaseController;
class KVServerDatabaseUpdater;
class LocalFMDBQueueWrapper;
class ThumbnailOperationManager;
class TimerData;

// The daemon's one registry of who is connected and what runs for whom:
// profiles (login users) bound to accounts and to the sockets of their main
// applications ("clients": every window, restarted application or script
// that bound itself, each as long as it is connected) and monitor, accounts bound to their running
// operations, account-profile pairs bound to the per-account objects other
// subsystems create once and reuse, and the cached account type of each
// account (codes below). Reached through userDsObject(); owned by the process.
//
// Every map is guarded: the command channel, operation threads, queues and
// timers all use the registry at once. A lock is never held while an object
// of another subsystem runs, except for the creation lock that makes
// create-on-first-use happen once per key.
//
// The per-account objects belong to subsystems built on top of this one, so
// the registry keeps them type-erased and the accessors are templates whose
// default type argument is the owning class: the caller's translation unit,
// where that class is complete, instantiates them.
class UserDS
{
public:
    // Account-type codes.
    enum AccountType : int {
        StovaAccount = 0,          // storage-service account without deduplication
        DedupBySetting = 1,        // deduplicated by the user's own setting
        DedupByServer = 2,         // deduplicated by the server's account data
        OlderServerAccount = 3,    // older server type (rsync-style client)
    };

    using Socket = QPointer<QTcpSocket>;
    using Object = std::shared_ptr<void>;

    static UserDS *userDsObject();
    UserDS(const UserDS &) = delete;
    UserDS &operator=(const UserDS &) = delete;

    // ---- sockets, profiles and messages
    void addEntryForUser(const QString &user, const QString &profile, QTcpSocket *socket, bool isClient);
    void removeUserOnLogout(const QString &user, const QString &profile);
    QString userLoggedInProfile(const QString &profile) const;
    QSet<QString> profilesForUser(const QString &user) const;
    QHash<QString, QString> getProfileUserDetails() const;
    // Sockets are handed out as weak handles: the channel deletes a socket on
    // its own thread whenever its peer leaves, whoever still holds it.
    // The profile's most recently bound application connection still open.
    Socket socketOnProfile(const QString &profile) const;
    // Every open application connection of the profile, oldest first.
    QList<Socket> clientSocketsOnProfile(const QString &profile) const;
    // A connection that closed leaves every binding it had; the others of
    // its profile keep theirs.
    void removeSocket(QTcpSocket *socket);
    Socket MonitorSocketOnProfile(const QString &profile) const;
    QList<Socket> socketsForAllClientsWithUser(const QString &user) const;
    QList<Socket> socketsForAllMonitors() const;
    // The profiles whose monitor is connected.
    QStringList monitorProfiles() const;
    QList<Socket> connectedSockets() const;
    // A null profile means "no profile".
    // To clients of the account: every client of the account without a profile;
    // with a profile only that profile's clients, and only when that profile is
    // bound to the account.
    void sendData(const QVariantMap &message, long tag, const QString &profile, const QString &user);
    // To the application of that profile only, and only while the profile
    // is bound to the account.
    void sendToClientOfProfile(const QVariantMap &message, const QString &profile, const QString &user);
    // To monitors: every monitor without a profile, else that profile's monitor.
    void sendData(const QVariantMap &message, long tag, const QString &profile);

    // One command-channel frame: the body's length as 8 bytes in host order,
    // then the compact JSON body.
    static QByteArray frameForMessage(const QVariantMap &message);
    // Writes a whole frame on the application's thread, where the channel's
    // sockets live, as one unit, so frames sent from several threads never
    // interleave. A socket gone by then drops it.
    static void writeFrame(const Socket &socket, const QByteArray &frame);

    // ---- operations, timers and per-account managers
    void addOperation(const QString &name, const Object &controller, const QString &user, const QString &profile);
    void removeOperation(const QString &name, const QString &user, const QString &profile);
    QStringList operationsRunningForUser(const QString &user) const;
    QStringList operationsRunningForProfile(const QString &profile) const;
    template <class Controller>
    std::shared_ptr<Controller> controllerForOperation(const QString &name, const QString &user) const
    {
        QMutexLocker lock(&mMutex);
        return std::static_pointer_cast<Controller>(userOpCtrls.value(user).value(name));
    }
    bool doesOperationExistsForUser(const QString &name, const QString &user) const;
    QHash<QString, QHash<QString, Object>> getAllBackupOperationController() const;

    template <class Timer = TimerData>
    std::shared_ptr<Timer> createTimerDataWithDetailsAndAdd(const QVariantMap &details)
    {
        auto timer = std::make_shared<Timer>();
        timer->setUsername(details.value(QStringLiteral("userName")).toString());
        QMutexLocker lock(&mMutex);
        backupTimers.insert(details.value(QStringLiteral("profileName")).toString(), timer);
        return timer;
    }
    template <class Timer = TimerData>
    std::shared_ptr<Timer> GetTimerDataForProfileName(const QString &profile) const
    {
        QMutexLocker lock(&mMutex);
        return std::static_pointer_cast<Timer>(backupTimers.value(profile));
    }
    template <class Timer = TimerData>
    void RemoveTimerDataForProfile(const QString &profile)
    {
        if (auto timer = std::static_pointer_cast<Timer>(take(backupTimers, profile)))
            timer->InvalidateTimerData();
    }

    // The account's local-backup updater (isLocal) or main-database updater;
    // made on first use with its deduplication-server flag.
    template <class Manager>
    std::shared_ptr<Manager> dbManagerForUser(const QString &user, bool isLocal)
    {
        auto &map = isLocal ? LocalDBManagers : intDBManagers;
        return getOrCreate<Manager>(map, user, [&] {
            auto manager = std::make_shared<Manager>();
            manager->setIsDedupServer(isDedupServerForUserName(user));
            return manager;
        });
    }
    // Only when exactly one profile is bound to the account.
    void removeDBManagerForUser(const QString &user);
    template <class Manager = ThumbnailOperationManager, class Record>
    std::shared_ptr<Manager> thumbnailCtrlForUser(const Record &record)
    {
        return getOrCreate<Manager>(thumbnailCtrlDict, record.userName(),
                                    [&] { return std::make_shared<Manager>(record); });
    }
    // Drops the account's queue from the registry and hands it back.
    Object thumbnailJobFinishedForUser(const QString &user);
    // The profile's archive-cleanup controller when it belongs to the account;
    // otherwise the old one is asked to stop and a new one takes its place.
    template <class Controller = ArchiveCleanupController>
    std::shared_ptr<Controller> getArchiveControllerForProfile(const QString &profile, const QString &user)
    {
        QMutexLocker creation(&mCreationMutex);
        auto current = std::static_pointer_cast<Controller>(value(archiveCleanupControllerForProfile, profile));
        if (current && current->userName() == user)
            return current;
        if (current)
            current->setShouldStopCleanupOperation(true);
        auto fresh = std::make_shared<Controller>();
        fresh->setUserName(user);
        fresh->setProfileName(profile);
        insert(archiveCleanupControllerForProfile, profile, fresh);
        return fresh;
    }
    void AddArchiveCleanupDBRecreateController(const Object &controller, const QString &profile, const QString &user);
    void RemoveArchiveCleanupDBRecreateControllerForProfile(const QString &profile, const QString &user);
    template <class Controller = ArchiveCleanupDBRecreateController>
    std::shared_ptr<Controller> archiveCleanupDBRecreateControllerForProfile(const QString &profile,
                                                                             const QString &user) const
    {
        return std::static_pointer_cast<Controller>(value(archiveCleanupDBRecreateControllers, pairKey(profile, user)));
    }

    // ---- databases
    template <class Controller = DataBaseController>
    std::shared_ptr<Controller> dbControllerForUser(const QString &user, const QString &profile)
    {
        return getOrCreate<Controller>(dataBaseController, pairKey(profile, user), [&] {
            auto controller = std::make_shared<Controller>(user, profile);
            controller->initializeMainDataBase(isDedupServerForUserName(user));
            controller->setDeletedFilesFollower(accountMirrorFollower(user, profile));
            return controller;
        });
    }
    void removeDataBaseControllerForUser(const QString &key);
    // Removes files deleted from the account from the user's account mirror,
    // when the user has one.
    std::function<void(const QStringList &)> accountMirrorFollower(const QString &user, const QString &profile);
    template <class Controller = KVServerDatabaseController>
    std::shared_ptr<Controller> serverAccountDatabaseControllerForUser(const QString &user, const QString &profile)
    {
        return serverMirror<Controller>(user + QStringLiteral("_accountDB"), m_shouldRecreateAccountDB, [&] {
            auto controller = std::make_shared<Controller>(user, profile);
            controller->initializeAccountServerDatabase(true);
            return controller;
        });
    }
    template <class Controller = KVServerDatabaseController>
    std::shared_ptr<Controller> serverRepoDatabaseControllerForUser(const QString &user, const QString &profile)
    {
        return serverMirror<Controller>(user + QStringLiteral("_repoDB"), m_shouldRecreateRepoDB, [&] {
            auto controller = std::make_shared<Controller>(user, profile);
            controller->initializeRepoServerDatabase(true);
            return controller;
        });
    }
    template <class Updater = KVServerDatabaseUpdater>
    std::shared_ptr<Updater> serverAccountDatabaseUpdaterForUser(const QString &user, const QString &profile)
    {
        return getOrCreate<Updater>(databaseUpdaters, user + QLatin1Char('_') + profile + QStringLiteral("_dBUpdater"), [&] {
            return std::make_shared<Updater>(
                user, profile, [this, user, profile] { return serverAccountDatabaseControllerForUser(user, profile); },
                [this, user, profile] { return dbControllerForUser(user, profile); });
        });
    }
    // The stored queue of a database file while the file exists; a new one when
    // none is stored or the file is gone.
    template <class Queue = LocalFMDBQueueWrapper>
    std::shared_ptr<Queue> getLocalFMDBQueueWrapperObject(const QString &path, bool isDedupUser)
    {
        QMutexLocker creation(&mCreationMutex);
        if (auto queue = std::static_pointer_cast<Queue>(value(localFMDBQueueWrapperDictionary, path));
            queue && QFile::exists(path))
            return queue;
        return createLocalFMDBQueueWrapperObject<Queue>(path, isDedupUser);
    }
    template <class Queue = LocalFMDBQueueWrapper>
    std::shared_ptr<Queue> deleteOldAndRecreateLocalFMDBQueueWrapperObject(const QString &path, bool isDedupUser)
    {
        removeEntryForLocalFMDBPath(path);
        return createLocalFMDBQueueWrapperObject<Queue>(path, isDedupUser);
    }
    template <class Queue = LocalFMDBQueueWrapper>
    std::shared_ptr<Queue> createLocalFMDBQueueWrapperObject(const QString &path, bool isDedupUser)
    {
        auto queue = std::make_shared<Queue>(path, isDedupUser);
        insert(localFMDBQueueWrapperDictionary, path, queue);
        return queue;
    }
    void removeEntryForLocalFMDBPath(const QString &path);
    // A destination updater's or a delete's write of one database file
    // through the registered queue of that file, which is then dropped.
    static bool updateLocalDatabaseThroughQueue(const QString &databasePath, bool isDedupUser,
                                                const QVariantList &records, int operationType, QString *error);

    // ---- enumerators (one per profile and backup-set type)
    void addEnumerationController(const Object &enumerator, const QString &profile, const QString &user,
                                  const QString &backupType);
    void removeEnumerationControllerForProfile(const QString &profile, const QString &backupType);
    template <class Enumerator = DedupFileEnumeration>
    std::shared_ptr<Enumerator> getEnumerationControllerForProfile(const QString &profile, const QString &,
                                                                   const QString &backupType) const
    {
        return std::static_pointer_cast<Enumerator>(value(fileEnumerationControllers, pairKey(profile, backupType)));
    }
    QList<Object> allEnumerationControllers() const;
    // Asks every archive-cleanup controller to stop (the daemon ends).
    void stopAllArchiveCleanups();
    template <class Enumerator = DedupFileEnumeration>
    bool isEnumerationInProgressForUser(const QString &user, const QString &profile, const QString &type) const
    {
        auto e = getEnumerationControllerForProfile<Enumerator>(profile, user, type);
        return e ? e->isEnumerationProgress() : false;
    }
    template <class Enumerator = DedupFileEnumeration>
    bool isSyncCheckDoneForUser(const QString &user, const QString &profile, const QString &type) const
    {
        auto e = getEnumerationControllerForProfile<Enumerator>(profile, user, type);
        return e ? e->isSyncCheckDone() : true;
    }
    template <class Enumerator = DedupFileEnumeration>
    bool isCdpChecksumInProgress(const QString &user, const QString &profile, const QString &type) const
    {
        auto e = getEnumerationControllerForProfile<Enumerator>(profile, user, type);
        return e ? e->isCdpChecksumIsInProgress() : true;
    }
    template <class Enumerator = DedupFileEnumeration>
    int isChecksumInsertionInProgressForUser(const QString &user, const QString &profile, const QString &type) const
    {
        auto e = getEnumerationControllerForProfile<Enumerator>(profile, user, type);
        return e ? e->checksumCreationStatus() : 0;
    }
    template <class Enumerator = DedupFileEnumeration>
    bool didSkipSyncForUser(const QString &user, const QString &profile, const QString &type) const
    {
        auto e = getEnumerationControllerForProfile<Enumerator>(profile, user, type);
        return e ? e->didSkipSyncCheck() : true;
    }

    // ---- remote management
    // An existing hub of the profile is told to stop and replaced.
    template <class Hub = ConnectedChannels>
    void addConnChannel(const std::shared_ptr<Hub> &hub, const QString &profile)
    {
        Object previous;
        {
            QMutexLocker lock(&mMutex);
            previous = profileConnChannels.value(profile);
            profileConnChannels.insert(profile, hub);
        }
        if (previous && previous != hub)
            std::static_pointer_cast<Hub>(previous)->setStopOperation(true);
    }
    template <class Hub = ConnectedChannels>
    std::shared_ptr<Hub> connChannelForProfile(const QString &profile) const
    {
        return std::static_pointer_cast<Hub>(value(profileConnChannels, profile));
    }
    void removeConnChannelsforProfile(const QString &profile);
    void removeALLConnectedChannels();
    QHash<QString, Object> allConnectedChannels() const;
    void addUserForPropagation(const QString &user);
    void removeUserForPropagation(const QString &user);
    void removeAllUsersForPropagation();
    QStringList usersForPropagation() const;
    void addSubaccountName(const QString &subAccount, const QString &profile, const QString &parent);
    void removeSubaccountName(const QString &subAccount, const QString &profile, const QString &parent);
    void removeSubaccountName(const QString &subAccount, const QString &parent);
    QSet<QString> addedSubAccountsForParentAccount(const QString &parent) const;
    QSet<QString> profilesForSubAccount(const QString &subAccount) const;
    QStringList adminUserNames() const;
    void removeAdminUser(const QString &parent);
    void removeALLUsersForAdminChannel();
    void blockForProfile(const QString &profile, bool blocked, const QString &user);
    bool isProfileBlocked(const QString &profile) const;
    void setRemoteLoginScriptDictForUser(const QString &user, const QString &profile, const QDateTime &time = {});
    bool shouldCallRemoteLoginForUser(const QString &user, const QDateTime &time, const QString &profile) const;

    // ---- account facts
    // The account's type: root's own records of the account first, else its
    // sign-in details in the home of a user who signed in to it
    // (accountLoginDetails).
    int typeOfUser(const QString &user);
    // Keeps the first type recorded for an account unless
    // shouldUpdateDedupType allows a change.
    void setUserType(int code, const QString &user);
    // Records the type even over an existing entry.
    void forceUserType(int code, const QString &user);
    bool isDedupServerForUserName(const QString &user);
    QString getStovaSrvPort(const QString &profile) const;
    QString currentMPCNameForUser(const QString &user) const;

    // ---- flags
    // The next repository / account mirror request builds a new controller.
    KAVORA_ATOMIC_PROPERTY(bool, shouldRecreateRepoDB, setShouldRecreateRepoDB, false)
    KAVORA_ATOMIC_PROPERTY(bool, shouldRecreateAccountDB, setShouldRecreateAccountDB, false)
    // setUserType may replace a cached account type.
    KAVORA_ATOMIC_PROPERTY(bool, shouldUpdateDedupType, setShouldUpdateDedupType, false)
    KAVORA_ATOMIC_PROPERTY(bool, ShouldSkipCacheDBCheck, setShouldSkipCacheDBCheck, false)

    // Key of an account-profile or profile-type pair ("%@_%@").
    static QString pairKey(const QString &first, const QString &second);

private:
    UserDS() = default;

    // The account's sign-in details ("LoginDetails.plist" of the account's
    // folder in a home; *path, the last one looked at): from the home of
    // the first user root's record holds the account for that keeps them;
    // for an account the record holds for nobody (a sign-in from before
    // the record), from the console user's home. Any user may back up while
    // another sits at the console, and none decides the type of an account
    // others hold.
    static QVariant accountLoginDetails(const QString &user, QString *path);

    Object value(const QHash<QString, Object> &map, const QString &key) const;
    void insert(QHash<QString, Object> &map, const QString &key, const Object &object);
    Object take(QHash<QString, Object> &map, const QString &key);
    static QList<Socket> liveSockets(const QList<Socket> &sockets);

    // Create-on-first-use, once per key: the creation lock is held while the
    // object is made so two threads never make two of them.
    template <class T, class Make>
    std::shared_ptr<T> getOrCreate(QHash<QString, Object> &map, const QString &key, Make &&make)
    {
        QMutexLocker creation(&mCreationMutex);
        if (auto existing = value(map, key))
            return std::static_pointer_cast<T>(existing);
        std::shared_ptr<T> made = make();
        insert(map, key, made);
        return made;
    }
    template <class T, class Make>
    std::shared_ptr<T> serverMirror(const QString &key, std::atomic<bool> &recreate, Make &&make)
    {
        QMutexLocker creation(&mCreationMutex);
        if (auto existing = value(dataBaseController, key); existing && !recreate)
            return std::static_pointer_cast<T>(existing);
        std::shared_ptr<T> made = make();
        insert(dataBaseController, key, made);
        recreate = false;
        return made;
    }

    mutable QMutex mMutex;
    QRecursiveMutex mCreationMutex;

    QList<Socket> mConnectedSockets;
    QHash<QString, QString> profileUser;
    QHash<QString, QList<Socket>> profileClientSock;
    QHash<QString, Socket> profileMonitorSock;
    QHash<QString, QStringList> profileOpName;
    QHash<QString, QStringList> userOpname;
    QHash<QString, QSet<QString>> userLoggedInProfiles;
    QHash<QString, QHash<QString, Object>> userOpCtrls;
    QHash<QString, Object> thumbnailCtrlDict;
    QHash<QString, Object> intDBManagers;
    QHash<QString, Object> LocalDBManagers;
    QHash<QString, Object> profileConnChannels;
    QStringList userPropagation;
    QHash<QString, QSet<QString>> adminUsers;
    QHash<QString, QSet<QString>> adminConsoleUserProfiles;
    QSet<QString> profileBlockStatus;
    QHash<QString, QHash<QString, QDateTime>> remoteLoginScriptCallProfileUserTime;
    QHash<QString, Object> dataBaseController;
    QHash<QString, Object> localFMDBQueueWrapperDictionary;
    QHash<QString, Object> fileEnumerationControllers;
    QHash<QString, int> userNameType;
    QHash<QString, Object> backupTimers;
    QHash<QString, Object> archiveCleanupControllerForProfile;
    QHash<QString, Object> archiveCleanupDBRecreateControllers;
    QHash<QString, Object> databaseUpdaters;
};
