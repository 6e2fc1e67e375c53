#pragma once
#include <QString>
#include <QVariantMap>

// Whether an account encrypts with the default key or with a private key of
// its own, as the account service said when the daemon itself checked a
// sign-in of it. The record is root's ("DefaultKeyPath" of the account,
// {account: "DEFAULT" or "PRIVATE"}, mode 0600): the storage tool's key
// options follow it, never what a user's own login files claim. An account
// without a record, or with one that is not root's own, counts as using a
// private key, so the tool is always given the key the account stores.
namespace KVDefaultKeyRecord {

QString path(const QString &user);

// True only when root's record of the user holds "DEFAULT" under the name.
bool isDefaultKeySetForUser(const QString &user);

// Records the encryption type for the user; why not, or empty.
QString writeEncTypeForUser(const QString &encType, const QString &user);

// The encryption type an account service's reply of a sign-in says
// ("enctype"): "PRIVATE" or "DEFAULT"; empty when the reply names none.
QString encTypeFromReply(const QVariantMap &details);

// Records what a verified sign-in reply says of the account; a reply that
// names no encryption keeps the record as it was. Why not, or empty.
QString recordFromReply(const QString &user, const QVariantMap &details);

} // namespace KVDefaultKeyRecord
