// A changed choice, in this order: folders selected again are moved aside
// while still left out (so that the watcher passes the move over), the new
// choice holds, newly unselected folders leave, and the folders selected
// again wait for their search at the next listing.
#include "KavoraSync/Engine/SyncSelectiveFolders.h"

#include <QScopeGuard>

#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "Platform/BeneathFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>

SyncSelectiveFolders::SyncSelectiveFolders(Cycle &cycle, const Links &links, QString syncRoot)
    : mCycle(cycle), mLinks(links), mSyncRoot(std::move(syncRoot))
{
}

void SyncSelectiveFolders::setChoiceFile(const QString &path)
{
    mChoiceFile.setPath(path);
    // Set directly rather than through apply(), so no folder moves here; this set is what the next
    // apply() compares the file with.
    mSelective.setFolders(SelectiveSyncSet::unselectedFolders(path));
}

QString SyncSelectiveFolders::relative(const QString &fullPath) const
{
    return SyncFileRecord::relativePath(QDir::cleanPath(fullPath), mSyncRoot);
}

QStringList SyncSelectiveFolders::fullPaths() const
{
    QStringList folders;
    for (const QString &folder : mSelective.folders())
        folders.append(full(folder));
    return folders;
}

void SyncSelectiveFolders::applyIfChanged()
{
    // Both asked: a change of the file is taken as read either way.
    const bool choiceWritten = mChoiceFile.changed();
    // The exchange stands first so that it always runs. Behind a true choiceWritten it would be
    // skipped, and the flag left set would call apply() again at the next pass.
    if (mChanged.exchange(false) || choiceWritten)
        apply();
}

void SyncSelectiveFolders::apply()
{
    const QSet<QString> before = mSelective.folders();
    const QSet<QString> now = SelectiveSyncSet::unselectedFolders(mChoiceFile.path());
    // A file written again with the same folders ends here, before any transfer is held.
    if (now == before)
        return;
    SyncTrace::daemon(QStringLiteral("selectiveSyncModefied sArray:%1 sSyncSet:%2")
                          .arg(QStringList(now.cbegin(), now.cend()).join(QLatin1Char(',')),
                               QStringList(before.cbegin(), before.cend()).join(QLatin1Char(','))));
    mCycle.showActivity(QStringLiteral("T1014"));
    // With /A and /B left out before and /B and /C now, /C is leaving sync (now - before) and /A
    // is selected again (before - now).
    mCycle.holdQueuedTransfers(now - before);
    // Runs on every way out of the function, so the queues held above cannot stay held.
    const auto released = qScopeGuard([this] { mCycle.releaseQueuedTransfers(); });
    const QSet<QString> selectedAgain = before - now;
    // Moved aside while still left out, so the watcher passes the move over.
    for (const QString &folder : selectedAgain)
        moveAsideSelectedAgain(folder);
    mSelective.setFolders(now);
    for (const QString &folder : now - before)
        takeAwayUnselectedFolder(folder);
    // A folder from an earlier change may still wait for its search; if the new choice leaves it
    // out again, it must not be searched.
    for (auto it = mSelectedAgain.begin(); it != mSelectedAgain.end();)
        it = isUnselected(*it) ? mSelectedAgain.erase(it) : std::next(it);
    if (!selectedAgain.isEmpty()) {
        mSelectedAgain.unite(selectedAgain);
        mCycle.listingDue();
    }
    mCycle.endActivity(QStringLiteral("T1014"));
}

// Works in two ways: with no file waiting for upload the folder goes into the cache as a whole,
// otherwise its synced files go one by one and the rest stays in place.
void SyncSelectiveFolders::takeAwayUnselectedFolder(const QString &relativeFolder)
{
    const QStringList rows = mCycle.syncedRowsBelow(relativeFolder);
    // Files that wait for upload stay on disk; what the account holds goes
    // into the cache (never deleted).
    QStringList synced;
    bool waiting = false;
    // Links are not listed, so a link alone neither counts as waiting nor is moved by itself.
    // Excluded files are passed over too, and go only when the whole folder does.
    QDirIterator it(full(relativeFolder), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = relative(path);
        if (ExcludedFilesCollections::isExcluded(path))
            continue;
        if (mCycle.locallyChanged(rel, SyncFileRecord::of(path)))
            waiting = true;
        else
            synced.append(rel);
    }
    qint64 recorded = 0;
    const double recordedBytes = mCycle.recordedBytes(relativeFolder, &recorded);
    SyncTrace::daemon(QStringLiteral("%1 left out of sync: %2 synced file(s) go to the cache%3 (%4 row(s) of %5 byte(s) leave the database)")
                          .arg(relativeFolder)
                          .arg(synced.size())
                          .arg(waiting ? QStringLiteral(", files waiting for upload stay") : QString())
                          .arg(recorded)
                          .arg(qint64(recordedBytes)));
    if (!waiting && QFileInfo(full(relativeFolder)).isDir()) {
        // Rows are forgotten only once the move gave a place. After a failed move the files are
        // still on disk and their rows stay with them. The return below holds for both cases, so
        // the files are not tried singly.
        if (!mCycle.moveToCache(relativeFolder).isEmpty()) {
            for (const QString &rel : std::as_const(rows))
                mCycle.forgetRow(rel);
        }
        return;
    }
    // Each file stands for itself here: one that could not be moved keeps its row, and the others
    // still go.
    for (const QString &rel : std::as_const(synced)) {
        if (!mCycle.moveToCache(rel).isEmpty())
            mCycle.forgetRow(rel);
    }
}

