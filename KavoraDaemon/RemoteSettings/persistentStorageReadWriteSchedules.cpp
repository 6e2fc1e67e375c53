// The dashboard's schedules: reading its days and time texts, the next run
// date, applying a schedule record through the scheduler page's request and
// building the record the dashboard shows.
#include "persistentStorageReadWrite.h"

#include "KVProfileAccess.h"
#include "KavoraScheduleItem.h"
#include "KavoraScheduleNextRun.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QLocale>
#include <QTimeZone>

namespace {

const QString kScheduleRequest = QStringLiteral("ScheduleDetails");
const QString kDashboardTimeForm = QStringLiteral("MM-dd-yyyy HH:mm:ss");

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The schedule kind of a backup-set name of the profile: 0 online, 1 local.
std::optional<int> backupTypeOfSet(const QString &name, const QString &profile)
{
    if (name == QStringLiteral("Default BackupSet_") + profile)
        return 0;
    if (name == QStringLiteral("LocalBackupSet_") + profile)
        return 1;
    return std::nullopt;
}

QString daysText(const QVariantMap &wire)
{
    const QVariantList days = wire.value(QStringLiteral("selectedDaysForSchedule")).toList();
    const int frequency = wire.value(QStringLiteral("frequency")).toInt();
    if (days.isEmpty())
        return frequency == 0 ? QStringLiteral("Immediate") : frequency == 2 ? QStringLiteral("1234567") : QString();
    QString result;
    for (const QVariant &day : days)
        result += QString::number(day.toInt() + 1);
    return result;
}

bool truthy(const QString &value)
{
    return value != QLatin1String("0") && !value.isEmpty();
}

QVariantMap failure(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success") ? QVariantMap() : answer;
}

// The date's offset from UTC as "+hhmm" or "-hhmm".
QString zoneOffset(const QDateTime &time)
{
    const int seconds = time.offsetFromUtc();
    const int minutes = qAbs(seconds) / 60;
    return QStringLiteral("%1%2%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The record of a backup set without a schedule: no time, days or cut-off;
// the notices as the profile's notification settings (read with its
// rights) have them.
QVariantMap emptyScheduleRecord(const QString &profile, const QString &userName, int backupType)
{
    QVariantMap notices;
    if (TRUtility::isPlainName(userName))
        KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
            notices = PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {home, userName})).toMap();
        });
    const bool local = backupType == 1;
    const QString policy = text(notices, local ? "notifyMeOfLocal" : "notifyMe");
    const QString emailSwitch = text(notices, local ? "emailEnableStateOfLocal" : "emailEnableState");
    const auto state = [&](const char *key) { return notices.contains(QLatin1String(key)) ? text(notices, key) : QStringLiteral("0"); };
    return {{QStringLiteral("recno"), local ? QStringLiteral("2") : QStringLiteral("1")},
            {QStringLiteral("bksetname"), (local ? QStringLiteral("LocalBackupSet_") : QStringLiteral("Default BackupSet_")) + profile},
            {QStringLiteral("nxttrftime"), QString()},
            {QStringLiteral("schtime"), QString()},
            {QStringLiteral("mailnoti"), policy == QLatin1String("0") ? QStringLiteral("3") : QStringLiteral("2")},
            {QStringLiteral("email"), emailSwitch == QLatin1String("0") ? QString() : text(notices, local ? "emailIDsOfLocal" : "emailIDs")},
            {QStringLiteral("uname"), userName},
            {QStringLiteral("freq"), QString()},
            {QStringLiteral("cutoff"), QString()},
            {QStringLiteral("desknoti"), state("desktopNotfnState")},
            {QStringLiteral("misssch"), state("startMissedJobState")}};
}

} // namespace

QList<int> persistentStorageReadWrite::getDaysFromServerUI(const QString &days)
{
    QList<int> result;
    for (QChar c : days)
        result.append(c.isDigit() ? c.digitValue() - 1 : -1);
    return result;
}

QDateTime persistentStorageReadWrite::nextTransferDate(const QDateTime &d, int frequency, const QList<int> &days,
                                                       const QDateTime &now)
{
    // The scheduler's own rule, for a job at d's time of day.
    KavoraScheduleItem job;
    job.setScheduleTime(d);
    job.setFrequency(frequency);
    job.setSelectedDaysForSchedule(days);
    return KavoraScheduleNextRun::nextTransferDate(job, now);
}

