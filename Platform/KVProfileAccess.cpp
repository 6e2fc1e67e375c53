/*
 * Looks up a user's ids and groups and lets one thread borrow them for file access. forUser()
 * fills the object, canActAsUser() decides from it and the process's effective id, and a Scope
 * switches the thread and puts the saved identity back when it ends. A Scope that fails throws
 * nothing, so isActive() must be asked before the work, as inHomeOf() does.
 */
#include "Platform/KVProfileAccess.h"

#include "Platform/UserDatabase.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

// The credential calls go straight to the kernel: the C library's setgroups
// changes every thread of the process, while the raw system calls change the
// calling thread only, which is what a Scope needs.
namespace {

uid_t currentFsuid()
{
    // -1 is no valid id, so the kernel changes nothing and returns the id in force, which it
    // offers no separate call to read.
    return uid_t(syscall(SYS_setfsuid, uid_t(-1)));
}

gid_t currentFsgid()
{
    return gid_t(syscall(SYS_setfsgid, gid_t(-1)));
}

bool setThreadGroups(const QList<gid_t> &groups)
{
    const std::vector<gid_t> list(groups.cbegin(), groups.cend());
    return syscall(SYS_setgroups, list.size(), list.data()) == 0;
}

QList<gid_t> threadGroups()
{
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return {};
    std::vector<gid_t> list(size_t(count), 0);
    const int read = getgroups(count, list.data());
    return QList<gid_t>(list.begin(), list.begin() + std::max(read, 0));
}

} // namespace

KVProfileAccess KVProfileAccess::forUser(const QString &name)
{
    KVProfileAccess access;
    access.mUserName = name;
    access.mKnown = !name.isEmpty() && UserDatabase::userIds(name, &access.mUid, &access.mGid);
    if (access.mKnown)
        access.mGroups = UserDatabase::groupIds(name);
    return access;
}

bool KVProfileAccess::canActAsUser() const
{
    return mKnown && (geteuid() == 0 || geteuid() == mUid);
}

QString KVProfileAccess::refusalReason() const
{
    if (!mKnown)
        return QStringLiteral("The profile's user \"%1\" is unknown on this computer, so no file is read "
                              "on its behalf.")
            .arg(mUserName);
    if (!canActAsUser())
        return QStringLiteral("The daemon cannot take the file rights of user \"%1\" (it does not run "
                              "as root).")
            .arg(mUserName);
    return {};
}

KVProfileAccess::Scope::Scope(const KVProfileAccess &access)
{
    if (!access.canActAsUser())
        return;
    if (geteuid() != 0) {
        mActive = true; // already the user
        return;
    }
    mSavedFsuid = currentFsuid();
    mSavedFsgid = currentFsgid();
    mSavedGroups = threadGroups();
    mSwitched = true;
    // An empty list is replaced by the user's gid alone, so that the thread's list still holds the
    // user's own group.
    const bool groupsSet = setThreadGroups(access.groups().isEmpty() ? QList<gid_t>{access.gid()}
                                                                      : access.groups());
    syscall(SYS_setfsgid, access.gid());
    syscall(SYS_setfsuid, access.uid());
    // setfsuid and setfsgid return the previous id and report no failure, so the outcome is read
    // back.
    mActive = groupsSet && currentFsuid() == access.uid() && currentFsgid() == access.gid();
    if (!mActive)
        restore();
}

KVProfileAccess::Scope::~Scope()
{
    restore();
}

void KVProfileAccess::Scope::restore()
{
    if (!mSwitched)
        return;
    syscall(SYS_setfsuid, mSavedFsuid);
    syscall(SYS_setfsgid, mSavedFsgid);
    setThreadGroups(mSavedGroups);
    // Keeps the destructor from restoring a second time when the constructor already has.
    mSwitched = false;
    mActive = false;
}

bool KVProfileAccess::inHomeOf(const QString &name, const std::function<void(const QString &home)> &work)
{
    const QString home = UserDatabase::homeDirectoryForUser(name);
    const KVProfileAccess access = forUser(name);
    if (home.isEmpty() || !access.canActAsUser())
        return false;
    const Scope scope(access);
    if (!scope.isActive())
        return false;
    work(home);
    return true;
}