// Frees the folder's name by renaming the local folder, then sends its files up under the new
// name. On failure nothing is queued and the folder stays under its old name.
void SyncSelectiveFolders::moveAsideSelectedAgain(const QString &relativeFolder)
{
    const QString folder = full(relativeFolder);
    // A folder without any file, even one with empty subfolders, has nothing to keep apart and
    // stays where it is.
    if (!QFileInfo(folder).isDir()
        || QDirIterator(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories).hasNext() == false)
        return;
    const QString plain = folder + QStringLiteral(" (Selective Sync Conflict)");
    QString target = plain;
    // exists() follows links and is false for a broken one, so isSymLink() is asked as well to
    // count that name as taken. The plain name is tried first, then numbers 1 to 99; n reaching
    // 100 means all hundred are taken.
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n >= kConflictNames) {
            SyncTrace::daemon(QStringLiteral("%1 could not be moved aside: \"%2\" and its numbered forms up to %3 are all taken; "
                                             "its files stay where they are")
                                  .arg(relativeFolder, relative(plain))
                                  .arg(kConflictNames - 1));
            return;
        }
        target = QStringLiteral("%1 (Selective Sync Conflict %2)").arg(folder).arg(n);
    }
    mLinks.excluded.addToAvoidRename(relativeFolder, relative(target));
    if (!mLinks.tree.rename(relativeFolder, relative(target))) {
        SyncTrace::daemon(QStringLiteral("%1 could not be moved aside; its files stay out of sync").arg(relativeFolder));
        return;
    }
    SyncTrace::daemon(QStringLiteral("Local %1 moved aside as %2 and goes up").arg(relativeFolder, relative(target)));
    mCycle.walkForUploads(target);
}

QSet<QString> SyncSelectiveFolders::searchSelectedAgain()
{
    QSet<QString> searched;
    // The loop goes over a copy, so a change of mSelectedAgain during a search cannot upset it.
    const QSet<QString> folders = mSelectedAgain;
    for (const QString &folder : folders) {
        // The folders not reached stay in mSelectedAgain, as does a folder whose search fails;
        // only those in the returned set count as searched.
        if (!mCycle.mayRunTools())
            break;
        // The closing slash keeps neighbours apart: "/Docs/" is no prefix of "/Docs2/a.txt".
        mSearch.setPathRoot(folder + QLatin1Char('/'));
        mSearch.setSearchKey(QString());
        if (mSearch.startSearch())
            searched.insert(folder);
    }
    return searched;
}

void SyncSelectiveFolders::searchHits(const QVariantList &hits, const QString &root)
{
    for (const QVariant &entry : hits) {
        const QVariantMap hit = entry.toMap();
        const QString name = hit.value(QStringLiteral("FileName")).toString();
        const bool folder = name.endsWith(QLatin1Char('/'));
        // The slash that marks a folder is taken off first, since cleanPath() would drop it and no
        // folder would pass the comparison below. A name such as "/Docs/../x" cleans to "/x",
        // differs and is skipped.
        const QString rel = folder ? name.chopped(1) : name;
        // Only what lies below the searched folder, named plainly.
        if (!name.startsWith(root) || QDir::cleanPath(rel) != rel || hit.value(QStringLiteral("InTrash")).toString() == QLatin1String("1"))
            continue;
        if (folder) {
            // A folder selected again may hold one that is still left out; that one is not made on
            // disk.
            if (!isUnselected(rel))
                mCycle.makeServerFolder(rel);
            continue;
        }
        // Pairs the search's key with the listing's, so that a hit's "FileSize" is handed on as
        // "size".
        static const QList<QPair<QString, QString>> itemKeys = {
            {QStringLiteral("FileModificationDate"), QStringLiteral("mod_time")},
            {QStringLiteral("FileSize"), QStringLiteral("size")},
            {QStringLiteral("VersionInfo"), QStringLiteral("file_ver")},
            {QStringLiteral("ref_id"), QStringLiteral("ref_id")}};
        QVariantMap item{{QStringLiteral("fname"), name}, {QStringLiteral("in_trash"), QStringLiteral("0")}};
        for (const auto &[hitKey, itemKey] : itemKeys) {
            // A value the search did not give stays absent from the item instead of going in as an
            // empty one.
            if (hit.contains(hitKey))
                item.insert(itemKey, hit.value(hitKey));
        }
        mCycle.validateFiles(item, QStringLiteral("4"));
    }
}
