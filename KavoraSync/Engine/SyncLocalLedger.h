#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"
#include "KavoraSync/Engine/SyncSentDeletions.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The ledger of local changes the server has not heard of yet, and of the
// state each file was in sync as. The watcher's thread writes it while the
// cycle's thread reads it, so every entry is kept under one lock:
// - changed: files edited here since their last sync;
// - synced states: the state each file had when this engine last uploaded
//   it unchanged or downloaded it. The database learns of transfers a little
//   later, and until then this tells that the file is in sync, so a later
//   query that still names it does not send it again and a server rename or
//   deletion finds it unchanged;
// - gone: paths deleted or renamed away here whose change has not reached
//   the server: the listing must not bring them back meanwhile;
// - deleted copies: the server copy (reference id) each file deleted here
//   was; the server deletes by path, so a deletion goes only after a listing
//   showed that the path holds no newer copy (those that do are overruled);
// - pending renames: new names of renames not sent yet, below which nothing
//   goes up first (it would take the new name on the server, the rename
//   would find it taken, and the old name's content would go);
// - gone while restoring: files deleted while their download ran;
// - deletions sent: what this computer deleted on the server, until a
//   listing went past it (SyncSentDeletions, kept on disk).
class SyncLocalLedger
{
public:
    void markDirty(const QString &relativePath, bool dirty);
    bool isDirty(const QString &relativePath) const;
    // Removes and returns the changed marks of a path and of all below it.
    QStringList takeDirtyAt(const QString &relativePath);

    void setSyncedState(const QString &relativePath, const SyncFileRecord &state);
    void forgetSyncedState(const QString &relativePath);
    bool hasSyncedState(const QString &relativePath, const SyncFileRecord &state) const;
    void moveSyncedStates(const QString &from, const QString &to);
    void clearSyncedStates();

    void setLocallyGone(const QString &relativePath, bool gone);
    // The path or a folder above it is gone here.
    bool isLocallyGone(const QString &relativePath) const;

    // serverRef: the copy the file was (empty when none is known). A new
    // deletion is the user's word over any newer copy kept before.
    void rememberDeletedCopy(const QString &relativePath, const QString &serverRef);
    void forgetDeletedCopy(const QString &relativePath);
    bool deletionsWaiting() const;
    // The copy a deletion of the path was made against: nullopt when the
    // path was not deleted here; *inDeletedFolder when a folder above it was.
    std::optional<QString> deletedCopy(const QString &relativePath, bool *inDeletedFolder) const;
    // A newer server copy came back for a deleted path.
    void overrule(const QString &relativePath);
    // Leaves out the paths whose newer server copy came back, and the
    // folders that hold one (each handled once).
    QStringList deletionsToSend(const QStringList &paths);

    // alongside runs under the ledger's lock, so that the pass that drops
    // the marks of renames already sent never sees the mark without the
    // rename queued behind it.
    void addPendingRename(const QString &newPath, const std::function<void()> &alongside);
    void renameSent(const QString &newPath);
    bool isUnderPendingRename(const QString &relativePath) const;
    // The pending renames, when published() says under the lock that their
    // events are written out; then forgets those the pass found sent.
    QSet<QString> pendingRenamesIf(const std::function<bool()> &published) const;
    void renamesSent(const QSet<QString> &newPaths);

    void addGoneWhileRestoring(const QString &relativePath);
    QSet<QString> takeGoneWhileRestoring();

    // Deletions this computer sent to the server: the next listing brings
    // them back as the server's own, and by then what stands at such a path
    // (a folder the user made again) is new, no copy the deletion meant.
    SyncSentDeletions &sentDeletions() { return mSentDeletions; }

    // The path (clean, relative to the sync root or full) is one of the
    // paths or lies below one of them.
    static bool isAtOrBelowOneOf(const QSet<QString> &paths, const QString &relativePath);

private:
    void forgetOverruledAt(const QString &relativePath); // under mLock

    mutable QMutex mLock;
    QSet<QString> mDirty;
    QHash<QString, SyncFileRecord> mSyncedState;
    QSet<QString> mLocallyGone;
    QHash<QString, QString> mDeletedCopies;
    QSet<QString> mDeletionsOverruled;
    QSet<QString> mRenamesPending;
    QSet<QString> mGoneWhileRestoring;
    SyncSentDeletions mSentDeletions; // under its own lock
};
