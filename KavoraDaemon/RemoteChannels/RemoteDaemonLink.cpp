#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"

#include <QMutex>

namespace {

QMutex gLinkLock;
RemoteDaemonLink::Calls gCalls;

RemoteDaemonLink::Calls calls()
{
    QMutexLocker lock(&gLinkLock);
    return gCalls;
}

} // namespace

void RemoteDaemonLink::set(Calls set)
{
    QMutexLocker lock(&gLinkLock);
    gCalls = std::move(set);
}

void RemoteDaemonLink::handOff(const QVariantMap &details)
{
    if (const auto call = calls().handOff)
        call(details);
}

void RemoteDaemonLink::sendToProfile(const QVariantMap &message, int tag, const QString &profile, const QString &user)
{
    if (const auto call = calls().sendToProfile)
        call(message, tag, profile, user);
}

int RemoteDaemonLink::typeOfUser(const QString &user)
{
    const auto call = calls().typeOfUser;
    return call ? call(user) : 0;
}

QString RemoteDaemonLink::sendErrorReport(const QString &user, const QString &profile, const QVariantMap &request)
{
    const auto call = calls().sendErrorReport;
    return call ? call(user, profile, request) : QStringLiteral("error reports are not served");
}

bool RemoteDaemonLink::isProfileBlocked(const QString &profile)
{
    const auto call = calls().isProfileBlocked;
    return call && call(profile);
}

void RemoteDaemonLink::stopAllOperationOnMachineAdopt(const QString &user, const QString &deviceID)
{
    if (const auto call = calls().stopAllOperationOnMachineAdopt)
        call(user, deviceID);
}
