#pragma once
#include <QString>
#include <QVariantMap>

class KavoraUserData;

// The local-backup details list of an account ("LDBDetailsLocalFilePath"):
// which account backs up to attached drives from this computer and how:
// "User Name", "Server Address" and "Server IP" (the storage server),
// "WebDAVServer" (the web server, when the account has one), "Account
// Type" (true for a storage-tool account) and, for such an account,
// "Encryption Key" ("NA" with the default key, "key" with a private one).
// Each local backup's binding writes it, merged into what was there; it is
// root's, in the daemon's own folder. The account's password is never part
// of it: the list is shown to the account's own pages, and a password kept
// by an older writer is taken out at the next write.
//
// The application's local page asks for it ("LocalBackupDetails", answered
// for the connection's own account only): answer data "Status" ("Success"
// or "Failed"), on success "Details" (the list), on failure "Reason".
namespace KVLocalBackupDetails {

inline const QString kMessageName = QStringLiteral("LocalBackupDetails");

QString path(const QString &account);
// The keys above for the account record.
QVariantMap detailsOf(const KavoraUserData &user);
// Merges the details into the account's list, in one atomic write; false
// when it cannot be written.
bool setLDBDetailsPList(const QString &account, const QVariantMap &details);
// The account's list; empty when no local backup wrote one.
QVariantMap read(const QString &account);
QVariantMap answer(const QString &account);

} // namespace KVLocalBackupDetails
