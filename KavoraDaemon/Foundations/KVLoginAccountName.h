#pragma once
#include <QString>

// A run acts for the account its request is bound to. The login details
// that name the account lie in the profile's home, so she can write them:
// the name they give only chooses the spelling of that account (its name
// ignoring case), never another account, whichever kind it is.
namespace KVLoginAccountName {

// The name the run takes: named when it is bound's name ignoring case,
// else bound. A name for another account is traced and left out.
QString spellingOf(const QString &bound, const QString &named);

} // namespace KVLoginAccountName