std::optional<QTime> persistentStorageReadWrite::dashboardTimeOfDay(const QString &given)
{
    QString value = given.trimmed();
    value.replace(QLatin1Char('_'), QLatin1Char('-'));
    // A zone offset after the date and time is left out: the digits are the
    // dashboard's local time.
    const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString dateAndTime = parts.mid(0, 2).join(QLatin1Char(' '));
    for (const char *form : {"yyyy-MM-dd HH:mm:ss", "dd-MM-yyyy HH:mm:ss", "MM-dd-yyyy HH:mm:ss"}) {
        const QDateTime read = QDateTime::fromString(dateAndTime, QLatin1String(form));
        if (read.isValid())
            return read.time();
    }
    if (parts.size() == 1) {
        // "HH:mm:ss", or fewer fields where the missing ones are zero.
        QStringList fields = value.split(QLatin1Char(':'));
        while (fields.size() < 3)
            fields.append(QString());
        for (QString &field : fields)
            if (field.isEmpty())
                field = QStringLiteral("00");
        const QTime read = QTime::fromString(fields.join(QLatin1Char(':')), QStringLiteral("HH:mm:ss"));
        if (read.isValid())
            return read;
    }
    return std::nullopt;
}

QString persistentStorageReadWrite::updateSchedulerDetailsInClient(const QString &profile, const QString &userName,
                                                                   const QVariant &content)
{
    const QVariantMap record =
        content.typeId() == QMetaType::QVariantList ? content.toList().value(0).toMap() : content.toMap();
    if (record.isEmpty())
        return QStringLiteral("The schedule holds no record.");
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        if (it.value().typeId() == QMetaType::QVariantMap || it.value().typeId() == QMetaType::QVariantList)
            return QStringLiteral("The schedule's value %1 is not a plain value.").arg(it.key());
    const std::optional<int> backupType = backupTypeOfSet(text(record, "bksetname"), profile);
    if (!backupType)
        return QStringLiteral("The schedule names no backup set of this profile: %1").arg(text(record, "bksetname"));

    QMutexLocker lock(&mLock);
    const QVariantMap listed = localRequest(kScheduleRequest, {{QStringLiteral("Action"), QStringLiteral("List")}}, userName, profile);
    if (!failure(listed).isEmpty())
        return failure(listed).value(QStringLiteral("Reason")).toString();
    QVariantMap wire{{QStringLiteral("scheduleType"), 0},
                     {QStringLiteral("backupType"), *backupType},
                     {QStringLiteral("frequency"), 2},
                     {QStringLiteral("scheduleTime"), QDateTime::currentSecsSinceEpoch()}};
    for (const QVariant &stored : listed.value(QStringLiteral("Schedules")).toList()) {
        const QVariantMap job = stored.toMap();
        if (job.value(QStringLiteral("scheduleType")).toInt() == 0 && job.value(QStringLiteral("backupType")).toInt() == *backupType)
            wire = job;
    }
    if (record.contains(QStringLiteral("freq")) && text(record, "freq").isEmpty()) {
        // A schedule that was not there is already what the dashboard asks.
        const QVariantMap removed =
            localRequest(kScheduleRequest, {{QStringLiteral("Action"), QStringLiteral("Delete")}, {QStringLiteral("Schedule"), wire}},
                         userName, profile);
        return failure(removed).value(QStringLiteral("Reason")).toString();
    }

    const QDateTime now = QDateTime::currentDateTime();
    QList<int> days;
    for (const QVariant &day : wire.value(QStringLiteral("selectedDaysForSchedule")).toList())
        days.append(day.toInt());
    int frequency = wire.value(QStringLiteral("frequency")).toInt();
    const bool immediate = text(record, "freq") == QLatin1String("Immediate");
    if (record.contains(QStringLiteral("freq")) && !immediate) {
        days = getDaysFromServerUI(text(record, "freq"));
        for (int day : days)
            if (day < 0 || day > 6)
                return QStringLiteral("The schedule's days %1 are not days of the week.").arg(text(record, "freq"));
        frequency = days.size() == 7 ? 2 : 5;
    } else if (immediate) {
        frequency = 0;
    }
    QDateTime time = QDateTime::fromSecsSinceEpoch(wire.value(QStringLiteral("scheduleTime")).toLongLong());
    if (record.contains(QStringLiteral("nxttrftime"))) {
        const std::optional<QTime> at = dashboardTimeOfDay(text(record, "nxttrftime"));
        if (!at)
            return QStringLiteral("The schedule's time %1 is not a time of day.").arg(text(record, "nxttrftime"));
        time = immediate ? now : nextTransferDate(QDateTime(now.date(), *at), frequency, days, now);
    } else if (record.contains(QStringLiteral("freq"))) {
        time = nextTransferDate(time, frequency, days, now);
    }
    QVariantList dayList;
    for (int day : days)
        dayList.append(day);
    wire.insert(QStringLiteral("frequency"), frequency);
    wire.insert(QStringLiteral("selectedDaysForSchedule"), dayList);
    wire.insert(QStringLiteral("scheduleTime"), time.toSecsSinceEpoch());

    if (record.contains(QStringLiteral("email")) || record.contains(QStringLiteral("mailnoti"))) {
        wire.insert(QStringLiteral("emailids"), text(record, "email"));
        wire.insert(QStringLiteral("sendEmailNotification"), !text(record, "email").isEmpty());
    }
    if (record.contains(QStringLiteral("mailnoti")))
        wire.insert(QStringLiteral("notifyOnFailure"), text(record, "mailnoti") != QLatin1String("3") && truthy(text(record, "mailnoti")));
    for (const auto &[key, fallback, field] : {std::tuple{"misssch_mac", "misssch", "shouldStartMissedScheduleBackup"},
                                               std::tuple{"desknoti_mac", "desknoti", "displayDesktopNotification"}}) {
        const char *given = record.contains(QLatin1String(key)) ? key : fallback;
        if (record.contains(QLatin1String(given)))
            wire.insert(QLatin1String(field), text(record, given) != QLatin1String("0"));
    }

    QVariantMap request{{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Schedule"), wire}};
    if (record.contains(QStringLiteral("cutoff"))) {
        QVariantMap cutoff{{QStringLiteral("Enabled"), false}, {QStringLiteral("Time"), now.toSecsSinceEpoch()}};
        if (!text(record, "cutoff").isEmpty()) {
            std::optional<QTime> at = dashboardTimeOfDay(text(record, "cutoff"));
            if (!at)
                at = QLocale::c().toTime(text(record, "cutoff"), QStringLiteral("hh:mm:ss AP"));
            if (!at || !at->isValid())
                return QStringLiteral("The schedule's cut-off %1 is not a time of day.").arg(text(record, "cutoff"));
            cutoff = {{QStringLiteral("Enabled"), true}, {QStringLiteral("Time"), QDateTime(now.date(), *at).toSecsSinceEpoch()}};
        }
        request.insert(QStringLiteral("Cutoff"), cutoff);
    }
    const QVariantMap saved = localRequest(kScheduleRequest, request, userName, profile);
    return failure(saved).value(QStringLiteral("Reason")).toString();
}

QVariantMap persistentStorageReadWrite::updateSchedulerInPresesistance(const QString &profile, const QString &userName, int backupType)
{
    const QVariantMap listed = localRequest(kScheduleRequest, {{QStringLiteral("Action"), QStringLiteral("List")}}, userName, profile);
    QVariantMap wire;
    for (const QVariant &stored : listed.value(QStringLiteral("Schedules")).toList())
        if (stored.toMap().value(QStringLiteral("scheduleType")).toInt() == 0
            && stored.toMap().value(QStringLiteral("backupType")).toInt() == backupType)
            wire = stored.toMap();
    if (wire.isEmpty())
        return emptyScheduleRecord(profile, userName, backupType);
    const QDateTime time = QDateTime::fromSecsSinceEpoch(wire.value(QStringLiteral("scheduleTime")).toLongLong());
    // The online schedule shows its time in the dashboard's own form; the
    // local one as the date's own text, with its zone offset ("+0100").
    const QString shown = backupType == 0 ? time.toString(kDashboardTimeForm)
                                          : QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + zoneOffset(time);
    const QVariantMap cutoff =
        listed.value(QStringLiteral("Cutoffs")).toMap().value(QString::number(backupType)).toMap();
    const bool mails = wire.value(QStringLiteral("sendEmailNotification")).toBool();
    return {{QStringLiteral("recno"), backupType == 0 ? QStringLiteral("1") : QStringLiteral("2")},
            {QStringLiteral("bksetname"), (backupType == 0 ? QStringLiteral("Default BackupSet_") : QStringLiteral("LocalBackupSet_")) + profile},
            {QStringLiteral("nxttrftime"), shown},
            {QStringLiteral("schtime"), shown},
            {QStringLiteral("mailnoti"), wire.value(QStringLiteral("notifyOnFailure")).toBool() ? QStringLiteral("2") : QStringLiteral("3")},
            {QStringLiteral("email"), mails ? wire.value(QStringLiteral("emailids")).toString() : QString()},
            {QStringLiteral("uname"), userName},
            {QStringLiteral("freq"), daysText(wire)},
            {QStringLiteral("cutoff"), cutoff.value(QStringLiteral("Enabled")).toBool()
                                           ? QLocale::c().toString(QDateTime::fromSecsSinceEpoch(cutoff.value(QStringLiteral("Time")).toLongLong()),
                                                                   QStringLiteral("hh:mm:ss AP"))
                                           : QString()},
            {QStringLiteral("desknoti"), wire.value(QStringLiteral("displayDesktopNotification")).toBool() ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("misssch"), wire.value(QStringLiteral("shouldStartMissedScheduleBackup")).toBool() ? QStringLiteral("1") : QStringLiteral("0")}};
}
