#pragma once
#include <QDateTime>
#include <QString>

// What a restore does with a local file that stands where a restored file
// goes and differs from it, as the application asks it and the daemon reads
// it from the restore request's data; and the one name a restored copy takes
// beside a local file it does not replace. A request without the key (a
// schedule, the dashboard, an older application) keeps both.
namespace KVExistingFileChoice {

enum class Choice { KeepBoth, Replace, Skip };

// The key of the restore request's data.
inline const QString kKey = QStringLiteral("existingFileChoice");

QString name(Choice choice);
// An absent or unknown value keeps both: nothing is lost either way.
Choice fromName(const QString &name);

// "note (restored 2026-12-29 11-20).txt": the mark goes before the last
// extension (a leading or trailing dot is none); with a number above 1,
// " <number>" follows the time, for a name already taken.
QString besideName(const QString &fileName, const QDateTime &when, int number = 1);

} // namespace KVExistingFileChoice
