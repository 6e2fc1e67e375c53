#include "KVScheduleRequests.h"

#include "KavoraScheduleArchive.h"
#include "KavoraScheduleWire.h"

#include <QVariantList>

#include <algorithm>

namespace {

QVariantMap failed(const QString &reason)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

QString ownerKey(const QString &account, const QString &profile)
{
    return account + QStringLiteral(": ") + profile;
}

// Only the exact owner: a record of the same account made for another
// profile (or by another Linux user with an account of the same name) is
// never shown or touched.
bool isOwn(const KavoraScheduleItem &job, const QString &owner)
{
    return job.username() == owner;
}

bool isSameKind(const KavoraScheduleItem &job, int scheduleType, int backupType)
{
    return job.scheduleType() == scheduleType && job.backupType() == backupType;
}

QVariantList ownSchedules(const QList<KavoraScheduleItem> &jobs, const QString &owner)
{
    QVariantList list;
    for (const KavoraScheduleItem &job : jobs)
        if (isOwn(job, owner))
            list.append(KavoraScheduleWire::toWire(job));
    return list;
}

// Replaces the owner's schedule of the record's kind, or adds it. An edit
// keeps the record's place and its run state, so that a job the daemon runs
// now still ends as the scheduler expects.
bool save(QList<KavoraScheduleItem> &jobs, const QVariantMap &wire, const QString &account, const QString &profile,
          QString *reason)
{
    const QString owner = ownerKey(account, profile);
    const int scheduleType = wire.value(QStringLiteral("scheduleType")).toInt();
    const int backupType = wire.value(QStringLiteral("backupType")).toInt();
    const auto existing = std::find_if(jobs.begin(), jobs.end(), [&](const KavoraScheduleItem &job) {
        return isOwn(job, owner) && isSameKind(job, scheduleType, backupType);
    });
    KavoraScheduleItem base;
    if (existing != jobs.end()) {
        base = *existing;
    } else {
        base.setUsername(owner);
        base.setKavoraUserName(account);
        base.setProfileName(profile);
        base.setSSL(QStringLiteral("YES"));
    }
    const std::optional<KavoraScheduleItem> edited = KavoraScheduleWire::applyWire(base, wire, reason);
    if (!edited)
        return false;
    if (existing != jobs.end()) {
        *existing = *edited;
    } else {
        KavoraScheduleItem fresh = *edited;
        fresh.setStatus(KavoraScheduleItem::kWaiting);
        jobs.append(fresh);
    }
    return true;
}

// Removes the owner's schedule of the kind; false when there is none.
bool remove(QList<KavoraScheduleItem> &jobs, const QVariantMap &wire, const QString &owner)
{
    const int scheduleType = wire.value(QStringLiteral("scheduleType")).toInt();
    const int backupType = wire.value(QStringLiteral("backupType")).toInt();
    return jobs.removeIf([&](const KavoraScheduleItem &job) {
        return isOwn(job, owner) && isSameKind(job, scheduleType, backupType);
    }) > 0;
}

QVariantMap act(const QString &action, const QVariantMap &wire, const QString &account, const QString &profile,
                const QString &archivePath)
{
    if (account.isEmpty() || profile.isEmpty())
        return failed(QStringLiteral("The connection is not signed in to an account."));
    const QString owner = ownerKey(account, profile);
    QString reason;
    QVariantList schedules;
    const bool written = KavoraScheduleArchive::update(archivePath, [&](QList<KavoraScheduleItem> &jobs, bool) {
        bool changed = false;
        if (action == QLatin1String("Save"))
            changed = save(jobs, wire, account, profile, &reason);
        else if (action == QLatin1String("Delete"))
            changed = remove(jobs, wire, owner);
        else if (action != QLatin1String("List"))
            reason = QStringLiteral("The request \"%1\" is unknown.").arg(action);
        schedules = ownSchedules(jobs, owner);
        return changed;
    });
    if (!written)
        return failed(QStringLiteral("The schedules could not be read or written."));
    if (!reason.isEmpty())
        return failed(reason);
    return {{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Schedules"), schedules}};
}

} // namespace

namespace KVScheduleRequests {

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile, const QString &archivePath)
{
    const QString action = request.value(QStringLiteral("Action")).toString();
    QVariantMap result = act(action, request.value(QStringLiteral("Schedule")).toMap(), account, profile, archivePath);
    result.insert(QStringLiteral("Action"), action);
    return result;
}

} // namespace KVScheduleRequests
