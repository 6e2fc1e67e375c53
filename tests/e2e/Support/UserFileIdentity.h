#pragma once
#include <sys/fsuid.h>
#include <sys/types.h>

// While it lives, this thread opens and creates files as the user (whose
// group id is its user id in the tests). The storage tools run as the
// profile's user and write the stand-in's catalogue while a test reads it:
// a reader as root would make the catalogue's log and shared-memory files
// root's for a moment, and a tool opening them then could only read ("attempt
// to write a readonly database").
class UserFileIdentity
{
public:
    explicit UserFileIdentity(uid_t uid)
    {
        setfsgid(uid);
        setfsuid(uid);
    }
    ~UserFileIdentity()
    {
        setfsuid(0);
        setfsgid(0);
    }
    UserFileIdentity(const UserFileIdentity &) = delete;
    UserFileIdentity &operator=(const UserFileIdentity &) = delete;
};
