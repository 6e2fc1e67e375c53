#pragma once
// Real users of this machine, made for one test and removed after it: what
// the tests of a hostile second user need, since the daemon binds a channel
// to the kernel's uid of its peer and acts with a profile's own rights.
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QString>

#include <sys/types.h>

struct LinuxUser
{
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    // The passwd line of the rooted user database, with its home below the
    // test's root ("home/<name>").
    QByteArray passwdLine() const;
    QByteArray groupLine() const;
};

// Makes users with useradd (no home, a group of their own) and removes them
// with userdel when it goes. Only root can; the names are random, unique
// across processes and worktrees. Each user has a marker file under
// /run/lock that its maker holds locked while it lives: a user whose
// marker is free was left by a run that was killed, and the next make
// removes it.
class ScratchLinuxUsers
{
public:
    ScratchLinuxUsers() = default;
    ~ScratchLinuxUsers();
    ScratchLinuxUsers(const ScratchLinuxUsers &) = delete;
    ScratchLinuxUsers &operator=(const ScratchLinuxUsers &) = delete;

    // Adds count users; false with the reason when one could not be made.
    bool make(int count, QString *error);
    const LinuxUser &at(int index) const { return mUsers.at(index); }
    int size() const { return int(mUsers.size()); }

private:
    QList<LinuxUser> mUsers;
    // The open, locked marker of each user, at the same index.
    QList<int> mMarkers;
};

// Makes the process run with the user's uid, gid and no other groups.
void runAsUser(QProcess &process, const LinuxUser &user);

// The names of the files find (with these paths and tests) lists that the
// user may open for reading, by the kernel's own check (access lists
// included).
QStringList readableAs(const LinuxUser &user, const QStringList &findArguments);
