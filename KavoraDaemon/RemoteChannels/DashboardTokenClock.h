#pragma once
#include <QMutex>
#include <QString>

// The dashboard's clock as a hub or an administrator channel keeps it: the
// time the last token named, moved on a step at every tick of the owner's
// timer, and the token of that time that every request carries. A renewed
// token (after a refusal) takes over at once: the request that follows the
// renewal must not carry the refused one again. The owner ticks on its own
// thread; the token is read from any thread.
class DashboardTokenClock
{
public:
    // The clock set to the token's time; false (and no token) when the
    // text is not a token.
    bool start(const QString &token);
    void tick(qint64 stepSeconds);
    // The seconds of a renewed token; the clock steps on from them.
    void renew(qint64 seconds);
    QString token() const;

private:
    void set(qint64 seconds);

    mutable QMutex mLock;
    qint64 mSeconds = 0;
    QString mToken;
};
