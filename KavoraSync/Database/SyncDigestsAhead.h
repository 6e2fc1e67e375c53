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

// Digests of large files taken while the storage tool sends them. The tool
// reads each file for its own checksum and its copy; the seal read the same
// bytes again once the upload had ended. Read side by side, both take the
// bytes from one pass through the disk and the seal waits for no second
// read after the upload.
//
// A digest counts for the seal only when the file stayed in the state the
// upload started from all through its read (size, inode, modification and
// change times, looked at before and after): then the bytes read are the
// bytes sent. Its own threads, apart from the seals' threads that wait for
// it. Any thread.
class SyncDigestsAhead
{
public:
    SyncDigestsAhead();
    ~SyncDigestsAhead();
    SyncDigestsAhead(const SyncDigestsAhead &) = delete;
    SyncDigestsAhead &operator=(const SyncDigestsAhead &) = delete;

    // Starts the digest of the file in the state its upload starts from.
    void start(const QString &relativePath, const QString &fullPath, const SyncFileRecord &state);
    // The seal of the path will ask for its digest: it stays past drop().
    void claim(const QString &relativePath);
    // The digest of the path's file in this state, once its read has ended;
    // none when none was started, the file changed during the read, or the
    // state is another. Either way the path's digest goes.
    std::optional<QByteArray> take(const QString &relativePath, const SyncFileRecord &state);
    // The digests nobody claimed go (an upload that failed or left files out).
    void drop();
    // Returns once no read is under way.
    void waitForReads() const;
    // How many digests take() has handed out.
    int served() const;

    // Files read at once.
    static constexpr int kThreads = 4;

    static bool sameState(const SyncFileRecord &a, const SyncFileRecord &b);

private:
    struct Digest
    {
        SyncFileRecord state;
        QByteArray digest;
        bool done = false;
        bool claimed = false;
    };

    mutable QMutex mLock;
    mutable QWaitCondition mEnded;
    QHash<QString, Digest> mDigests;
    std::unique_ptr<QThreadPool> mReaders;
    int mServed = 0;
};
