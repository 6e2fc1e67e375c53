/*
 * Keeps one table per kind of object and hands out the plain pointers registered in it. The
 * message links sit in tables keyed by console user and lock the mutex themselves, while the other
 * objects go through the put and get templates, which lock it and use a second key, the sync user.
 * A registration must come before the look-up that needs it, because a look-up that finds nothing
 * returns null.
 */
#include "KavoraSync/Shell/KVSSharedInstanceManager.h"

using kavora::sync::DataBaseWrapper;

KVSSharedInstanceManager *KVSSharedInstanceManager::sharedInstanceManager()
{
    // C++ runs this initialisation once even when several threads make the first call together, so
    // the directory needs no set-up step.
    static KVSSharedInstanceManager registry;
    return &registry;
}

void KVSSharedInstanceManager::setFinderMess(MessageSendingModule *channel, const QString &consoleUser)
{
    QMutexLocker lock(&mLock);
    // A second insert for the same console user replaces the pointer; the earlier object is not
    // deleted.
    m_FinderM.insert(consoleUser, channel);
}

MessageSendingModule *KVSSharedInstanceManager::FinderMessForCUser(const QString &consoleUser) const
{
    QMutexLocker lock(&mLock);
    // The lock covers the table only. The pointer is used after it is released, so the registering
    // owner must keep the object alive meanwhile.
    return m_FinderM.value(consoleUser, nullptr);
}

void KVSSharedInstanceManager::setMonitorMess(MessageSendingModule *channel, const QString &consoleUser)
{
    QMutexLocker lock(&mLock);
    m_MonitorM.insert(consoleUser, channel);
}

MessageSendingModule *KVSSharedInstanceManager::MonitorMessForCUser(const QString &consoleUser) const
{
    QMutexLocker lock(&mLock);
    return m_MonitorM.value(consoleUser, nullptr);
}

void KVSSharedInstanceManager::setUserController(MainSyncController *controller, const QString &consoleUser,
                                                 const QString &syncUser)
{
    put(m_userController, controller, consoleUser, syncUser);
}

MainSyncController *KVSSharedInstanceManager::userControllerForCUser(const QString &consoleUser,
                                                                      const QString &syncUser) const
{
    // Null means an unknown console user, an unknown sync user under it, or a registered null;
    // callers cannot tell these apart.
    return get(m_userController, consoleUser, syncUser);
}

void KVSSharedInstanceManager::setDBHandler(DataBaseWrapper *handler, const QString &consoleUser, const QString &syncUser)
{
    put(m_DBHandler, handler, consoleUser, syncUser);
}

DataBaseWrapper *KVSSharedInstanceManager::dbHandlerForCUser(const QString &consoleUser, const QString &syncUser) const
{
    return get(m_DBHandler, consoleUser, syncUser);
}

void KVSSharedInstanceManager::setSyncFilesController(SyncFilesController *writer, const QString &consoleUser,
                                                      const QString &syncUser)
{
    put(m_SyncFilesController, writer, consoleUser, syncUser);
}

SyncFilesController *KVSSharedInstanceManager::syncFilesControllerForCUser(const QString &consoleUser,
                                                                           const QString &syncUser) const
{
    return get(m_SyncFilesController, consoleUser, syncUser);
}

void KVSSharedInstanceManager::setSupportFilePaths(SupportFilePaths *paths, const QString &consoleUser,
                                                   const QString &syncUser)
{
    put(m_supportFilePaths, paths, consoleUser, syncUser);
}

SupportFilePaths *KVSSharedInstanceManager::SupportFilePathsForCUser(const QString &consoleUser,
                                                                     const QString &syncUser) const
{
    return get(m_supportFilePaths, consoleUser, syncUser);
}
