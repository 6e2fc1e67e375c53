#pragma once
#include <QString>
#include <QVariantMap>

// The language the monitor shows its texts in: the user's choice in the
// application, kept in the shared preferences file the application writes
// and, for the notices the monitor receives, in the monitor's own defaults.
namespace KVMonitorLanguage {

// The first preferred language at start: the shared file's list when it
// holds one (the application writes it at every choice, the monitor running
// or not), else the monitor's own defaults; "en" when neither says.
QString storedLanguage(const QString &home);

// Shows every text looked up from now on in the stored language.
void applyStoredLanguage(const QString &home);

// A "changeLanguage" notice: kept in the monitor's defaults when it names
// the signed-in account. False (nothing kept) for another account or a
// store that cannot be written.
bool storeNoticedLanguage(const QVariantMap &notice, const QString &account);

// Whether the desktop user's main application runs: it restarts itself in
// the new language, and the monitor follows it then.
bool isApplicationRunning();

} // namespace KVMonitorLanguage
