#pragma once
#include <QHash>
#include <QMutex>
#include <QString>

namespace kavora::sync { class DataBaseWrapper; }
class MainSyncController;
class MessageSendingModule;
class SupportFilePaths;
class SyncFilesController;

// The process-wide directory through which the parts of the sync engine find
// each other's per-user objects, by console user and sync user (the message
// links by console user alone). It holds no ownership: every object is
// owned by the one that registered it and stays registered until it is
// replaced. Registrations and look-ups may come from any thread.
class KVSSharedInstanceManager
{
public:
    static KVSSharedInstanceManager *sharedInstanceManager();

    void setFinderMess(MessageSendingModule *channel, const QString &consoleUser);
    MessageSendingModule *FinderMessForCUser(const QString &consoleUser) const;
    void setMonitorMess(MessageSendingModule *channel, const QString &consoleUser);
    MessageSendingModule *MonitorMessForCUser(const QString &consoleUser) const;

    void setUserController(MainSyncController *controller, const QString &consoleUser, const QString &syncUser);
    MainSyncController *userControllerForCUser(const QString &consoleUser, const QString &syncUser) const;
    void setDBHandler(kavora::sync::DataBaseWrapper *handler, const QString &consoleUser, const QString &syncUser);
    kavora::sync::DataBaseWrapper *dbHandlerForCUser(const QString &consoleUser, const QString &syncUser) const;
    void setSyncFilesController(SyncFilesController *writer, const QString &consoleUser, const QString &syncUser);
    SyncFilesController *syncFilesControllerForCUser(const QString &consoleUser, const QString &syncUser) const;
    void setSupportFilePaths(SupportFilePaths *paths, const QString &consoleUser, const QString &syncUser);
    SupportFilePaths *SupportFilePathsForCUser(const QString &consoleUser, const QString &syncUser) const;

private:
    template<typename T>
    using Table = QHash<QString, QHash<QString, T *>>;

    template<typename T>
    void put(Table<T> &table, T *object, const QString &consoleUser, const QString &syncUser)
    {
        QMutexLocker lock(&mLock);
        table[consoleUser].insert(syncUser, object);
    }
    template<typename T>
    T *get(const Table<T> &table, const QString &consoleUser, const QString &syncUser) const
    {
        QMutexLocker lock(&mLock);
        const auto inner = table.constFind(consoleUser);
        return inner == table.cend() ? nullptr : inner->value(syncUser, nullptr);
    }

    mutable QMutex mLock;
    Table<MainSyncController> m_userController;
    Table<kavora::sync::DataBaseWrapper> m_DBHandler;
    Table<SyncFilesController> m_SyncFilesController;
    Table<SupportFilePaths> m_supportFilePaths;
    QHash<QString, MessageSendingModule *> m_FinderM;
    QHash<QString, MessageSendingModule *> m_MonitorM;
};
