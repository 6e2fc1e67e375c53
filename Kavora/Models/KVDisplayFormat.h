#pragma once
#include <QString>

class QDateTime;

// The one way each kind of date the windows show is written, from the
// Localizable table ("DisplayDateFormat", "DisplayDateTimeFormat"), so that
// the file tree, the summary and the backup page agree.
namespace KVDisplayFormat {

QString date(const QDateTime &moment);
QString dateTime(const QDateTime &moment);
// A session-log time ("MM-dd-yyyy HH:mm:ss", or with AM/PM in any case) as a date and time;
// a text that is no such time comes back unchanged.
QString sessionTime(const QString &text);

} // namespace KVDisplayFormat
