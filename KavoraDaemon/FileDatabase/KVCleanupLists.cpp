/*
 * Gathers cleanup paths in memory and appends them in batches to up to three text files. A caller
 * asks isGone about a file, which also gathers thumbnail names, then passes the path to add, and
 * ends with flush for the rest. Two flags remember failed writes between batches.
 */
#include "KavoraDaemon/FileDatabase/KVCleanupLists.h"

#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "Platform/NoFollowFolder.h"

bool KVCleanupLists::isGone(const QString &localPath, const KVProfileAccess &profile, const QString &thumbnailOf)
{
    if (localPath.isEmpty() || !KVStoredForms::isGoneFromDisk(localPath, profile))
        return false;
    getThumbnailFilesIfSupported(thumbnailOf);
    return true;
}

void KVCleanupLists::getThumbnailFilesIfSupported(const QString &path)
{
    if (!thumbnailPath.isEmpty())
        mThumbnails.append(KVStoredForms::cleanupThumbnailNames(path));
}

void KVCleanupLists::add(const QString &considered, const QString &gone)
{
    mConsidered.append(considered);
    if (!gone.isEmpty())
        mGone.append(gone);
    if (mGone.size() >= kFlushEntries) {
        // The write stands left of the && so that it is still tried after an earlier batch failed;
        // the flag then stays false.
        mGoneWritten = writeToDeletedCleanupFile(mGone) && mGoneWritten;
        mGone.clear();
    }
    if (mConsidered.size() >= kFlushEntries) {
        mConsideredWritten = writeToCleanupFile(mConsidered) && mConsideredWritten;
        mConsidered.clear();
    }
    if (mThumbnails.size() >= kFlushEntries)
        flushThumbnails();
}

void KVCleanupLists::flushThumbnails()
{
    // A preview left on the account costs only its space: a list that cannot
    // be written fails nothing else.
    appendLines(thumbnailPath, mThumbnails);
    mThumbnails.clear();
}

bool KVCleanupLists::flush()
{
    flushThumbnails();
    mGoneWritten = writeToDeletedCleanupFile(mGone) && mGoneWritten;
    mGone.clear();
    const bool written = writeToCleanupFile(mConsidered) && mConsideredWritten;
    mConsidered.clear();
    // The considered flag starts afresh with each flush, while the gone flag lasts until
    // discardGathered.
    mConsideredWritten = true;
    return written;
}

bool KVCleanupLists::writeToCleanupFile(const QStringList &paths)
{
    return appendLines(consideredPath, paths);
}

bool KVCleanupLists::writeToDeletedCleanupFile(const QStringList &paths)
{
    return appendLines(gonePath, paths);
}

void KVCleanupLists::discardGathered()
{
    mConsidered.clear();
    mGone.clear();
    mThumbnails.clear();
    mConsideredWritten = true;
    mGoneWritten = true;
}

void KVCleanupLists::remove()
{
    discardGathered();
    for (const QString &path : {gonePath, consideredPath, thumbnailPath})
        if (!path.isEmpty())
            NoFollowFolder::removeFileAt(path);
}

bool KVCleanupLists::appendLines(const QString &path, const QStringList &lines)
{
    // Tested before the path, so a list without a path fails only when there is something to
    // write.
    if (lines.isEmpty())
        return true;
    if (path.isEmpty())
        return false;
    // The closing newline lets the next batch start on its own line: a and b become "a\nb\n".
    return NoFollowFolder::appendFileAt(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}
