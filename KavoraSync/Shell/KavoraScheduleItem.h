#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QList>
#include <QString>

namespace kavora::sync {

// The engine's view of a schedule record of the machine's schedule archive:
// the record as the other programs archive it, read back with the fields the
// engine knows (the backup type, the "modify" mark, the profile name and the
// restart mark stay at their initial values), and the engine's own texts of
// its time, frequency and status.
class KavoraScheduleItem
{
public:
    KavoraScheduleItem() = default;

    static KavoraScheduleItem fromArchiveObject(const KeyedArchiveObject &object);
    static KavoraScheduleItem fromSharedRecord(const ::KavoraScheduleItem &record);
    // The records of the archive at pathForApplicationFile (or the path
    // given); empty when it is missing or unreadable.
    static QList<KavoraScheduleItem> readSchedules(const QString &path = pathForApplicationFile());

    // "Tue Dec 29 2026 11:05:00 PM".
    QString scheduleTimeString() const;
    // 0 "Once", 1 "Hourly ", 2 "Daily", 3 "Weekdays", 4 "Monthly", 5 the
    // selected days, else "None".
    QString frequencyString() const;
    // 0 "", 1 "In progress", 2 "Canceled", 3 "Completed", else "InvalidStatus".
    QString statusString() const;
    static QString pathForApplicationFile();
    static QString applicationName();
    static bool isKavoraApplication();

    const ::KavoraScheduleItem &record() const { return mRecord; }
    QDateTime scheduleTime() const { return mRecord.scheduleTime(); }
    QString destination() const { return mRecord.destination(); }
    QString username() const { return mRecord.username(); }
    QString serverName() const { return mRecord.serverName(); }
    QString emailids() const { return mRecord.emailids(); }
    QString userAtServer() const { return mRecord.userAtServer(); }
    QString password() const { return mRecord.password(); }
    QString processReferenceFile() const { return mRecord.processReferenceFile(); }
    QString kavoraUserName() const { return mRecord.kavoraUserName(); }
    QString quotaServername() const { return mRecord.quotaServername(); }
    QList<int> selectedDaysForSchedule() const { return mRecord.selectedDaysForSchedule(); }
    void setSelectedDaysForSchedule(const QList<int> &days) { mRecord.setSelectedDaysForSchedule(days); }

private:
    ::KavoraScheduleItem mRecord;
};

} // namespace kavora::sync
