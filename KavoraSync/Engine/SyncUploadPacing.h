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
    // The repeat guard of the set a run asks for: true, with the files
    // held, when they are the set of the last run again and it ended less
    // than the wait ago. The held set goes with the first run after the
    // wait, while the passes go on meanwhile (the runner never sleeps on
    // a repeated set).
    bool setSameBackupSetRepeated(const QStringList &paths, qint64 nowMs);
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
