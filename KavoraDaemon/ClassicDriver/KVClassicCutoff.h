#pragma once
#include <QDateTime>
#include <QString>

// The cut-off time of a scheduled classic backup: the account's
// notification settings (the daemon's own file of the account) may ask
// that a scheduled backup stop at a time of day.
namespace KVClassicCutoff {

// The cut-off time in force for the account; invalid when none is set.
QDateTime cutoffFor(const QString &account);
// Whether the run stops now: the cut-off's hour and minute are now's and
// its second is at most 30 seconds ahead (a check that comes a little
// late within the minute still stops the run), or the cut-off's time of
// day came after the previous check (invalid for the first): a check that
// came late past it (the daemon busy, the computer asleep) stops the run
// too. A time of day the clock skipped (put forward) came when the clock
// skipped past it.
bool isDue(const QDateTime &cutoff, const QDateTime &now, const QDateTime &previousCheck = {});

// The cut-off checks of one run: each is told by the time of the one
// before it, the first by the run's start.
class Checks
{
public:
    void start(const QDateTime &now) { mPrevious = now; }
    bool isDue(const QDateTime &cutoff, const QDateTime &now);

private:
    QDateTime mPrevious;
};

} // namespace KVClassicCutoff
