#include "KavoraDaemon/RemoteChannels/RemoteInstallOrder.h"

#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "CommonSources/Utility/TRUtility.h"


namespace RemoteInstallOrder {

namespace {

QString described(const QVariantMap &order)
{
    return TRUtility::getJSONstringFromObject(order);
}

QString uniqueMachineName()
{
    return QStringLiteral("%1_%2").arg(TRUtility::machineID(), TRUtility::machineName());
}

} // namespace

void processMachineInfoForInstallFromPropagation(const QVariantMap &order, const QString &user, const QString &profile,
                                                 const Trace &trace)
{
    if (order.contains(QStringLiteral("value")) && order.value(QStringLiteral("value")).toString().toInt() == 1) {
        if (order.contains(QStringLiteral("machines"))) {
            const QStringList machines = order.value(QStringLiteral("machines")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (machines.contains(uniqueMachineName())) {
                trace(QStringLiteral("Software update machine macth found"));
                executeInstallOperation(user, profile, trace);
                return;
            }
            trace(QStringLiteral("Software Update machinelist:%1").arg(machines.join(QLatin1Char(','))));
            trace(QStringLiteral(" Software Update machineunique name:%1").arg(uniqueMachineName()));
        } else {
            trace(QStringLiteral(" software update machine list not found"));
        }
        trace(QStringLiteral("Software Update infoDictionary :%1").arg(described(order)));
        return;
    }
    if (order.contains(QStringLiteral("install"))) {
        trace(QStringLiteral("Machine Install found"));
        executeInstallOperation(user, profile, trace);
        return;
    }
    trace(QStringLiteral(" software update value not found"));
    trace(QStringLiteral("Software Update infoDictionary :%1").arg(described(order)));
}

void processMachineInfoForInstall(const QVariantMap &order, const QString &user, const QString &profile, const Trace &trace)
{
    if (order.value(QStringLiteral("value")).toString() != QLatin1String("1")) {
        trace(QStringLiteral("Softe Update value is zero"));
        trace(QStringLiteral("Software Update Info dictionary: %1").arg(described(order)));
        return;
    }
    if (!order.contains(QStringLiteral("machines"))) {
        trace(QStringLiteral("Software Update machine list not found"));
        trace(QStringLiteral("Software Update Info dictionary: %1").arg(described(order)));
        return;
    }
    const QStringList machines = order.value(QStringLiteral("machines")).toString().split(QLatin1Char(','));
    const QString unique = uniqueMachineName();
    if (machines.contains(unique)) {
        trace(QStringLiteral("Software Update machine match found"));
        executeInstallOperation(user, profile, trace);
        return;
    }
    trace(QStringLiteral("Software Update machine list %1").arg(machines.join(QLatin1Char(','))));
    trace(QStringLiteral("Software update unique name:%1").arg(unique));
    trace(QStringLiteral("Software Update Info dictionary: %1").arg(described(order)));
}

void executeInstallOperation(const QString &user, const QString &profile, const Trace &trace)
{
    trace(QStringLiteral("Software Update Intsall the new update available"));
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), profile},
                                                                          {QStringLiteral("ChannelType"), QStringLiteral("remoteInstall")},
                                                                          {QStringLiteral("opType"), QStringLiteral("remoteInstall")}}}},
                                    1, profile, user);
}

} // namespace RemoteInstallOrder
