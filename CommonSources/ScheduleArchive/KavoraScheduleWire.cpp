/*
 * Carries the editable part of a job as a plain map and takes it back with checks. toWire leaves
 * out the names, servers and password, so applyWire lays the map over a job that already has them.
 * It checks the kind, frequency, time, days and addresses before it sets a field, and a refused
 * map yields a reason and no job.
 */
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"

#include <QVariantList>

#include <algorithm>

namespace {

constexpr int kMaximumAddressText = 1024;

bool hasControlCharacter(const QString &text)
{
    // Covers line breaks, tabs and NUL as well as the other control codes.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The kind a schedule may be: a backup of one of the three backup types, or
// the restore schedule (which backs nothing up).
bool isKnownKind(int scheduleType, int backupType)
{
    // Restore with kNoBackup passes; restore with kOnlineBackup, or a backup with kNoBackup, is
    // refused.
    if (scheduleType == KavoraScheduleItem::kRestoreJob)
        return backupType == KavoraScheduleItem::kNoBackup;
    // The range test relies on the three backup types being numbered without a gap, 0 to 2.
    return scheduleType == KavoraScheduleItem::kBackupJob && backupType >= KavoraScheduleItem::kOnlineBackup
           && backupType <= KavoraScheduleItem::kNetworkDriveBackup;
}

} // namespace

namespace KavoraScheduleWire {

QVariantMap toWire(const KavoraScheduleItem &job)
{
    QVariantList days;
    for (int day : job.selectedDaysForSchedule())
        days.append(day);
    return {{QStringLiteral("scheduleType"), job.scheduleType()},
            {QStringLiteral("backupType"), job.backupType()},
            {QStringLiteral("scheduleTime"), job.scheduleTime().toSecsSinceEpoch()},
            {QStringLiteral("frequency"), job.frequency()},
            {QStringLiteral("status"), job.status()},
            {QStringLiteral("selectedDaysForSchedule"), days},
            {QStringLiteral("displayDesktopNotification"), job.displayDesktopNotification()},
            {QStringLiteral("notifyOnFailure"), job.notifyOnFailure()},
            {QStringLiteral("shouldStartMissedScheduleBackup"), job.shouldStartMissedScheduleBackup()},
            {QStringLiteral("sendEmailNotification"), job.sendEmailNotification()},
            {QStringLiteral("emailids"), job.emailids()},
            {QStringLiteral("notifyMe"), job.notifyMe()}};
}

// The job is taken by value, so the caller's record stays unchanged on refusal. Status is not read
// from the map; the job keeps its own.
std::optional<KavoraScheduleItem> applyWire(KavoraScheduleItem job, const QVariantMap &wire, QString *reason)
{
    // Writes through reason without a test, so callers must pass a valid pointer. On success it is
    // left untouched.
    const auto refuse = [reason](const QString &why) {
        *reason = why;
        return std::nullopt;
    };
    bool ok = false;
    const int scheduleType = wire.value(QStringLiteral("scheduleType")).toInt(&ok);
    // Read only when the first number converted, because a second toInt would overwrite the
    // failure in ok. A missing key also clears ok.
    const int backupType = ok ? wire.value(QStringLiteral("backupType")).toInt(&ok) : 0;
    if (!ok || !isKnownKind(scheduleType, backupType))
        return refuse(QStringLiteral("The schedule is of an unknown kind."));
    const int frequency = wire.value(QStringLiteral("frequency")).toInt(&ok);
    if (!ok || frequency < KavoraScheduleItem::kImmediate || frequency > KavoraScheduleItem::kOnce)
        return refuse(QStringLiteral("The schedule's frequency is unknown."));
    const qint64 seconds = wire.value(QStringLiteral("scheduleTime")).toLongLong(&ok);
    if (!ok || seconds <= 0)
        return refuse(QStringLiteral("The schedule has no start time."));
    QList<int> days;
    for (const QVariant &value : wire.value(QStringLiteral("selectedDaysForSchedule")).toList()) {
        const int day = value.toInt(&ok);
        if (!ok || day < 0 || day > 6)
            return refuse(QStringLiteral("A selected day is not a day of the week."));
        // Repeats are dropped and first places kept: 1, 1, 3 becomes 1, 3.
        if (!days.contains(day))
            days.append(day);
    }
    const QString addresses = wire.value(QStringLiteral("emailids")).toString();
    // The length counts UTF-16 units, and exactly 1024 still passes.
    if (addresses.size() > kMaximumAddressText || hasControlCharacter(addresses))
        return refuse(QStringLiteral("The e-mail addresses are not valid."));

    job.setScheduleType(scheduleType);
    job.setBackupType(backupType);
    job.setFrequency(frequency);
    job.setScheduleTime(QDateTime::fromSecsSinceEpoch(seconds));
    job.setSelectedDaysForSchedule(days);
    // A flag absent from the map reads as false and replaces the job's value, so senders must
    // include each flag they want kept on.
    job.setDisplayDesktopNotification(wire.value(QStringLiteral("displayDesktopNotification")).toBool());
    job.setNotifyOnFailure(wire.value(QStringLiteral("notifyOnFailure")).toBool());
    job.setShouldStartMissedScheduleBackup(wire.value(QStringLiteral("shouldStartMissedScheduleBackup")).toBool());
    job.setSendEmailNotification(wire.value(QStringLiteral("sendEmailNotification")).toBool());
    job.setEmailids(addresses);
    job.setNotifyMe(wire.value(QStringLiteral("notifyMe")).toLongLong());
    return job;
}

} // namespace KavoraScheduleWire
