// One download run, in this order:
//  1. a file that already holds the listed content is in sync and stays;
//     the set of the last run, which failed, asked again within the wait is
//     held back (after the repeat limit it stops for a long back-off, then
//     tries once more; a newer version of its files is another set);
//  2. a local file changed since its last sync is set aside and kept in
//     sight beside the server's copy; a folder in the way, or a link on the
//     way, keeps the file from being fetched;
//  3. the list of downloads under way goes on disk (a kill must not leave
//     the files taken for new ones), the folders are made, and what the
//     cache holds of the listed content comes back from there;
//  4. the tool runs on the two engines;
//  5. the records are written, the user hears what came, the user's
//     deletions meanwhile go to the server, an edit made after the tool
//     wrote a file goes up, and a failed run's half-written files and the
//     folders of files it did not bring go.
#include "KavoraSync/Engine/SyncDownloadRun.h"

#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/SyncFetchLedger.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncServerMemory.h"
#include "KavoraSync/Engine/SyncSessionLog.h"
#include "KavoraSync/Engine/SyncTransferProgress.h"
#include "Platform/BeneathFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/stat.h>

namespace {

// The copy a listing item describes, as far as the item tells: its size and
// its time to the second.
SyncFileRecord listedState(const QVariantMap &item)
{
    const QString serverTime = item.value(QStringLiteral("mod_time")).toString();
    const qint64 seconds = SyncDateText::serverSeconds(serverTime);
    SyncFileRecord listed;
    if (seconds < 0)
        return listed;
    listed.exists = true;
    listed.size = item.value(QStringLiteral("size")).toLongLong();
    listed.modified = serverTime + QStringLiteral(" +0000"); // the database's form of the same time
    listed.modifiedNs = seconds * 1000000000LL;
    return listed;
}

// The set the pace compares: each file with the version the listing gives,
// so that a newer version of a file whose fetch failed is another set.
QStringList listedVersions(const QHash<QString, QVariantMap> &downloads)
{
    QStringList versions;
    versions.reserve(downloads.size());
    for (auto it = downloads.cbegin(); it != downloads.cend(); ++it) {
        const QVariantMap &item = it.value();
        versions.append(QStringList{it.key(), item.value(QStringLiteral("file_ver")).toString(), item.value(QStringLiteral("chksum")).toString(),
                                    item.value(QStringLiteral("mod_time")).toString(), item.value(QStringLiteral("size")).toString()}
                            .join(QLatin1Char('\n')));
    }
    return versions;
}

} // namespace

SyncDownloadRun::SyncDownloadRun(Cycle &cycle, const Links &links, QString syncRoot, qint64 repeatedWaitMs)
    : mCycle(cycle), mLinks(links), mSyncRoot(std::move(syncRoot)), mRepeatedWaitMs(repeatedWaitMs), mPacing(repeatedWaitMs)
{
}

void SyncDownloadRun::listingStarted()
{
    mDownloads.clear();
    mDownloadsFailed = false;
}

