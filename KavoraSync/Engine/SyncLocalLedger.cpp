#include "KavoraSync/Engine/SyncLocalLedger.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/SyncPathEntries.h"

#include <QFileInfo>

#include <algorithm>

void SyncLocalLedger::markDirty(const QString &relativePath, bool dirty)
{
    QMutexLocker lock(&mLock);
    if (dirty)
        mDirty.insert(relativePath);
    else
        mDirty.remove(relativePath);
}

bool SyncLocalLedger::isDirty(const QString &relativePath) const
{
    QMutexLocker lock(&mLock);
    return mDirty.contains(relativePath);
}

QStringList SyncLocalLedger::takeDirtyAt(const QString &relativePath)
{
    QMutexLocker lock(&mLock);
    QStringList taken;
    const QString below = relativePath + QLatin1Char('/');
    for (auto it = mDirty.begin(); it != mDirty.end();) {
        if (*it == relativePath || it->startsWith(below)) {
            taken.append(*it);
            it = mDirty.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void SyncLocalLedger::setSyncedState(const QString &relativePath, const SyncFileRecord &state)
{
    QMutexLocker lock(&mLock);
    mSyncedState.insert(relativePath, state);
}

void SyncLocalLedger::forgetSyncedState(const QString &relativePath)
{
    QMutexLocker lock(&mLock);
    mSyncedState.remove(relativePath);
}

bool SyncLocalLedger::hasSyncedState(const QString &relativePath, const SyncFileRecord &state) const
{
    QMutexLocker lock(&mLock);
    const auto it = mSyncedState.constFind(relativePath);
    return it != mSyncedState.cend() && it->sameState(state);
}

void SyncLocalLedger::moveSyncedStates(const QString &from, const QString &to)
{
    QMutexLocker lock(&mLock);
    moveEntries(mSyncedState, from, to);
}

void SyncLocalLedger::clearSyncedStates()
{
    QMutexLocker lock(&mLock);
    mSyncedState.clear();
}

void SyncLocalLedger::setLocallyGone(const QString &relativePath, bool gone)
{
    QMutexLocker lock(&mLock);
    if (gone)
        mLocallyGone.insert(relativePath);
    else
        mLocallyGone.remove(relativePath);
}

bool SyncLocalLedger::isAtOrBelowOneOf(const QSet<QString> &paths, const QString &relativePath)
{
    if (paths.isEmpty())
        return false;
    // The path and each folder above it, cut back in place at its last
    // separator: one copy of the path per question, one look-up per level.
    QString path = relativePath;
    while (path.size() > 1) {
        if (paths.contains(path))
            return true;
        const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
        if (separator <= 0)
            break;
        path.truncate(separator);
    }
    return false;
}

bool SyncLocalLedger::isLocallyGone(const QString &relativePath) const
{
    QMutexLocker lock(&mLock);
    return isAtOrBelowOneOf(mLocallyGone, relativePath);
}

void SyncLocalLedger::rememberDeletedCopy(const QString &relativePath, const QString &serverRef)
{
    QMutexLocker lock(&mLock);
    mDeletedCopies.insert(relativePath, serverRef);
    forgetOverruledAt(relativePath);
}

void SyncLocalLedger::forgetDeletedCopy(const QString &relativePath)
{
    QMutexLocker lock(&mLock);
    mDeletedCopies.remove(relativePath);
}

void SyncLocalLedger::forgetOverruledAt(const QString &relativePath)
{
    const QString below = relativePath + QLatin1Char('/');
    for (auto it = mDeletionsOverruled.begin(); it != mDeletionsOverruled.end();) {
        if (*it == relativePath || it->startsWith(below))
            it = mDeletionsOverruled.erase(it);
        else
            ++it;
    }
}

bool SyncLocalLedger::deletionsWaiting() const
{
    QMutexLocker lock(&mLock);
    return !mDeletedCopies.isEmpty();
}

std::optional<QString> SyncLocalLedger::deletedCopy(const QString &relativePath, bool *inDeletedFolder) const
{
    QMutexLocker lock(&mLock);
    *inDeletedFolder = false;
    const auto deleted = mDeletedCopies.constFind(relativePath);
    if (deleted != mDeletedCopies.cend())
        return *deleted;
    for (QString folder = QFileInfo(relativePath).path(); folder.size() > 1; folder = QFileInfo(folder).path()) {
        if (mDeletedCopies.contains(folder)) {
            *inDeletedFolder = true;
            return QString();
        }
    }
    return std::nullopt;
}

void SyncLocalLedger::overrule(const QString &relativePath)
{
    QMutexLocker lock(&mLock);
    mDeletionsOverruled.insert(relativePath);
}

QStringList SyncLocalLedger::deletionsToSend(const QStringList &paths)
{
    QStringList send;
    QMutexLocker lock(&mLock);
    for (const QString &path : paths) {
        // A folder goes on the server with all it holds: one that holds a
        // newer copy stays there, and only the rest of it is deleted (each
        // file by its own deletion, in the same run).
        const QString below = path + QLatin1Char('/');
        const bool kept = std::any_of(mDeletionsOverruled.cbegin(), mDeletionsOverruled.cend(),
                                      [&](const QString &newer) { return newer == path || newer.startsWith(below); });
        if (!kept) {
            send.append(path);
            continue;
        }
        mDeletedCopies.remove(path);
        mLocallyGone.remove(path);
        SyncTrace::daemon(QStringLiteral("The deletion of %1 is not sent: another computer changed it since").arg(path));
    }
    for (const QString &path : paths)
        forgetOverruledAt(path);
    return send;
}

void SyncLocalLedger::addPendingRename(const QString &newPath, const std::function<void()> &alongside)
{
    QMutexLocker lock(&mLock);
    mRenamesPending.insert(newPath);
    alongside();
}

void SyncLocalLedger::renameSent(const QString &newPath)
{
    QMutexLocker lock(&mLock);
    mRenamesPending.remove(newPath);
}

bool SyncLocalLedger::isUnderPendingRename(const QString &relativePath) const
{
    QMutexLocker lock(&mLock);
    return isAtOrBelowOneOf(mRenamesPending, relativePath);
}

QSet<QString> SyncLocalLedger::pendingRenamesIf(const std::function<bool()> &published) const
{
    QMutexLocker lock(&mLock);
    return published() ? mRenamesPending : QSet<QString>();
}

void SyncLocalLedger::renamesSent(const QSet<QString> &newPaths)
{
    QMutexLocker lock(&mLock);
    mRenamesPending.subtract(newPaths);
}

void SyncLocalLedger::addGoneWhileRestoring(const QString &relativePath)
{
    QMutexLocker lock(&mLock);
    mGoneWhileRestoring.insert(relativePath);
}

QSet<QString> SyncLocalLedger::takeGoneWhileRestoring()
{
    QMutexLocker lock(&mLock);
    return std::exchange(mGoneWhileRestoring, {});
}
