#pragma once
#include "KavoraDaemon/ClassicDriver/KVClassicProgress.h"

#include <QSet>
#include <QString>

// What the two engines of one classic run have done, from their output
// lines: a file counts once as backed up when a line shows it complete
// (a second complete line for it adds nothing), and once as in sync.
class KVClassicRunTally
{
public:
    enum Status { Success = 0, PartialSuccess = 1, Failure = 2 };

    // engine is 1 or 2. True when the line completes a file that was sent,
    // the first time this engine reports it.
    bool take(const KVClassicProgress::Line &line, int engine);
    void addFailures(int count) { mFailureCount += count; }
    void setConnectionError(bool error) { mConnectionError = error; }

    int successCount() const { return mSuccessCount; }
    int failureCount() const { return mFailureCount; }
    int inSyncCount() const { return mInSyncCount; }
    quint64 backedUpBytes() const { return mBackedUpBytes; }
    // Mebibytes of the account's quota the run's full backups took.
    double addedQuotaMegabytes() const { return double(mFullBackupBytes) / 1048576.0; }

    // Grades the run: failures within the account's threshold (percent of
    // the files tried) are a partial success; a connection error with no
    // file failing is a failure all the same, as the files never went.
    Status findOperationStatus(int failureThresholdPercent = 5) const;

private:
    QSet<QString> mDone[2];
    QSet<QString> mInSync;
    quint64 mBackedUpBytes = 0;
    quint64 mFullBackupBytes = 0;
    int mSuccessCount = 0;
    int mFailureCount = 0;
    int mInSyncCount = 0;
    bool mConnectionError = false;
};
