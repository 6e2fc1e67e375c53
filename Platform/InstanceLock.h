#pragma once
#include <QString>

// One running copy of a program per installation: a lock file (flock) held
// for the life of the process. The descriptor is not inherited by the
// programs it starts, so the lock goes with the process however it ends.
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock at path (its folder made when missing) and writes this
    // process's id into it. False when another process holds it or the file
    // cannot be opened, with the reason in *why (naming the holder's process
    // id when the file gives it).
    bool acquire(const QString &path, QString *why);

private:
    int mDescriptor = -1;
};