bool SyncDownloadRun::run()
{
    // A set held back by the last run is asked for again by this listing,
    // or no longer.
    mPacing.takeHeld();
    if (mDownloads.isEmpty()) {
        mCycle.writeSyncedRows();
        mCycle.endActivity(QStringLiteral("Syncing Down")); // a notice's, with nothing to fetch
        return !mDownloadsFailed;
    }
    const QStringList paths = mDownloads.keys();
    // One look at each file before the run serves every question below: on a
    // run of many small files the looks cost more than the files.
    QHash<QString, SyncFileRecord> here;
    // What the notice calls updated rather than added.
    QSet<QString> existedBefore;
    for (const QString &rel : paths) {
        const SyncFileRecord local = SyncFileRecord::of(full(rel));
        here.insert(rel, local);
        if (local.exists)
            existedBefore.insert(rel);
    }
    for (const QString &rel : keepSameContentHere(mDownloads, here))
        mDownloads.remove(rel);
    // The set of a run that failed, asked again: it waits, or stops, before
    // anything here is set aside or made for it.
    const QStringList asked = listedVersions(mDownloads);
    if (!asked.isEmpty() && !mayRunAgain(asked)) {
        mDownloads.clear();
        mDownloadsFailed = true;
        mCycle.writeSyncedRows();
        return false;
    }
    // A local file changed since its last sync is set aside, never replaced:
    // kept in the cache, and in sight beside the server's copy.
    for (const QString &rel : mDownloads.keys()) {
        const SyncFileRecord local = here.value(rel);
        if (local.exists && !local.isFolder && mCycle.locallyChanged(rel, local)) {
            const QString placed = mCycle.moveToCacheWithoutDate(rel);
            if (placed.isEmpty()) {
                SyncTrace::daemon(QStringLiteral("%1 could not be set aside; its download waits").arg(rel));
                mDownloads.remove(rel);
                mDownloadsFailed = true;
            } else {
                mLinks.ledger.markDirty(rel, false);
                mCycle.placeConflictCopy(rel, placed, true);
            }
        }
        if (local.exists && local.isFolder) {
            mDownloads.remove(rel);
            mDownloadsFailed = true;
        }
    }
    // The tool writes each file by its path: one whose way in the sync
    // folder passes a link (or that is a link itself) would be written
    // wherever the link points, so it is not fetched.
    for (const QString &rel : linkedWays(mDownloads.keys())) {
        SyncTrace::daemon(QStringLiteral("%1 is not downloaded: a link in the sync folder lies on its way").arg(rel));
        mDownloads.remove(rel);
    }
    // On disk before the tool puts a file in place: a kill before this run's
    // record is written must not leave the files taken for new ones. Where
    // the list cannot be written (a full disk), the downloads wait for a
    // pass that can write it, as a download that cannot be set aside waits.
    const bool unrecorded = !mDownloads.isEmpty() && !mLinks.fetchLedger.begin(mDownloads);
    if (unrecorded) {
        SyncTrace::daemon(QStringLiteral("%1 download(s) wait: the list of downloads under way could not be written")
                              .arg(mDownloads.size()));
        mDownloads.clear();
        mDownloadsFailed = true;
    }
    const QStringList wanted = mDownloads.keys();
    QSet<QString> folders;
    for (const QString &rel : wanted)
        folders.insert(QFileInfo(rel).path());
    QSet<QString> made;
    for (const QString &folder : std::as_const(folders)) {
        if (mCycle.makeServerFolder(folder))
            made.insert(folder);
    }
    mLinks.excluded.setFoldersFromRestore(made);
    // Each engine's share is known before a file is put in place (the moves
    // from the cache below put some).
    QList<std::pair<QString, qint64>> sizes;
    for (const QString &rel : wanted)
        sizes.append({rel, mDownloads.value(rel).value(QStringLiteral("size")).toLongLong()});
    qint64 splitPoint = 0;
    const QStringList ordered = splitArraySizeWise(sizes, &splitPoint);
    mLinks.excluded.setFilesRestoringFromEngine1(QSet<QString>(ordered.cbegin(), ordered.cbegin() + splitPoint));
    mLinks.excluded.setFilesRestoringFromEngine2(QSet<QString>(ordered.cbegin() + splitPoint, ordered.cend()));
    // A file set aside earlier (a folder left out and selected again, a
    // deletion undone) comes back from the cache instead of over the network.
    const QStringList cached = mCycle.cacheEntries();
    for (const QString &rel : wanted) {
        if (!cached.isEmpty() && !QFileInfo::exists(full(rel)) && !QFileInfo(full(rel)).isSymLink())
            mCycle.moveFromCache(rel, mDownloads.value(rel), cached);
    }
    SyncTrace::daemon(QStringLiteral("Sync down of %1 file(s) started").arg(wanted.size()));
    if (!wanted.isEmpty())
        mCycle.showActivity(QStringLiteral("Performing Sync Down..."));
    startProgress(wanted);
    if (!wanted.isEmpty())
        mRestoreSessionFilePath = mLinks.sessionLog.startSessionLog(false);
    mSyncedDown.clear();
    // A download waiting for its retry that the listing no longer asks for
    // is not wanted any more.
    if (wanted.isEmpty() && !unrecorded)
        mDownload.forgetDueRetries();
    // Files that all wait for the runner's own retry run no tool: that is
    // no run of the set.
    const bool toolRuns = !mDownload.notWaiting(wanted).isEmpty();
    const StovaBackupManager::Outcome outcome = wanted.isEmpty() ? StovaBackupManager::Outcome::Done : StartRestore(ordered, splitPoint);
    if (toolRuns) {
        // A run this engine cut short itself (a pause, a stop, a listing
        // that must be read again) did not fail: its set goes again at once.
        const bool failed = outcome != StovaBackupManager::Outcome::Done && outcome != StovaBackupManager::Outcome::Cancelled;
        mPacing.ran(asked, QDateTime::currentMSecsSinceEpoch(), failed);
        if (failed)
            mLastFailure = mDownload.lastError();
    }
    if (!wanted.isEmpty())
        mLinks.sessionLog.endSessionLog(mRestoreSessionFilePath, false, int(mSyncedDown.size()));
    tellDownloaded(existedBefore);
    mLinks.progress.ResetCumulativeCountVariablesForRestore();
    if (!wanted.isEmpty())
        mCycle.reportTransferEnd(mDownload, outcome);
    mLinks.excluded.clearRestoreSetOfEngineOne();
    mLinks.excluded.clearRestoreSetOfEngineTwo();
    mLinks.excluded.setFoldersFromRestore({});
    mCycle.writeSyncedRows();
    mLinks.seals.flush();
    mLinks.fetchLedger.end();
    mCycle.writeResultsSoon();
    // Deleted by the user while the run went on, and not brought back by it.
    // A folder thrown away as a whole (moved out: its files have no notices)
    // is there again when the tool made it for a file it wrote: the user's
    // synced files in it are gone all the same, and go from the server; the
    // files the run brought are the server's newer copies and stay.
    const QSet<QString> gone = mLinks.ledger.takeGoneWhileRestoring();
    const QSet<QString> brought(wanted.cbegin(), wanted.cend());
    for (const QString &rel : std::as_const(gone)) {
        const QFileInfo now(full(rel));
        if (!now.exists()) {
            mCycle.sendLocalDeletion(rel);
            continue;
        }
        if (!now.isDir())
            continue;
        for (const QString &row : mCycle.syncedRowsBelow(rel)) {
            if (!brought.contains(row) && !QFileInfo::exists(full(row)))
                mCycle.sendLocalDeletion(row);
        }
    }
    // A file changed while its download ran (after the tool put it in place)
    // is the user's: it goes up.
    for (const QString &rel : wanted) {
        const SyncFileRecord now = SyncFileRecord::of(full(rel));
        if (now.exists && !SyncServerMemory::holdsFetchedCopy(now, mDownloads.value(rel), false))
            mCycle.handleFileChange(full(rel), nullptr);
    }
    if (outcome != StovaBackupManager::Outcome::Done) {
        SyncTrace::daemon(QStringLiteral("Sync down ended: %1").arg(mDownload.lastError()));
        QSet<QString> folders;
        for (const QString &rel : wanted)
            folders.insert(QFileInfo(full(rel)).path());
        mCycle.deleteHalfRestoredFiles(folders.values(), false);
        removeFoldersOfMissedDownloads(wanted);
    }
    const bool allHere = outcome == StovaBackupManager::Outcome::Done && !mDownloadsFailed;
    mDownloads.clear();
    return allHere;
}

