#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// The machine's proxy settings are root's and reach a user's programs only
// through the daemon. The engine asks for them once at start and keeps the
// answer in a file of its user's own (owner only), which every tool run
// reads. The daemon withholds the proxy's password: the kept settings hold
// one only when the user keeps it in his own file (UserProxyCredentials).
namespace SyncProxySettings {

// Asks the daemon of the port file and keeps its answer in settingsFile,
// with the password of the user's own credentials file where it fits;
// a daemon that refuses or cannot be reached leaves the file as it was (the
// last answer). done runs once, on the calling thread, either way.
void refresh(const QString &portFilePath, const QString &settingsFile, const QString &credentialsFile,
             std::function<void()> done);

// Writes the settings to the file, readable by its owner only, atomically;
// false (and the file as it was) when it cannot.
bool keep(const QVariantMap &settings, const QString &settingsFile);

} // namespace SyncProxySettings
