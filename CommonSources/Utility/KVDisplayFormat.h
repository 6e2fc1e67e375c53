#pragma once
#include <QString>

class QDateTime;

// The one way every window of every program writes a date or a time for a
// person to read (the application's pages, the monitor's windows, the
// versions tool): a short month name, the day, the year and the time on the
// 12-hour clock, "Dec 29, 2026 11:20 AM". The patterns come from the
// Localizable table ("DisplayDateFormat", "DisplayDateTimeFormat"), so that a
// language switch changes them with the other texts; month names and AM/PM
// are written as the pattern says whatever the process's locale, so that two
// windows never disagree. Files and messages whose layout other programs read
// (session logs, schedule fields, listings) keep their own fixed formats.
namespace KVDisplayFormat {

QString date(const QDateTime &moment);
QString dateTime(const QDateTime &moment);
// The pattern dateTime() writes, for an editor that shows and takes one.
QString dateTimePattern();
// A moment written in that pattern, looked up once for many moments (a
// page of rows): the look-up of the table's format was some 40% of writing
// a date.
QString dateTime(const QDateTime &moment, const QString &pattern);
// A session-log time ("MM-dd-yyyy HH:mm:ss", or with AM/PM in any case) as a date and time;
// a text that is no such time comes back unchanged.
QString sessionTime(const QString &text);
// A duration as "HH:MM:SS" (hours may pass 99; below zero is "00:00:00"),
// the one split of seconds for every elapsed time and estimate the programs
// show or report, and back: -1 for a text that is no such duration.
QString duration(qint64 seconds);
qint64 durationSeconds(const QString &text);

} // namespace KVDisplayFormat
