#pragma once
#include <QMutex>
#include <QString>
#include <thread>

// Brings a database's committed rows onto the disk on a thread of its own,
// so that neither the updater nor the cycle waits for the disk. A request
// made while a sync runs is folded into one more sync after it; the owner's
// end waits for the sync under way.
class SyncDiskFlush
{
public:
    SyncDiskFlush() = default;
    ~SyncDiskFlush();
    SyncDiskFlush(const SyncDiskFlush &) = delete;
    SyncDiskFlush &operator=(const SyncDiskFlush &) = delete;

    void request(const QString &databasePath);
private:
    void run();
    void waitForIdle();

    QMutex mLock;
    QString mPath;
    bool mPending = false;
    bool mRunning = false;
    std::thread mThread;
};
