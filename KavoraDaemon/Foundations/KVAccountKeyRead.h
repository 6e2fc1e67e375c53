#pragma once
#include <QString>

#include <functional>
#include <sys/types.h>

// Root keeps an account's private key in the account's folder of its state
// folder. A run for a Linux user takes the account from her own sign-in
// details, which she can write: the key is read for her only when the
// daemon's record says she signed in to that account, so a file naming
// another user's account never hands her his key.
//
// The record lives with the command channel, above the libraries that run
// the storage tool: the daemon sets the check at its start. Until then no
// key is read for anyone.
class KVAccountKeyRead
{
public:
    using HolderCheck = std::function<bool(uid_t uid, const QString &account)>;
    static void setHolderCheck(HolderCheck check);

    // The account's key as root keeps it, for the user; null when there is
    // none. When there is one and the user may not have it, null and
    // *refusal says why (a trace line too).
    static QString keyFor(uid_t uid, const QString &account, QString *refusal);
    // The same for the Linux user of a profile.
    static QString keyForProfile(const QString &profile, const QString &account, QString *refusal);
};
