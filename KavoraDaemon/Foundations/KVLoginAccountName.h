#pragma once
#include <QString>
#include <QVariantMap>

// A run acts for the account its request is bound to. The login details
// that name the account lie in the profile's home, so she can write them:
// the name they give only chooses the spelling of that account (its name
// ignoring case), never another account, whichever kind it is.
namespace KVLoginAccountName {

// The name the run takes: named when it is bound's name ignoring case,
// else bound. A name for another account is traced and left out.
QString spellingOf(const QString &bound, const QString &named);

// The login details a storage-tool run for the account takes from the
// profile's home: her last sign-in's when they are the account's (their
// "Username", the name the tool signs in with, is the account's ignoring
// case), else the account's own login details when those are; empty, and
// traced, when neither is, and the caller's run does not start. The details
// handed back carry the account's own name as "Username", whatever their
// spelling. Her last sign-in may be to another of her accounts: its
// password, key and server would sign this account's run in as that one,
// and what the tool answers would be taken as this account's. Read as the
// caller reads (root's own read, or within her rights).
QVariantMap detailsForAccount(const QString &home, const QString &account);

} // namespace KVLoginAccountName
