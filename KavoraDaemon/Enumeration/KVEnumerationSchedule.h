#pragma once
#include <QDateTime>
#include <QVariantMap>

// When the periodic enumeration of an account is due, from its entry of the
// enumeration and verification settings: "VerifySelection" N,
// "EnumerationFrequency" "Minutes", "Hours" or "Days", "EnumerationTime"
// (the time of day of days mode) and "LastEnumeratedTime".
namespace KVEnumerationSchedule {

// Minutes and hours: due once N (at least 1) minutes or hours have passed
// since the last run. Days: due at the time of day of "EnumerationTime", on
// the last run's day when that moment lies after the last run (N - 1 days
// later), else N days later. An entry without both dates, or with another
// frequency, is never due: a run clears the file database, so an unknown
// setting must not start one every check.
bool isDue(const QVariantMap &entry, const QDateTime &now);

} // namespace KVEnumerationSchedule
