#pragma once
#include <QByteArray>

#include <sys/types.h>

// A listener on 127.0.0.1 that belongs to another user, as a second user of
// the machine runs one: a child process takes that user's uid and gid (and
// no other groups), listens, takes every connection, writes the reply to it
// at once and keeps what comes in, which the test reads while it runs. Only
// root can make one. The child ends with this object, or with the test.
class ForeignListener
{
public:
    // On the port given (another program's port, taken over once it is
    // free), or on one the kernel picks.
    ForeignListener(uid_t uid, gid_t gid, quint16 port = 0, const QByteArray &reply = QByteArray());
    ~ForeignListener();
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;

    // 0 when the child could not listen.
    quint16 port() const { return mPort; }
    int connections() const;
    // Every byte that came in, on any connection (the first 64 KiB).
    QByteArray received() const;

private:
    struct Shared;
    Shared *mShared = nullptr;
    pid_t mChild = -1;
    quint16 mPort = 0;
};
