#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

persistentStorageReadWrite *persistentStorageReadWrite::persistenceInstance()
{
    static persistentStorageReadWrite *const store = new persistentStorageReadWrite;
    return store;
}

void persistentStorageReadWrite::setLocalRequestHandler(LocalRequestHandler handler)
{
    QMutexLocker lock(&mHandlerLock);
    mLocalRequestHandler = std::move(handler);
}

QVariantMap persistentStorageReadWrite::localRequest(const QString &type, const QVariantMap &request, const QString &account,
                                                     const QString &profile)
{
    LocalRequestHandler handler;
    {
        QMutexLocker lock(&mHandlerLock);
        handler = mLocalRequestHandler;
    }
    if (!handler)
        return {{QStringLiteral("Status"), QStringLiteral("Failed")},
                {QStringLiteral("Reason"), QStringLiteral("The daemon takes no settings changes yet.")}};
    return handler(type, request, account, profile);
}
