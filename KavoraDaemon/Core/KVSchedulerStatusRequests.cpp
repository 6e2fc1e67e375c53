#include "KavoraDaemon/Core/KVSchedulerStatusRequests.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Core/KVProxySettingStore.h"

#include <QFile>

namespace {

QString storedStatus(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

QVariantMap failedWithStatus(const QString &reason, const QString &path)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")},
            {QStringLiteral("Reason"), reason},
            {QStringLiteral("SchedulerStatus"), storedStatus(path)}};
}

} // namespace

QVariantMap KVSchedulerStatusRequests::answer(const QVariantMap &request, std::optional<uid_t> peer, const QString &statusPath)
{
    if (!KVProxySettingStore::isAdministrator(peer))
        return failedWithStatus(QStringLiteral("Only an administrator of this computer may switch all scheduled jobs on or off."), statusPath);
    const QString wanted = request.value(QStringLiteral("Status")).toString();
    if (wanted != QLatin1String("0") && wanted != QLatin1String("1"))
        return failedWithStatus(QStringLiteral("The scheduler status must be \"0\" or \"1\"."), statusPath);
    QString error;
    if (!AtomicFile::write(statusPath, wanted.toUtf8(), &error))
        return failedWithStatus(QStringLiteral("The scheduler status could not be stored: %1").arg(error), statusPath);
    return {{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("SchedulerStatus"), wanted}};
}
