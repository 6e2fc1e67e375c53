#include "KavoraDaemon/Core/KVScheduleRequests.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

const QString kLockedReason =
    QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");

// The settings an administrator locked for the account (root's file in the
// daemon's folder of the account), by setting: "nxttrftime" the start
// time, "freq" how the job repeats, "cutoff", "email", "desknoti" the
// desktop notice and "missch" the start of missed jobs; online backups and
// the restore schedule use the keys ending in "DB", local backups those
// ending in "LB". The dashboard keeps no network-drive schedule, so none of
// it is locked.
struct Locks
{
    QVariantMap keys;
    bool isLocked(const char *setting, int backupType) const
    {
        if (backupType == KavoraScheduleItem::kNetworkDriveBackup)
            return false;
        const QString suffix = backupType == KavoraScheduleItem::kLocalBackup ? QStringLiteral("LB") : QStringLiteral("DB");
        return keys.value(QLatin1String(setting) + suffix).toBool();
    }
};

QTime minuteOfDay(const QDateTime &time)
{
    const QTime local = time.toLocalTime().time();
    return QTime(local.hour(), local.minute());
}

// Whether the edit changes a locked setting of the job it replaces (a new
// job of a kind whose timing is locked counts as a change).
bool changesLocked(const std::optional<KavoraScheduleItem> &before, const KavoraScheduleItem &after, const Locks &locks)
{
    const int type = after.backupType();
    if (!before)
        return locks.isLocked("freq", type) || locks.isLocked("nxttrftime", type);
    const auto changed = [&](const char *setting, bool differs) { return differs && locks.isLocked(setting, type); };
    // Only week-day jobs are told by their days; a daily one may list all
    // seven or none.
    const bool daysDiffer = after.frequency() == KavoraScheduleItem::kSelectedDays
                            && before->selectedDaysForSchedule() != after.selectedDaysForSchedule();
    return changed("freq", before->frequency() != after.frequency() || daysDiffer)
           || changed("nxttrftime", minuteOfDay(before->scheduleTime()) != minuteOfDay(after.scheduleTime()))
           || changed("email", before->sendEmailNotification() != after.sendEmailNotification()
                                   || before->emailids() != after.emailids() || before->notifyMe() != after.notifyMe())
           || changed("desknoti", before->displayDesktopNotification() != after.displayDesktopNotification())
           || changed("missch", before->shouldStartMissedScheduleBackup() != after.shouldStartMissedScheduleBackup());
}

// Replaces the owner's schedule of the record's kind, or adds it. An edit
// keeps the record's place and its run state, so that a job the daemon runs
// now still ends as the scheduler expects.
bool save(QList<KavoraScheduleItem> &jobs, const QVariantMap &wire, const QString &account, const QString &profile,
          const Locks &locks, QString *reason)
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
    if (changesLocked(existing != jobs.end() ? std::optional<KavoraScheduleItem>(*existing) : std::nullopt, *edited, locks)) {
        *reason = kLockedReason;
        return false;
    }
    if (existing != jobs.end()) {
        *existing = *edited;
    } else {
        KavoraScheduleItem fresh = *edited;
        fresh.setStatus(KavoraScheduleItem::kWaiting);
        jobs.append(fresh);
    }
    return true;
}

// Removes the owner's schedule of the kind; false when there is none, or
// when how it repeats is locked.
bool remove(QList<KavoraScheduleItem> &jobs, const QVariantMap &wire, const QString &owner, const Locks &locks,
            QString *reason)
{
    const int scheduleType = wire.value(QStringLiteral("scheduleType")).toInt();
    const int backupType = wire.value(QStringLiteral("backupType")).toInt();
    if (locks.isLocked("freq", backupType)) {
        *reason = kLockedReason;
        return false;
    }
    return jobs.removeIf([&](const KavoraScheduleItem &job) {
        return isOwn(job, owner) && isSameKind(job, scheduleType, backupType);
    }) > 0;
}

const char *const kCutoffKeys[][2] = {{"EnableCutoffTimeKey", "CutoffTimeKey"},
                                       {"LocalEnableCutoffTimeKey", "LocalCutoffTimeKey"},
                                       {"NetworkDriveEnableCutoffTimeKey", "NetworkDriveCutoffTimeKey"}};

// The account's cut-off of each backup type, by type: whether it is on and
// its time of day (seconds since the epoch of a day at that time).
QVariantMap cutoffs(const QVariantMap &stored)
{
    QVariantMap result;
    for (int type = 0; type < 3; ++type) {
        const QDateTime time = stored.value(QLatin1String(kCutoffKeys[type][1])).toDateTime();
        result.insert(QString::number(type),
                      QVariantMap{{QStringLiteral("Enabled"), stored.value(QLatin1String(kCutoffKeys[type][0])).toBool()},
                                  {QStringLiteral("Time"), time.isValid() ? QVariant(time.toSecsSinceEpoch()) : QVariant()}});
    }
    return result;
}

