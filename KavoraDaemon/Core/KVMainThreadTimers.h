#pragma once
#include <QObject>

#include <array>
#include <functional>

class QTimer;

// The daemon's repeating timers of its main thread: the retry of a failed
// account mirror download and the upload of the local backups' used space.
// This owns them: a timer started again replaces its running one, and all
// stop when the owner goes. Used on the owner's thread only.
class KVMainThreadTimers : public QObject
{
    Q_OBJECT
public:
    enum Timer { AccountMirrorRetry, LocalBackupQuota, kTimerCount };

    explicit KVMainThreadTimers(QObject *parent = nullptr);

    // Starts the timer, or starts it again with this interval and tick; the
    // first tick comes one interval later.
    void start(Timer which, int intervalMs, std::function<void()> tick);
    // No more ticks until it is started again.
    void stop(Timer which);
    bool isActive(Timer which) const;
    // The interval it was last started with; 0 before its first start.
    int interval(Timer which) const;

private:
    std::array<QTimer *, kTimerCount> mTimers{};
};
