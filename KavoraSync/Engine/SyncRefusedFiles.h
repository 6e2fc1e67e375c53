#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"

#include <QHash>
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
//   the account service for it once the run has ended.
// The transfer's callbacks come on the run's worker thread while the
// cycle's thread waits for that run to end, so the cycle reads what they
// recorded only after the wait.
class SyncRefusedFiles
{
public:
    // A file the server refused in this state, with the tool's reason.
    // False when it was already refused in that very state.
    bool refuse(const QString &relativePath, const SyncFileRecord &state, const QString &reason);
    // Whether the file, as it is now, is one the server refused. A file that
    // changed since is forgotten here.
    bool stillRefused(const QString &relativePath, const SyncFileRecord &now);
    QString reason(const QString &relativePath) const { return mRefused.value(relativePath).reason; }
    int refusedCount() const { return int(mRefused.size()); }

    // A file the tool could not verify after its transfer.
    void verificationFailed(const QString &name);
    const QSet<QString> &failedVerifications() const { return mFailedVerifications; }

    void connectionFailed() { mAddressStale = true; }
    // Whether a connection error came since the last call.
    bool takeAddressStale() { return mAddressStale.exchange(false); }

private:
    struct Refusal
    {
        SyncFileRecord state;
        QString reason;
    };
    QHash<QString, Refusal> mRefused;
    QSet<QString> mFailedVerifications;
    std::atomic<bool> mAddressStale{false};
};