bool SyncDownloadRun::mayRunAgain(const QStringList &asked)
{
    const SyncRunPacing::Repeat repeat = mPacing.setSameRestoreSetRepeated(asked, QDateTime::currentMSecsSinceEpoch());
    if (repeat != SyncRunPacing::Repeat::Stopped)
        mStopTold = false;
    if (repeat == SyncRunPacing::Repeat::Held) {
        SyncTrace::daemon(QStringLiteral("Repeated restore: the %1 file(s) of the last download, which failed, go again %2 s after it")
                              .arg(asked.size())
                              .arg(mRepeatedWaitMs / 1000.0));
        return false;
    }
    if (repeat == SyncRunPacing::Repeat::Stopped) {
        if (!std::exchange(mStopTold, true))
            SyncTrace::daemon(QStringLiteral("Stoping restore: the %1 file(s) of the download failed %2 runs in a row (%3); they go "
                                             "again in %4 s, or at once when the server lists a newer version")
                                  .arg(asked.size())
                                  .arg(mPacing.failedRuns())
                                  .arg(mLastFailure)
                                  .arg(mPacing.msUntilHeldMayGo(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
        return false;
    }
    return true;
}

QStringList SyncDownloadRun::linkedWays(const QStringList &paths) const
{
    // The folders of a way are the same for every file of a folder: they
    // are looked at once a folder (each look opens the way from the top of
    // the sync folder), and each file on its own, for a link in its place.
    QHash<QString, bool> plainFolders;
    QStringList linked;
    for (const QString &rel : paths) {
        const QString folder = QFileInfo(rel).path();
        auto known = plainFolders.constFind(folder);
        if (known == plainFolders.cend())
            known = plainFolders.insert(folder, mLinks.tree.hasPlainFolders(rel));
        // A file that cannot be looked at (other than one not there yet) is
        // not taken for a plain one.
        struct stat entry {};
        const bool looked = ::lstat(QFile::encodeName(full(rel)).constData(), &entry) == 0;
        const bool isLink = looked ? S_ISLNK(entry.st_mode) : errno != ENOENT;
        if (!*known || isLink)
            linked.append(rel);
    }
    return linked;
}

void SyncDownloadRun::startProgress(const QStringList &paths)
{
    qint64 bytes = 0;
    for (const QString &rel : paths)
        bytes += mDownloads.value(rel).value(QStringLiteral("size")).toLongLong();
    mLinks.progress.SetTotalRestoreCount(paths.size());
    mLinks.progress.SetTotalRestoreSize(bytes);
    mDownload.setTotalRestoreSize({bytes});
    mLinks.progress.ResetNecessaryVariablesForRestore();
    mLinks.progress.SetQueriedForRestore(true);
    mLinks.progress.setRunStart(false, QDateTime::currentMSecsSinceEpoch() / 1000.0);
}

StovaBackupManager::Outcome SyncDownloadRun::StartRestore(const QStringList &ordered, qint64 splitPoint)
{
    mDownload.setSplitPoint(splitPoint);
    const StovaBackupManager::Outcome outcome = mDownload.start(ordered);
    mCycle.askServerAddressAgain();
    return outcome;
}

QStringList SyncDownloadRun::splitArraySizeWise(const QList<std::pair<QString, qint64>> &sizes, qint64 *splitPoint)
{
    QStringList groups[2];
    qint64 totals[2] = {0, 0};
    for (const auto &[path, size] : sizes) {
        const int group = totals[1] > totals[0] ? 0 : 1;
        groups[group].append(path);
        totals[group] += size;
    }
    *splitPoint = groups[0].size();
    return groups[0] + groups[1];
}

void SyncDownloadRun::fileFetched(const QString &relativePath, const QString &refId, bool inSync)
{
    const SyncFileRecord now = SyncFileRecord::of(full(relativePath));
    const QVariantMap item = mDownloads.value(relativePath);
    if (!SyncServerMemory::holdsFetchedCopy(now, item, inSync)) {
        // Changed, or renamed, since the tool wrote it: an edit of the
        // copy fetched, which goes up after the run. Its upload must
        // still know the server copy it follows, or it cannot tell that
        // the path went away (renamed) or was replaced on the server
        // meanwhile; and once the user's rename has moved that copy on
        // the server (with a new id), the echo of the rename is known as
        // this copy by what the listing said of it.
        mLinks.serverMemory.remember(relativePath, {item.value(QStringLiteral("ref_id"), refId).toString(), listedState(item),
                                                    item.value(QStringLiteral("file_ver")).toLongLong(), false});
        return;
    }
    mLinks.excluded.addToAvoidBackup(relativePath, now);
    mCycle.noteServerContent(relativePath, now, item, refId);
    mSyncedDown.append(relativePath);
    mLinks.sessionLog.logSessionFile(mRestoreSessionFilePath, false, relativePath, now.size);
    mLinks.summary.setRecentlyModifiedItems(relativePath, QStringLiteral(" - Synced down"));
}

QStringList SyncDownloadRun::keepSameContentHere(const QHash<QString, QVariantMap> &items,
                                                 const QHash<QString, SyncFileRecord> &here)
{
    QHash<QString, SyncFileRecord> before;
    QStringList fullPaths;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const QString listed = it->value(QStringLiteral("chksum")).toString();
        const SyncFileRecord local = here.value(it.key());
        if (listed.isEmpty() || listed == kNotAvailable || !local.exists || local.isFolder
            || local.size != it->value(QStringLiteral("size")).toLongLong())
            continue;
        before.insert(it.key(), local);
        fullPaths.append(full(it.key()));
    }
    QStringList same;
    if (fullPaths.isEmpty())
        return same;
    const QHash<QString, QString> checksums = mCycle.checksumsOf(fullPaths);
    for (auto it = checksums.cbegin(); it != checksums.cend(); ++it) {
        const QVariantMap item = items.value(it.key());
        const SyncFileRecord now = SyncFileRecord::of(full(it.key()));
        // Written while the checksum was taken: the new content decides later.
        if (it.value() != item.value(QStringLiteral("chksum")).toString() || !now.sameState(before.value(it.key())))
            continue;
        SyncTrace::daemon(QStringLiteral("%1 holds the content of the server's newer copy: in sync, no conflict").arg(it.key()));
        mCycle.noteServerContent(it.key(), now, item, item.value(QStringLiteral("ref_id")).toString());
        same.append(it.key());
    }
    return same;
}

void SyncDownloadRun::takeBackFetchesCutShort()
{
    const QHash<QString, QVariantMap> left = mLinks.fetchLedger.left();
    if (left.isEmpty()) {
        mLinks.fetchLedger.end();
        return;
    }
    QHash<QString, SyncFileRecord> here;
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        here.insert(it.key(), SyncFileRecord::of(full(it.key())));
    // The listing's checksum decides where it gave one; else the size and
    // the server's time, which the tool gives each file it fetches, tell
    // the fetched copy as they do when a run reports it.
    const QStringList same = keepSameContentHere(left, here);
    int taken = int(same.size());
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        const QString listed = it->value(QStringLiteral("chksum")).toString();
        const SyncFileRecord local = here.value(it.key());
        if (same.contains(it.key()) || (!listed.isEmpty() && listed != kNotAvailable)
            || !SyncServerMemory::holdsFetchedCopy(local, *it, false))
            continue;
        mCycle.noteServerContent(it.key(), local, *it, it->value(QStringLiteral("ref_id")).toString());
        ++taken;
    }
    SyncTrace::daemon(QStringLiteral("%1 of %2 file(s) of a download cut short hold the copy fetched: in sync").arg(taken).arg(left.size()));
    mCycle.writeSyncedRows();
    mLinks.seals.flush();
    mLinks.fetchLedger.end();
}

void SyncDownloadRun::tellDownloaded(const QSet<QString> &existedBefore)
{
    if (mSyncedDown.isEmpty())
        return;
    if (mSyncedDown.size() == 1) {
        const QString rel = mSyncedDown.first();
        mCycle.showNotice(existedBefore.contains(rel) ? QStringLiteral("N1003||%1::%2").arg(SyncListingSummary::noticeName(rel), rel)
                                                      : QStringLiteral("N1034||%1||added::%2").arg(SyncListingSummary::noticeName(rel), rel));
        return;
    }
    const bool updated = std::any_of(mSyncedDown.cbegin(), mSyncedDown.cend(),
                                     [&existedBefore](const QString &rel) { return existedBefore.contains(rel); });
    mCycle.showNotice(QStringLiteral("N1007||%1||%2")
                          .arg(mSyncedDown.size())
                          .arg(updated ? QStringLiteral("updated") : QStringLiteral("added")));
}

void SyncDownloadRun::removeFoldersOfMissedDownloads(const QStringList &wanted)
{
    // A folder made to hold a download the server no longer had (the
    // listing was stale: the copy went away or was renamed meanwhile) is no
    // folder of the server's: kept, it would stay here alone, never sent.
    // Only a failed run's misses count: a file that landed and that the user
    // moved away at once leaves its folder as the user left it.
    const QSet<QString> landed(mSyncedDown.cbegin(), mSyncedDown.cend());
    for (const QString &rel : wanted) {
        if (!landed.contains(rel) && !QFileInfo::exists(full(rel)))
            mCycle.removeEmptiedFolders(QFileInfo(rel).path());
    }
}
