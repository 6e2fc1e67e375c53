#pragma once
#include <QDateTime>
#include <QString>

// The date texts of the sync database: modification times are stored as
// "yyyy-MM-dd HH:mm:ss +0000" (UTC) and compared by reading the fixed
// character positions of year (0-3), month (5-6), day (8-9), hour (11-12),
// minute (14-15) and second (17-18), whatever stands between them.
class SyncDateText
{
public:
    SyncDateText() = delete;

    static QString fromDateTime(const QDateTime &dateTime);
    // The same for a time given as seconds since the epoch (years 0 to 9999).
    static QString fromSeconds(qint64 secondsSinceEpoch);
    // Invalid for a text shorter than 19 characters or with fields that are
    // not numbers or not a date ("NA" for example). The fields are read as
    // UTC, so every text has exactly one reading.
    static QDateTime dateFromString(const QString &text);
    // The storage service's "yyyy-MM-dd HH:mm:ss" (UTC), exactly that, as
    // seconds since the epoch; -1 for any other text or a date that does not
    // exist. Read by position: a listing of many files asks this of each.
    static qint64 serverSeconds(const QString &text);
    // The name stamp of journals and queue files, "yyyy-MM-dd HH-mm-ss-SSS".
    // It is written in UTC so that names keep sorting in the order they were
    // made across daylight-saving changes.
    static QString nameStamp(const QDateTime &dateTime);
};
