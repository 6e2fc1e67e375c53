#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The pace of the transfer runs of one direction: the set of files of the
// last run, when it ended and whether it failed are kept; the same set asked
// again before the wait is over is held back. The upload run and the
// download run each keep one. On the cycle's thread.
//
// - Uploads: a file written without a break would go up at every pass. The
//   set of the last run, whatever its end, is held back within the wait and
//   handed to the next run that may go.
// - Downloads: a set comes only from what the listing shows changed, so the
//   same set after a run that ended well is a new change (made again on
//   another computer) and goes at once. Only a run that failed makes its set
//   wait when asked again; after kRepeatLimit such repeats in a row the set
//   stops for kStopBackOff waits, so that a file the server keeps failing is
//   not fetched again at every listing, and then tries once more (a cause
//   that went away brings the file then). The download run names each file
//   of its set with the version the listing gives, so a newer version of a
//   stopped file is another set and goes at once.
class SyncRunPacing
{
public:
    explicit SyncRunPacing(qint64 waitMs) : mWaitMs(waitMs) {}

    // The files held back from the last pass (none afterwards).
    QStringList takeHeld();
    bool holdsFiles() const { return !mHeld.isEmpty(); }
    // The repeat guard of the set an upload run asks for: true, with the
    // files held, when they are the set of the last run again and it ended
    // less than the wait ago. The held set goes with the first run after the
    // wait, while the passes go on meanwhile (the runner never sleeps on
    // a repeated set).
    bool setSameBackupSetRepeated(const QStringList &paths, qint64 nowMs);
    // The repeat guard of the set a download run asks for.
    enum class Repeat {
        Go, // another set, the last run of this one ended well, or its wait is over
        Held, // the set of a failed run again within the wait: the files are held
        Stopped, // the set failed kRepeatLimit repeats in a row, within the back-off
    };
    static constexpr int kRepeatLimit = 10;
    // How many waits a stopped set waits before it tries once more.
    static constexpr int kStopBackOff = 60;
    Repeat setSameRestoreSetRepeated(const QStringList &paths, qint64 nowMs);
    // A run of these files ended; failed: it did not bring or send them all
    // (a run this engine cut short itself, to pause, stop or list again, did
    // not fail).
    void ran(const QStringList &paths, qint64 nowMs, bool failed = false);
    // Runs in a row of the last set that failed.
    int failedRuns() const { return mFailedRuns; }
    // How long until the held (or stopped) files may go (0: now), or -1 when
    // none is held.
    qint64 msUntilHeldMayGo(qint64 nowMs) const;

private:
    qint64 mWaitMs;
    QSet<QString> mLastSet;
    qint64 mLastEndMs = 0;
    int mFailedRuns = 0;
    QStringList mHeld;
    qint64 mHeldUntilMs = 0;
};
