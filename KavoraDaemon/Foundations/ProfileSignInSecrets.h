#pragma once
#include <QString>

#include <functional>

// The daemon's side of a forced sign-out that may come while the profile's
// application is closed (a block from the dashboard): the last sign-in is
// no longer remembered, and the copies of the account's password and
// private key that the sign-in left in the profile user's files go, as the
// application's own sign-out takes them out (the last sign-in's details,
// the account's login details and user information, the key's own file).
//
// Root works in the user's home: with the user's rights, from folders it
// opened without following a link, on files it checked. A file that is a
// link, has several names or is not the user's own is left as it is and
// reported, and nothing is written anywhere else.
class ProfileSignInSecrets
{
public:
    using Trace = std::function<void(const QString &line)>;

    ProfileSignInSecrets() = delete;

    // True when no sign-in file of the account that is there holds a
    // secret any more; every file left as it was gets a trace line.
    static bool forget(const QString &user, const QString &profile, const Trace &trace);
};
