// The dashboard's schedules: reading its days and time texts, the next run
// date, applying a schedule record through the scheduler page's request and
// building the record the dashboard shows.
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include "Platform/KVProfileAccess.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleNextRun.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>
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

// The profile's notification settings of the account (read with its
// rights); empty when there are none.
QVariantMap notificationDetails(const QString &profile, const QString &userName)
{
    QVariantMap notices;
    if (TRUtility::isPlainName(userName))
        KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
            notices = PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {home, userName})).toMap();
        });
    return notices;
}

// A stored state as the dashboard writes it ("1" or "0", or the text kept).
QString stateText(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool ? (value.toBool() ? QStringLiteral("1") : QStringLiteral("0")) : value.toString();
}

// The notification keys of a backup type: the online set's, or the local
// set's ("OfLocal"); the desktop notice and missed jobs are shared.
QString noticeKey(const char *key, bool local)
{
    return QLatin1String(key) + (local ? QStringLiteral("OfLocal") : QString());
}

// The notices of a backup set's record, from the notification settings.
// With a schedule, e-mail goes only when it is switched on; without one,
// unless it is switched off.
QVariantMap noticeFields(const QVariantMap &notices, bool local, bool scheduled)
{
    const QString emailSwitch = stateText(notices.value(noticeKey("emailEnableState", local)));
    const bool mails = scheduled ? emailSwitch.toLongLong() == 1 : emailSwitch != QLatin1String("0");
    const auto state = [&](const char *key) {
        return notices.contains(QLatin1String(key)) ? stateText(notices.value(QLatin1String(key))) : QStringLiteral("0");
    };
    return {{QStringLiteral("mailnoti"), stateText(notices.value(noticeKey("notifyMe", local))) == QLatin1String("0") ? QStringLiteral("3")
                                                                                                                      : QStringLiteral("2")},
            {QStringLiteral("email"), mails ? notices.value(noticeKey("emailIDs", local)).toString() : QString()},
            {QStringLiteral("desknoti"), state("desktopNotfnState")},
            {QStringLiteral("misssch"), state("startMissedJobState")}};
}

// A schedule's own notices in the keys of the notification settings: what
// a schedule saved before its notices were kept there still shows.
QVariantMap noticesOfSchedule(const QVariantMap &wire, bool local)
{
    const auto flag = [&](const char *key) { return wire.value(QLatin1String(key)).toBool() ? 1 : 0; };
    return {{noticeKey("notifyMe", local), wire.value(QStringLiteral("notifyMe")).toLongLong()},
            {noticeKey("emailEnableState", local), flag("sendEmailNotification")},
            {noticeKey("emailIDs", local), wire.value(QStringLiteral("emailids")).toString()},
            {QStringLiteral("desktopNotfnState"), flag("displayDesktopNotification")},
            {QStringLiteral("startMissedJobState"), flag("shouldStartMissedScheduleBackup")}};
}

// The dashboard's notices of a schedule record stored in the profile's
// notification settings, where the daemon looks when a scheduled job ends
// (with the profile's rights; the file is made when there is none yet).
QString storeNotificationValues(const QVariantMap &record, bool local, const QString &profile, const QString &userName)
{
    QVariantMap values;
    if (record.contains(QStringLiteral("mailnoti"))) {
        const QString policy = record.value(QStringLiteral("mailnoti")).toString();
        values.insert(noticeKey("notifyMe", local), policy == QLatin1String("3") || policy == QLatin1String("0") ? 0 : 1);
    }
    if (record.contains(QStringLiteral("email")) || record.contains(QStringLiteral("mailnoti"))) {
        const QString email = record.value(QStringLiteral("email")).toString();
        values.insert(noticeKey("emailIDs", local), email);
        values.insert(noticeKey("emailEnableState", local), email.isEmpty() ? 0 : 1);
    }
    for (const auto &[given, fallback, key] : {std::tuple{"misssch_mac", "misssch", "startMissedJobState"},
                                               std::tuple{"desknoti_mac", "desknoti", "desktopNotfnState"}}) {
        const char *name = record.contains(QLatin1String(given)) ? given : fallback;
        if (record.contains(QLatin1String(name)))
            values.insert(QLatin1String(key), record.value(QLatin1String(name)).toString() == QLatin1String("0") ? 0 : 1);
    }
    if (values.isEmpty() || !TRUtility::isPlainName(userName))
        return {};
    QString refusal;
    const bool done = KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        const QString path = TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {home, userName});
        const QVariant stored = PropertyList::readFile(path);
        // Settings that cannot be read are not written over.
        if (QFileInfo::exists(path) && stored.typeId() != QMetaType::QVariantMap) {
            refusal = QStringLiteral("The notification settings %1 cannot be read.").arg(path);
            return;
        }
        QVariantMap notices = stored.toMap();
        notices.insert(values);
        QString error;
        if (!QDir().mkpath(QFileInfo(path).path()) || !PropertyList::writeFile(path, notices, &error))
            refusal = QStringLiteral("The notification settings could not be written: ") + error;
    });
    return done ? refusal : QStringLiteral("The profile's notification settings cannot be written.");
}

