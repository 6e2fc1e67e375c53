#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QSet>
#include <QString>

#include <atomic>

// What the storage tool said about single files of the sync cycle's runs,
// and whether its server address is worth asking for again:
// - a file the server refused (an SFERROR or IOERROR line of its own) is
//   refused again as long as it stays as it was: it leaves the upload queue
//   with its reason instead of going up, and failing, at every pass. A change
//   of the file (a new state) gives it a new try;
// - a file whose verification failed is kept on record (the tool tries it
//   again within its own run);
// - a connection error marks the server's address as stale: the cycle asks
//   the account service for it once the run has ended, at most once within
//   the wait below;
// - a file whose upload lists used up their retries on connection errors
//   leaves the upload queue with that reason: it goes again once it changes
//   or once the wait between two requests of the server's address has
//   passed (the address is asked for anew then), not at every pass.
// The transfer's callbacks come on the run's worker thread while the
// cycle's thread waits for that run to end, so the cycle reads what they
// recorded only after the wait.
class SyncRefusedFiles
{
public:
    // unreachableWaitMs: how long files that could not reach the server
    // stay out of the upload queue.
    explicit SyncRefusedFiles(int unreachableWaitMs = kUnreachableWaitMs) : mUnreachableWaitMs(unreachableWaitMs) {}
    static constexpr int kUnreachableWaitMs = 3600000;

    // A file the server refused in this state, with the tool's reason.
    // False when it was already refused in that very state.
    bool refuse(const QString &relativePath, const SyncFileRecord &state, const QString &reason);
    // Whether the file, as it is now, is one the server refused, or one
    // whose upload could not reach the server within the wait. A file that
    // changed since is forgotten here.
    bool stillRefused(const QString &relativePath, const SyncFileRecord &now, qint64 nowMs = -1);

    // An upload run of these files begins (states: at least theirs at its
    // start); each file it sent is told as it goes (any thread).
    void uploadStarted(const QStringList &relativePaths, const QHash<QString, SyncFileRecord> &states);
    void uploadSent(const QString &relativePath);
    // The run ended with the tool's reason; connectionFailed: its lists used
    // up their retries without reaching the server. Returns (and traces)
    // the files that leave the queue.
    QStringList uploadEnded(bool connectionFailed, const QString &reason, qint64 nowMs = -1);
    QString reason(const QString &relativePath) const { return mRefused.value(relativePath).reason; }
    int refusedCount() const { return int(mRefused.size()); }

    // A file the tool could not verify after its transfer.
    void verificationFailed(const QString &name);
    const QSet<QString> &failedVerifications() const { return mFailedVerifications; }

    void connectionFailed() { mAddressStale = true; }
    // Whether a connection error came since the last call and the server's
    // address is to be asked for now: at most once within the wait (the
    // first time at once); an error within it is dropped, not kept for later.
    bool takeAddressStale(qint64 nowMs = -1);

private:
    struct Refusal
    {
        SyncFileRecord state;
        QString reason;
    };
    QHash<QString, Refusal> mRefused;
    struct Unreached
    {
        SyncFileRecord state;
        qint64 untilMs = 0;
    };
    QHash<QString, Unreached> mUnreached;
    int mUnreachableWaitMs;
    QMutex mRunLock;
    QHash<QString, SyncFileRecord> mRunStates; // guarded by mRunLock
    QSet<QString> mRunSent;                    // guarded by mRunLock
    QSet<QString> mFailedVerifications;
    std::atomic<bool> mAddressStale{false};
    qint64 mLastAddressAskMs = -1;
};