// Stores the cut-off the save carries for its backup type.
bool saveCutoff(const QVariantMap &wire, const QVariantMap &cutoff, const QString &path, const Locks &locks, QString *reason)
{
    const int type = wire.value(QStringLiteral("backupType")).toInt();
    if (cutoff.isEmpty() || wire.value(QStringLiteral("scheduleType")).toInt() != KavoraScheduleItem::kBackupJob || type < 0 || type > 2)
        return true;
    bool ok = false;
    const qint64 seconds = cutoff.value(QStringLiteral("Time")).toLongLong(&ok);
    if (!ok || seconds <= 0) {
        *reason = QStringLiteral("The cut-off has no time.");
        return false;
    }
    const QVariant stored = PropertyList::readFile(path);
    if (QFile::exists(path) && stored.typeId() != QMetaType::QVariantMap) {
        *reason = QStringLiteral("The cut-off settings could not be read.");
        return false;
    }
    QVariantMap settings = stored.toMap();
    const bool enabled = cutoff.value(QStringLiteral("Enabled")).toBool();
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds);
    const bool wasEnabled = settings.value(QLatin1String(kCutoffKeys[type][0])).toBool();
    const QDateTime wasTime = settings.value(QLatin1String(kCutoffKeys[type][1])).toDateTime();
    if (locks.isLocked("cutoff", type) && (enabled != wasEnabled || (enabled && minuteOfDay(time) != minuteOfDay(wasTime)))) {
        *reason = kLockedReason;
        return false;
    }
    settings.insert(QLatin1String(kCutoffKeys[type][0]), enabled);
    settings.insert(QLatin1String(kCutoffKeys[type][1]), time);
    QDir().mkpath(QFileInfo(path).path());
    return PropertyList::writeFile(path, settings, reason);
}

QVariantMap act(const QString &action, const QVariantMap &request, const QString &account, const QString &profile,
                const QString &archivePath, const QString &cutoffPath, bool honourLocks)
{
    if (account.isEmpty() || profile.isEmpty())
        return failed(QStringLiteral("The connection is not signed in to an account."));
    const QVariantMap wire = request.value(QStringLiteral("Schedule")).toMap();
    const QString owner = ownerKey(account, profile);
    const Locks locks{honourLocks ? PropertyList::readFile(KVScheduleRequests::lockPath(account)).toMap() : QVariantMap()};
    QString reason;
    QVariantList schedules;
    const bool written = KavoraScheduleArchive::update(archivePath, [&](QList<KavoraScheduleItem> &jobs, bool) {
        bool changed = false;
        if (action == QLatin1String("Save"))
            changed = save(jobs, wire, account, profile, locks, &reason)
                      && saveCutoff(wire, request.value(QStringLiteral("Cutoff")).toMap(), cutoffPath, locks, &reason);
        else if (action == QLatin1String("Delete"))
            changed = remove(jobs, wire, owner, locks, &reason);
        else if (action != QLatin1String("List"))
            reason = QStringLiteral("The request \"%1\" is unknown.").arg(action);
        schedules = ownSchedules(jobs, owner);
        return changed;
    });
    if (!written)
        return failed(QStringLiteral("The schedules could not be read or written."));
    if (!reason.isEmpty())
        return failed(reason);
    return {{QStringLiteral("Status"), QStringLiteral("Success")},
            {QStringLiteral("Schedules"), schedules},
            {QStringLiteral("Cutoffs"), cutoffs(PropertyList::readFile(cutoffPath).toMap())}};
}

} // namespace

namespace KVScheduleRequests {

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile, const QString &archivePath,
                   const QString &cutoffPath, bool honourLocks)
{
    const QString action = request.value(QStringLiteral("Action")).toString();
    QVariantMap result = act(action, request, account, profile, archivePath, cutoffPath, honourLocks);
    result.insert(QStringLiteral("Action"), action);
    return result;
}

// The account's files in the daemon's folder; empty for a name that cannot
// be a folder's.
static QString accountFile(const QString &key, const QString &account)
{
    return TRUtility::isPlainName(account) ? TRLocalizedPath(key, {account}) : QString();
}

QString cutoffPath(const QString &account)
{
    return accountFile(QStringLiteral("NotificationDetailsRootFilePath"), account);
}

QString lockPath(const QString &account)
{
    return accountFile(QStringLiteral("lockDetailsPath"), account);
}

} // namespace KVScheduleRequests
