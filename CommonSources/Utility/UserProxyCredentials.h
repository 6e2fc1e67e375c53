#pragma once
#include <QString>
#include <QVariantMap>

// The machine's proxy settings are root's, and the daemon never hands the
// proxy's password to a user's program. A user whose own programs (the sync
// engine) must pass a proxy that asks for a password keeps it in a file of
// his own in his home, owner only, written by his application when he types
// it there. Nothing of root reads or writes this file.
namespace UserProxyCredentials {

// The file's name in the user's sync engine folder
// ("~/.local/share/kavora/Sync").
inline const QString kFileName = QStringLiteral("ProxyCredentials.plist");

// The file in this process's user's sync engine folder (below the root
// prefix).
QString path();

// Keeps the proxy user and the password (scrambled as the settings file
// keeps it) in the file, owner only, making its folder; false with a reason
// when it cannot, and the old file as it was.
bool store(const QString &file, const QString &userName, const QString &password, QString *error = nullptr);

// The settings with the password of the user's own file added, when they ask
// for authentication, hold no password, and the file names the same proxy
// user. A file that is a link, another user's or open to group or others is
// not believed. The settings as given otherwise; the reason in *note when
// the file was there but not taken.
QVariantMap completed(const QVariantMap &settings, const QString &file, QString *note = nullptr);

} // namespace UserProxyCredentials
