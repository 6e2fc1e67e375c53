#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>
#include <memory>
#include <optional>

class SqlDatabase;

// What the content of each synced file was when the engine last uploaded or
// downloaded it: size, modification and change times, and a digest of the
// bytes. Size and modification time are what a user's tools keep or set
// back (a copy that keeps times, an editor that restores them); the change
// time is what the kernel moves on any write, so a moved change time with an
// unchanged size and modification time is settled by the digest.
//
// Kept in a small SQLite file of its own beside the sync database, so that
// an edit made while the engine was stopped is found at the next start.
// Changes wait in memory and go to the file in one transaction with flush().
// Renames, removals and clearing go to the file at once. Any thread may
// call.
//
// The digest of a large file is taken on a few threads of the seals' own,
// so that a transfer run's files are read side by side and the run's
// thread goes on with the tool's output meanwhile. A look at a path waits
// for that path's digest under way, so none ever sees a seal that is still
// being made; renames, removals and clearing wait for every digest; a
// flush writes the seals made so far and leaves the ones still under way to
// the next flush (close waits for them), so that the end of a run of large
// files does not wait for their digests.
class SyncContentSeals
{
public:
    struct Seal
    {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        QByteArray digest;
    };

    SyncContentSeals();
    ~SyncContentSeals();
    SyncContentSeals(const SyncContentSeals &) = delete;
    SyncContentSeals &operator=(const SyncContentSeals &) = delete;

    // Opens (or creates) the file; a damaged one is set aside and a new one
    // started, which only costs digests of the files synced before.
    bool open(const QString &path, QString *error = nullptr);
    void close();

    // Seals the file at fullPath under the relative path, when it is still
    // in the state synced (size, times): false when it is not, or cannot be
    // read, and then the path keeps no seal of that state. lookedNow: the
    // file as the caller has just found it, which spares a look before the
    // read (the look after it still tells a write meanwhile).
    bool seal(const QString &relativePath, const QString &fullPath, const SyncFileRecord &synced,
              const SyncFileRecord *lookedNow = nullptr);
    // The same, with the digest of a file of kDigestAsideBytes or more
    // taken on the seals' threads: whether it is sealed is known once
    // the other calls have waited for it.
    void sealSoon(const QString &relativePath, const QString &fullPath, const SyncFileRecord &synced,
                  const SyncFileRecord *lookedNow = nullptr);
    // Returns once no digest is under way.
    void waitForDigests() const;
    // Returns once no digest of this path is under way.
    void waitForDigestOf(const QString &relativePath) const;
    static constexpr qint64 kDigestAsideBytes = qint64(8) << 20;
    std::optional<Seal> find(const QString &relativePath) const;
    // The file at fullPath (in state now) still holds the content sealed
    // under the path, as far as the seal can tell: true without a seal for
    // that size and modification time (nothing to compare with), true when
    // the change time has not moved, else the digests decide. A match keeps
    // the new change time, so the digest is taken once per move.
    bool holdsSealedContent(const QString &relativePath, const QString &fullPath, const SyncFileRecord &now);
    // A rename: the seals at and below from are now at and below to.
    void move(const QString &from, const QString &to);
    // The path (and all below it) left sync.
    void forget(const QString &relativePath);
    void clear();
    // Writes the waiting changes in one transaction, without waiting for
    // the digests under way.
    bool flush();

    static QByteArray digestOf(const QString &fullPath);

private:
    // seal() on the caller's thread, without waiting for the digests under way.
    bool sealNow(const QString &relativePath, const QString &fullPath, const SyncFileRecord &synced,
                 const SyncFileRecord *lookedNow);
    // Under mLock: the seal in memory or in the file.
    std::optional<Seal> lookUp(const QString &relativePath) const;
    bool flushLocked();
    // Under mLock: the rows at and below the path go (the waiting seals are
    // written first, so that none of them comes back later).
    void removeAt(const QString &relativePath);

    mutable QMutex mLock;
    std::unique_ptr<SqlDatabase> mDb;
    // Where the large files' digests are taken; made with the first one.
    mutable QMutex mDigestersLock;
    std::unique_ptr<QThreadPool> mDigesters;
    // The paths whose digests are under way (how many of each), and the
    // signal that one of them ended; under mDigestersLock.
    QHash<QString, int> mDigesting;
    mutable QWaitCondition mDigestEnded;
    // Seals not yet written (all of them while no file is open).
    QHash<QString, Seal> mPending;
};
