#pragma once
#include "KavoraSync/Transfer/StovaQuotaController.h"

#include <QString>

#include <atomic>
#include <functional>

class QObject;
class QThread;
class QTimer;

// Reads the account's quota on a thread of its own, so that a slow answer of
// the storage tool holds no pass of the cycle. Requests come together: one
// made while another waits joins it, and one within the interval of the last
// reading waits for the interval's end. A reading the tool could not get
// (no connection) is tried again after the retry delay.
class SyncQuotaReader
{
public:
    struct Handlers
    {
        // A reading (bytes used and in all, as the tool gave them); on the
        // reader's thread.
        std::function<void(const QString &used, const QString &total)> read;
        // The tool answered with a failure: no reading comes for this request.
        std::function<void()> failed;
    };

    SyncQuotaReader(int everyMs, int retryMs) : mEveryMs(everyMs), mRetryMs(retryMs) {}
    ~SyncQuotaReader() { stop(); }

    void start(Handlers handlers);
    void stop();
    // Any thread; the reader's account takes the user from the next reading.
    void setUser(const kavora::sync::User &user);
    void setExecutorPath(const QString &path);
    // The file a reading with at least 200 MiB free removes when a request
    // asked for that check (the notice that the account is nearly full).
    void setFreeSpaceFile(const QString &file) { mFreeSpaceFile = file; }
    // Any thread; one made before the start is read as the reader starts.
    void request(bool freeSpaceCheck);

    // Stores a reading ("USEDQUOTASIZE", "TOTALQUOTASIZE"): into the sync
    // details under the lock the application takes too when evaluate (sync
    // goes on and the details are there), and into the login details, which
    // take the details' whole map then; else into the login details alone,
    // when they can be read. An unchanged reading is not written again.
    // False when nothing could take the reading.
    static bool storeReading(const QString &detailsFile, const QString &loginFile, bool evaluate, const QString &used,
                             const QString &total);
    // The account is full: the used bytes round to all of the total.
    static bool isFull(qint64 usedBytes, qint64 totalBytes);

private:
    void read();

    const int mEveryMs;
    const int mRetryMs;
    Handlers mHandlers;
    kavora::sync::StovaQuotaController mQuota; // on the reader's thread once started
    QString mFreeSpaceFile;
    QThread *mThread = nullptr;
    QObject *mWorker = nullptr;
    QTimer *mTimer = nullptr; // on the reader's thread
    qint64 mLastMs = -1;      // on the reader's thread
    std::atomic<bool> mStop{false};
    std::atomic<bool> mFreeCheck{false};
    std::atomic<bool> mAskedBeforeStart{false};
};
