#include "KavoraSync/Engine/SyncServerDetails.h"

#include "CommonSources/Utility/ProxySettingRules.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QFileInfo>

namespace SyncServerDetails {

namespace {

QMutex &writesLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

bool usable(const QVariantMap &reply)
{
    // The server's name and address reach every runner's arguments and the
    // details the next start reads: a host and nothing else (no option, no
    // user part, no path), or no address at all.
    const QString address = reply.value(QStringLiteral("stovasrvrip")).toString();
    return reply.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0
        && ProxySettingRules::isValidHost(reply.value(QStringLiteral("stovasrvr")).toString().trimmed())
        && (address.isEmpty() || ProxySettingRules::isValidHost(address));
}

WritesHold::WritesHold(const QString &waiter)
{
    QMutex &lock = writesLock();
    if (lock.tryLock())
        return;
    QElapsedTimer waited;
    waited.start();
    lock.lock();
    const qint64 ms = waited.elapsed();
    if (ms > kLongWaitMs)
        SyncTrace::daemon(QStringLiteral("%1 waited %2 ms for the other writer of the sync details").arg(waiter).arg(ms));
}

WritesHold::~WritesHold()
{
    writesLock().unlock();
}

bool store(const QVariantMap &reply, const QString &syncDetailsFile, const QString &loginDetailsFile, const QString &serverName)
{
    if (!usable(reply))
        return false;
    const WritesHold writes(QStringLiteral("Storing the server details"));
    const QString server = reply.value(QStringLiteral("stovasrvr")).toString().trimmed();
    QVariantMap details;
    // Asked again after every transfer run and mostly the same: details
    // that do not change are not written again, as each write waits for the
    // disk on the cycle's thread.
    // Set only when the file was read: one that could not be read is a failure.
    bool unchanged = false;
    const bool stored = LockedPropertyList::update(syncDetailsFile, [&](QVariantMap &map) {
        const QVariantMap before = map;
        map.insert(QStringLiteral("IP"), reply.value(QStringLiteral("stovasrvrip")).toString());
        map.insert(QStringLiteral("UserAtServer"),
                   QStringLiteral("%1@%2::travine").arg(map.value(QStringLiteral("KavoraSync username")).toString(), server));
        map.insert(QStringLiteral("stovaserver"), server);
        // A server-address reply names no web server: the one kept stays.
        if (reply.contains(QStringLiteral("stovawebsrvr")))
            map.insert(QStringLiteral("stovawebserver"), reply.value(QStringLiteral("stovawebsrvr")).toString());
        details = map;
        unchanged = map == before;
        return !unchanged;
    });
    if (!stored && !unchanged)
        return false;
    if (!serverName.isEmpty())
        details.insert(QStringLiteral("serverName"), serverName);
    QDir().mkpath(QFileInfo(loginDetailsFile).path());
    return PropertyList::writeFileIfChanged(loginDetailsFile, details);
}

} // namespace SyncServerDetails
