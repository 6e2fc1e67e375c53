/*
 * Queues notices per profile under one mutex and hands each out by account and kind of program. A
 * monitor notice tries the installed sender first and is queued only when that fails or none is
 * set.
 */
#include "KavoraDaemon/Logging/KVProfileNotices.h"

#include <QMutexLocker>

KVProfileNotices &KVProfileNotices::shared()
{
    static KVProfileNotices notices;
    return notices;
}

void KVProfileNotices::hold(const QString &profile, const QString &account, const QVariantMap &notice, bool forApplication,
                            bool forMonitor)
{
    if (!forApplication && !forMonitor)
        return;
    QMutexLocker lock(&mMutex);
    // The flags are stored inverted: a notice for the application alone starts with monitor
    // already true, so the application's take is enough to remove it.
    mPending[profile].append({account, notice, !forApplication, !forMonitor});
}

void KVProfileNotices::tellMonitor(const QString &profile, const QString &account, const QVariantMap &notice)
{
    MonitorSender sender;
    {
        QMutexLocker lock(&mMutex);
        // Copied under the lock but called after it is released: a sender that called back into
        // this object would otherwise deadlock on the non-recursive mutex.
        sender = mMonitorSender;
    }
    if (sender && sender(profile, notice))
        return;
    hold(profile, account, notice, false, true);
}

void KVProfileNotices::setMonitorSender(MonitorSender sender)
{
    QMutexLocker lock(&mMutex);
    mMonitorSender = std::move(sender);
}

QList<QVariantMap> KVProfileNotices::takeForApplication(const QString &profile, const QString &account)
{
    return take(profile, account, true);
}

QList<QVariantMap> KVProfileNotices::takeForMonitor(const QString &profile, const QString &account)
{
    return take(profile, account, false);
}

QList<QVariantMap> KVProfileNotices::take(const QString &profile, const QString &account, bool application)
{
    QMutexLocker lock(&mMutex);
    auto found = mPending.find(profile);
    if (found == mPending.end())
        return {};
    QList<QVariantMap> notices;
    for (Pending &pending : *found) {
        if (pending.account != account)
            continue;
        bool &told = application ? pending.application : pending.monitor;
        if (!told)
            notices.append(pending.notice);
        told = true;
    }
    // A notice for both kinds survives the first take and goes with the other kind's; a repeated
    // take by the same kind returns nothing.
    found->removeIf([](const Pending &pending) { return pending.application && pending.monitor; });
    if (found->isEmpty())
        mPending.erase(found);
    return notices;
}
