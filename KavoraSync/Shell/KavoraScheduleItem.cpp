/*
 * Turns records of the shared schedule archive into the engine's own items and gives their values
 * as text. Both ways in, a single archived object and a whole archive file, end in
 * fromSharedRecord, which decides which fields are carried over. The static methods at the end
 * look up the archive's path and the application's name in the string table.
 */
#include "KavoraSync/Shell/KavoraScheduleItem.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraSync/Shell/SyncStringTable.h"
#include "Platform/KavoraRoot.h"
#include "Platform/PerUserRecord.h"

#include <QLocale>

namespace kavora::sync {

KavoraScheduleItem KavoraScheduleItem::fromArchiveObject(const KeyedArchiveObject &object)
{
    return fromSharedRecord(::KavoraScheduleItem::fromArchiveObject(object));
}

// Copies field by field instead of assigning the record, so a field without a line here keeps its
// initial value. A new field the engine needs must be added here.
KavoraScheduleItem KavoraScheduleItem::fromSharedRecord(const ::KavoraScheduleItem &read)
{
    KavoraScheduleItem item;
    ::KavoraScheduleItem &r = item.mRecord;
    r.setScheduleType(read.scheduleType());
    r.setScheduleTime(read.scheduleTime());
    r.setFrequency(read.frequency());
    r.setStatus(read.status());
    r.setDestination(read.destination());
    r.setUsername(read.username());
    r.setKavoraUserName(read.kavoraUserName());
    r.setEmailids(read.emailids());
    r.setDisplayDesktopNotification(read.displayDesktopNotification());
    r.setShouldStartMissedScheduleBackup(read.shouldStartMissedScheduleBackup());
    r.setSendEmailNotification(read.sendEmailNotification());
    r.setUserAtServer(read.userAtServer());
    r.setServerName(read.serverName());
    r.setQuotaServerName(read.quotaServername());
    r.setPassword(read.password());
    r.setProcessReferenceFile(read.processReferenceFile());
    // The getter gives a bool but the setter takes text, so the value is translated back.
    r.setSSL(read.isUseSSL() ? QStringLiteral("YES") : QStringLiteral("NO"));
    r.setScheduleTimeSettings(read.scheduleTimeSettings());
    r.setSelectedDaysForSchedule(read.selectedDaysForSchedule());
    r.setSendLogExtract(read.sendLogExtract());
    r.setNotifyOnFailure(read.notifyOnFailure());
    r.setIsAutoSyncEnabled(read.isAutoSyncEnabled());
    return item;
}

QList<KavoraScheduleItem> KavoraScheduleItem::readSchedules(const QString &path)
{
    QList<KavoraScheduleItem> items;
    // This user's part of the archive, which is root's alone.
    for (const ::KavoraScheduleItem &record :
         KavoraScheduleArchive::read(PerUserRecord::readablePath(path)).value_or(QList<::KavoraScheduleItem>()))
        items.append(fromSharedRecord(record));
    return items;
}

// The C locale keeps day and month names English whatever the system language is. With AP in the
// format, hh counts twelve hours: 23:05 becomes "11:05:00 PM".
QString KavoraScheduleItem::scheduleTimeString() const
{
    return QLocale::c().toString(mRecord.scheduleTime(), QStringLiteral("ddd MMM dd yyyy hh:mm:ss AP"));
}

QString KavoraScheduleItem::frequencyString() const
{
    switch (mRecord.frequency()) {
    case 0:
        return QStringLiteral("Once");
    case 1:
        // The trailing space is part of the text, so a comparison has to include it.
        return QStringLiteral("Hourly ");
    case 2:
        return QStringLiteral("Daily");
    case 3:
        return QStringLiteral("Weekdays");
    case 4:
        return QStringLiteral("Monthly");
    case 5:
        // The one case whose text depends on the record's days and not on a fixed word.
        return mRecord.scheduledDays();
    default:
        return QStringLiteral("None");
    }
}

QString KavoraScheduleItem::statusString() const
{
    switch (mRecord.status()) {
    case 0:
        return QString();
    case 1:
        return QStringLiteral("In progress");
    case 2:
        return QStringLiteral("Canceled");
    case 3:
        return QStringLiteral("Completed");
    default:
        return QStringLiteral("InvalidStatus");
    }
}

QString KavoraScheduleItem::pathForApplicationFile()
{
    return KavoraRoot::path(SyncStringTable::value(QStringLiteral("SchedulerSettingsFile")));
}

QString KavoraScheduleItem::applicationName()
{
    return SyncStringTable::value(QStringLiteral("ApplicationName"));
}

// The comparison is exact, including case.
bool KavoraScheduleItem::isKavoraApplication()
{
    return applicationName() == QLatin1String("KavoraSync");
}

} // namespace kavora::sync
