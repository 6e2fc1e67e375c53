#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// The machine's user accounts and their home folders.
//
// With KAVORA_ROOT set and <root>/etc/passwd present, the accounts come from
// that file (passwd format, group memberships from <root>/etc/group), so tests
// need no real accounts; otherwise from the system's user database. Home
// folders are always put below the root prefix (KavoraRoot::path).
class UserDatabase
{
public:
    // The user's home folder below the root prefix; empty for an unknown user.
    static QString homeDirectoryForUser(const QString &name);

    // The login users (ids UID_MIN to UID_MAX of login.defs, 1000 to 60000 by
    // default), in database order. System accounts and root are left out.
    static QStringList userNames();

    // The user's id and primary group id; false for an unknown user (the
    // outputs are then untouched). Either pointer may be null.
    static bool userIds(const QString &name, uid_t *uid, gid_t *gid);

    // Every group the user belongs to, the primary group first; empty for an
    // unknown user. With userIds this is what dropping to the user needs.
    static QList<gid_t> groupIds(const QString &name);

    // The id of the group of that name (from the same database as
    // groupIds); none when there is no such group.
    static std::optional<gid_t> groupIdNamed(const QString &group);

    // The name of the account with that id; empty when there is none.
    static QString userNameForUid(uid_t uid);
};
