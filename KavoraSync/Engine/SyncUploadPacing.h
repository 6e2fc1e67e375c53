#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The pace of the upload runs: a file written without a break would go up
// at every pass. The set of files of the last run and when it ended are
// kept; the same set asked again before the wait is over is held back, and
// handed to the next run that may go. On the cycle's thread.
class SyncUploadPacing
{
public:
    explicit SyncUploadPacing(qint64 waitMs) : mWaitMs(waitMs) {}

    // The files held back from the last pass (none afterwards).
    QStringList takeHeld();
    bool holdsFiles() const { return !mHeld.isEmpty(); }
    // True, with the files held, when they are the set of the last run and
    // it ended less than the wait ago.
    bool holdsBack(const QStringList &paths, qint64 nowMs);
    // A run of these files ended.
    void ran(const QStringList &paths, qint64 nowMs);
    // How long until the held files may go (0: now), or -1 when none is held.
    qint64 msUntilHeldMayGo(qint64 nowMs) const;

private:
    qint64 mWaitMs;
    QSet<QString> mLastSet;
    qint64 mLastEndMs = 0;
    QStringList mHeld;
};