// After a schedule change (refusal empty when it was made), its notices in
// the notification settings too; the change stands when they cannot be
// written, which the trace says.
QString keepNotices(const QString &refusal, const QVariantMap &record, bool local, const QString &profile, const QString &userName)
{
    if (!refusal.isEmpty())
        return refusal;
    const QString notStored = storeNotificationValues(record, local, profile, userName);
    if (!notStored.isEmpty())
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("The schedule's notices are not kept: %1 User: %2 Profile: %3").arg(notStored, userName, profile), true);
    return {};
}

// The record of a backup set without a schedule: no time, days or cut-off;
// the notices as the profile's notification settings have them.
QVariantMap emptyScheduleRecord(const QString &profile, const QString &userName, int backupType)
{
    const bool local = backupType == 1;
    QVariantMap record{{QStringLiteral("recno"), local ? QStringLiteral("2") : QStringLiteral("1")},
                       {QStringLiteral("bksetname"), (local ? QStringLiteral("LocalBackupSet_") : QStringLiteral("Default BackupSet_")) + profile},
                       {QStringLiteral("nxttrftime"), QString()},
                       {QStringLiteral("schtime"), QString()},
                       {QStringLiteral("uname"), userName},
                       {QStringLiteral("freq"), QString()},
                       {QStringLiteral("cutoff"), QString()}};
    record.insert(noticeFields(notificationDetails(profile, userName), local, false));
    return record;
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
        return keepNotices(failure(removed).value(QStringLiteral("Reason")).toString(), record, *backupType == 1, profile, userName);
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
    // "3" (or "0") mails after every job, any other policy after a failed
    // one only.
    if (record.contains(QStringLiteral("mailnoti")))
        wire.insert(QStringLiteral("notifyMe"), text(record, "mailnoti") == QLatin1String("3") || text(record, "mailnoti") == QLatin1String("0") ? 0 : 1);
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
    return keepNotices(failure(saved).value(QStringLiteral("Reason")).toString(), record, *backupType == 1, profile, userName);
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
    QVariantMap record{
        {QStringLiteral("recno"), backupType == 0 ? QStringLiteral("1") : QStringLiteral("2")},
        {QStringLiteral("bksetname"), (backupType == 0 ? QStringLiteral("Default BackupSet_") : QStringLiteral("LocalBackupSet_")) + profile},
        {QStringLiteral("nxttrftime"), shown},
        {QStringLiteral("schtime"), shown},
        {QStringLiteral("uname"), userName},
        {QStringLiteral("freq"), daysText(wire)},
        {QStringLiteral("cutoff"), cutoff.value(QStringLiteral("Enabled")).toBool()
                                       ? QLocale::c().toString(QDateTime::fromSecsSinceEpoch(cutoff.value(QStringLiteral("Time")).toLongLong()),
                                                               QStringLiteral("hh:mm:ss AP"))
                                       : QString()}};
    // The notices are those of the profile's notification settings, which
    // the daemon acts on; a schedule's own stand in for what they lack.
    QVariantMap notices = noticesOfSchedule(wire, backupType == 1);
    notices.insert(notificationDetails(profile, userName));
    record.insert(noticeFields(notices, backupType == 1, true));
    return record;
}
