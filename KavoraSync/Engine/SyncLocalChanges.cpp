// Local change capture, in this order: the watcher's notices (on its
// thread) become uploads, deletions and renames for the server, each held
// in the ledger of local changes and, for deletions and renames, in the
// record of those not sent yet; at the start a walk finds what changed while
// the engine was stopped, and the renames and deletions whose events a stop
// lost go again; a walk after dropped notices finds what they said.
#include "KavoraSync/Engine/SyncLocalChanges.h"

#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"

#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/FolderEnumuration.h"
#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "KavoraSync/Engine/SyncLocalRenameRule.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Hands each file a folder walk finds to a function.
class FoundFiles : public folderEnumeratorDelegateProtocol1
{
public:
    explicit FoundFiles(std::function<void(const QString &)> found) : mFound(std::move(found)) {}
    void didFoundFile(const QString &path) override { mFound(path); }

private:
    std::function<void(const QString &)> mFound;
};

} // namespace

SyncLocalChanges::SyncLocalChanges(Cycle &cycle, const Links &links, QString syncRoot)
    : mCycle(cycle), mLinks(links), mSyncRoot(std::move(syncRoot))
{
}

SyncLocalChanges::~SyncLocalChanges() = default;

QString SyncLocalChanges::relative(const QString &fullPath) const
{
    return SyncFileRecord::relativePath(QDir::cleanPath(fullPath), mSyncRoot);
}

void SyncLocalChanges::startWatching()
{
    mWatcher = std::make_unique<NEWFSEventWatcher>(
        [this](const NEWFSEventWatcher::Event &event) { onWatcherEvent(event); },
        [this](const std::function<void()> &handOver) {
            // A deletion asks the database for the file's row: opened
            // for each, a burst of thousands (a build's scratch files)
            // held back the overflow's look behind it for minutes.
            mCycle.withDatabaseOpen(handOver);
        });
    mWatching = mWatcher->startWatching(mSyncRoot);
}

void SyncLocalChanges::stopWatching()
{
    if (mWatcher)
        mWatcher->stopWatching();
}

void SyncLocalChanges::watchTree(const QString &fullFolder)
{
    if (mWatcher)
        mWatcher->watchTree(fullFolder);
}

void SyncLocalChanges::watchAgainIfDown()
{
    if (mWatcher && !mWatching)
        watchAgain();
}

void SyncLocalChanges::lookIfNoticesLost()
{
    if (mNoticesLost.exchange(false))
        lookForLostNotices();
}

void SyncLocalChanges::sendDeletionsTheQueueLost()
{
    const QVariantMap unsent = mCycle.unsentEvents();
    if (unsent.isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("%1 rename(s) and %2 deletion(s) made here before the engine stopped wait for the server")
                          .arg(unsent.value(QStringLiteral("3")).toMap().size())
                          .arg(unsent.value(QStringLiteral("4")).toMap().size()));
    QStringList stale = sendRenamesTheQueueLost(unsent.value(QStringLiteral("3")).toMap());
    // A deletion whose event did not outlive the engine's end (it waited in
    // memory for its queue file, or was in the run under way) has lost its
    // row too: nothing else would send it, and the next listing would bring
    // the file back. One the server did already is found missing there.
    const QSet<QString> queued = mCycle.queuedDeletions();
    const QVariantMap deletions = unsent.value(QStringLiteral("4")).toMap();
    for (auto it = deletions.cbegin(); it != deletions.cend(); ++it) {
        const QString &rel = it.key();
        if (queued.contains(rel))
            continue;
        const QFileInfo now(full(rel));
        // Made again since, or left out of sync: no deletion waits.
        if (now.exists() || now.isSymLink() || mCycle.isUnselected(rel)) {
            stale.append(rel);
            continue;
        }
        SyncTrace::daemon(QStringLiteral("%1 was deleted here before the engine stopped: its deletion goes again").arg(rel));
        sendLocalDeletion(rel);
    }
    mCycle.forgetUnsentEvents(stale);
}

QStringList SyncLocalChanges::sendRenamesTheQueueLost(const QVariantMap &renames)
{
    // The rename moved the file's row to its new name at once: lost with
    // its event, nothing else sends it, the new name never goes up and the
    // next listing brings the old name back. One the server did already
    // finds the old name missing there and goes up under its new name.
    const QSet<QString> queued = mCycle.queuedRenames();
    QStringList stale;
    for (auto it = renames.cbegin(); it != renames.cend(); ++it) {
        const QString &oldRel = it.key();
        if (queued.contains(oldRel))
            continue;
        const QString newRel = it.value().toMap().value(kColumnRenamedFrom).toString();
        const QFileInfo before(full(oldRel));
        const QFileInfo after(full(newRel));
        // Made again under its old name, renamed or deleted further, or
        // moved out of sync since: what the walk found stands instead.
        if (newRel.isEmpty() || newRel == oldRel || before.exists() || before.isSymLink() || !after.exists()
            || after.isSymLink() || mCycle.isUnselected(oldRel) || mCycle.isUnselected(newRel) || mLinks.excluded.shouldExcludeFile(after.filePath())) {
            stale.append(oldRel);
            continue;
        }
        SyncTrace::daemon(
            QStringLiteral("%1 was renamed here to %2 before the engine stopped: its rename goes again").arg(oldRel, newRel));
        mLinks.ledger.setLocallyGone(oldRel, true);
        queueRename(oldRel, newRel);
    }
    return stale;
}

void SyncLocalChanges::rememberDeletedCopy(const QString &relativePath)
{
    // Read before the deletion takes the row away.
    const QVariantMap row = mCycle.syncRow(relativePath);
    const QString stored = row.value(QStringLiteral("ref_id")).toString();
    mLinks.ledger.rememberDeletedCopy(relativePath, stored == kNotAvailable ? QString() : stored);
    // Until the server deleted it too.
    mCycle.keepUnsentDeletion(relativePath, QVariantList{row.value(QStringLiteral("lmd")).toString(),
                                                         row.value(QStringLiteral("size")).toString(), QString(),
                                                         QStringLiteral("4")});
}

void SyncLocalChanges::queueRename(const QString &oldPath, const QString &newPath)
{
    // One step for the pass that drops the marks of renames already sent:
    // it never sees the mark without the rename behind it.
    mLinks.ledger.addPendingRename(newPath, [&] {
        mCycle.queueRenameEvent(oldPath, newPath);
    });
    // Until the server renamed it too.
    const SyncFileRecord now = SyncFileRecord::of(full(newPath));
    mCycle.keepUnsentRename(oldPath, QVariantList{now.modified, QString::number(now.size), newPath, QStringLiteral("3")});
}

void SyncLocalChanges::forgetHiddenListsFor(const NEWFSEventWatcher::Event &event)
{
    using Kind = NEWFSEventWatcher::Kind;
    SyncHiddenNames &lists = mLinks.excluded.hiddenNames();
    // A folder gone or moved may come back under the same path with another
    // list; such notices are few beside the files' own.
    if (event.kind == Kind::Overflow || event.kind == Kind::Deleted || event.kind == Kind::Renamed) {
        lists.forgetAll();
        return;
    }
    const QFileInfo named(event.path);
    if (named.fileName() == QLatin1String(SyncHiddenNames::kListName))
        lists.forgetFolder(named.path());
}

void SyncLocalChanges::onWatcherEvent(const NEWFSEventWatcher::Event &event)
{
    using Kind = NEWFSEventWatcher::Kind;
    // Before the notice is judged: a list changed is read anew for it.
    forgetHiddenListsFor(event);
    switch (event.kind) {
    case Kind::Overflow:
        // The kernel dropped notices: the next pass looks the folder through.
        SyncTrace::daemon(QStringLiteral("File notices were lost: the sync folder is looked through for changes and deletions"));
        mNoticesLost = true;
        mCycle.runPassSoon(0);
        return;
    case Kind::Changed:
        if (!event.isFolder)
            handleFileChange(event.path);
        return;
    case Kind::Created: {
        // A new file is looked at once, by its handling, which leaves a link
        // and what is not synced alone.
        if (!event.isFolder) {
            handleFileChange(event.path);
            return;
        }
        if (mLinks.excluded.shouldExcludeFile(event.path) || mCycle.isUnselected(relative(event.path)))
            return;
        const QString rel = relative(event.path);
        walk(event.path, false);
        const bool empty = QDir(event.path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!mLinks.excluded.isInCreateFolderList(rel) && empty && mLinks.nameChecker.checkForPathCompatiblityOfFolder(event.path))
            mCycle.queueFolder(rel);
        // Folders made with it in one go (mkdir -p) came before the watch
        // on this one: their own notices never come.
        if (!empty)
            queueEmptyFolders(event.path);
        return;
    }
    case Kind::Deleted: {
        const QString rel = relative(event.path);
        // A folder this engine made is gone: one made again by the user is
        // the user's new folder. The kernel may tell of a folder's end by its
        // own watch, which does not say it was a folder, and of a tree's end
        // by its top alone.
        mLinks.excluded.forgetFolderCreationsAt(rel);
        // A name ending in a blank never went to the server; gone, it waits
        // for no rename.
        if (!mLinks.nameChecker.isCompatible(event.path)) {
            mLinks.nameChecker.RemoveFromWhiteSpaceRelatedFiles(event.path);
            return;
        }
        if (mLinks.excluded.shouldExcludeFile(event.path) || mCycle.isUnselected(rel) || mLinks.excluded.isAutoDeleteHapend(rel))
            return;
        // A move this engine just made whose far end is in a folder not
        // watched yet: the kernel tells it as this deletion.
        if (mLinks.excluded.isInRestoreList(event.path))
            return;
        // There again (a download put it back, or the user made it anew):
        // the event of its return tells the rest.
        if (QFileInfo::exists(event.path))
            return;
        if (mLinks.excluded.isfolderInRestoreList(rel)) {
            // Its download (or that of a file in the folder) may still bring
            // it back: decided once the run ends, which also sends what the
            // user threw away of a folder the download made again.
            mLinks.ledger.addGoneWhileRestoring(rel);
            return;
        }
        sendLocalDeletion(rel);
        return;
    }
    case Kind::Renamed: {
        // A move into a folder left out of sync leaves sync like a deletion.
        // A name ending in a blank is not on the server: renamed to a name
        // the other platforms can hold, it arrives there like a new one.
        const QString oldRel = relative(event.path);
        const QString newRel = relative(event.newPath);
        // A restore moved the local file aside (no hard link there) while it
        // writes a version in its place: it stays the server's file, and
        // comes back under its name or gives way to the restored copy.
        if (!event.isFolder && KavoraRestoreExistingFiles::isSecondName(QFileInfo(event.newPath).fileName()))
            return;
        SyncLocalRenameRule::Facts facts;
        facts.oldLeftOut = mLinks.excluded.shouldExcludeFile(event.path) || mCycle.isUnselected(oldRel) || !mLinks.nameChecker.isCompatible(event.path);
        // The tool's own partial file put in place as a file the download
        // brings: taken for new or left out, its notice ends in nothing, and
        // a set of thousands cost the rules and a look at each new name.
        if (facts.oldLeftOut && !event.isFolder && mLinks.excluded.isfileInRestoreSet(newRel))
            return;
        facts.newLeftOut = mLinks.excluded.shouldExcludeFile(event.newPath) || mCycle.isUnselected(newRel);
        facts.newCompatible = mLinks.nameChecker.isCompatible(event.newPath);
        facts.ownRename = [&] { return mLinks.excluded.isAutoRenameHapend(oldRel, newRel); };
        switch (SyncLocalRenameRule::decide(facts)) {
        case SyncLocalRenameRule::As::Nothing:
            return;
        case SyncLocalRenameRule::As::Created:
            onWatcherEvent({Kind::Created, event.newPath, QString(), event.isFolder});
            return;
        case SyncLocalRenameRule::As::Deleted:
            onWatcherEvent({Kind::Deleted, event.path, QString(), event.isFolder});
            return;
        case SyncLocalRenameRule::As::DeletedAndCreated:
            // Gone from the server under its old name; back once renamed.
            onWatcherEvent({Kind::Deleted, event.path, QString(), event.isFolder});
            onWatcherEvent({Kind::Created, event.newPath, QString(), event.isFolder});
            return;
        case SyncLocalRenameRule::As::Rename:
            break;
        }
        const QStringList edited = mLinks.ledger.takeDirtyAt(oldRel);
        mLinks.seals.move(oldRel, newRel);
        mLinks.ledger.setLocallyGone(oldRel, true);
        queueRename(oldRel, newRel);
        // A file just downloaded has its row only in memory until the run
        // ends: written now, it is there for the rename to move.
        mCycle.writeSyncedRows();
        mCycle.recordRename(oldRel, newRel);
        // An edit not yet uploaded follows the file to its new name: the
        // database row the rename moves still describes the older content.
        for (const QString &rel : edited)
            handleFileChange(full(newRel + rel.mid(oldRel.size())));
        // An edit whose own event came after the rename (the file was gone
        // by then) shows only against the row of the old name.
        if (!event.isFolder && !edited.contains(oldRel) && mCycle.locallyChanged(oldRel, SyncFileRecord::of(event.newPath)))
            handleFileChange(event.newPath);
        mLinks.ledger.moveSyncedStates(oldRel, newRel);
        return;
    }
    }
}

void SyncLocalChanges::sendLocalDeletion(const QString &relativePath)
{
    mLinks.ledger.markDirty(relativePath, false);
    mLinks.seals.forget(relativePath);
    mLinks.ledger.setLocallyGone(relativePath, true);
    mCycle.queueDeletion(relativePath);
    mCycle.deletionMade(relativePath);
    mCycle.writeSyncedRows();
    rememberDeletedCopy(relativePath);
    mCycle.forgetRow(full(relativePath));
}

bool SyncLocalChanges::handleFileChange(const QString &fullPath, const SyncFileRecord *lookedNow)
{
    const QString rel = relative(fullPath);
    if (rel.isEmpty() || mCycle.isUnselected(rel) || mLinks.excluded.isfileInRestoreSet(rel))
        return false;
    // A link is left alone (it shows as not there); the one look that tells
    // it serves the rules' link check too (with included file types set,
    // the rules still look whether it is a file).
    const SyncFileRecord now = lookedNow ? *lookedNow : SyncFileRecord::ofEntry(fullPath);
    if (!now.exists || now.isFolder || mLinks.excluded.shouldExcludeLookedFile(fullPath)
        || mLinks.excluded.filterversionRestoredFile(rel, now))
        return false;
    if (!mLinks.nameChecker.checkPathCompatiblityOfFile(fullPath))
        return false; // goes up once renamed
    // A late event of a state already uploaded or downloaded marks no change
    // (the database row still goes through the upload query, which records
    // it as sent).
    if (!mCycle.syncedAs(rel, now))
        mLinks.ledger.markDirty(rel, true);
    mCycle.backUp(fullPath);
    return true;
}

void SyncLocalChanges::walk(const QString &folder, bool findDeletions)
{
    // Each file met asks the database for its row: one connection serves the walk.
    mCycle.withDatabaseOpen([&] { walkOpen(folder, findDeletions); });
}

void SyncLocalChanges::walkOpen(const QString &folder, bool findDeletions)
{
    // The walker passes links over.
    if (mWalksStopped)
        return;
    FolderEnumuration walker;
    FoundFiles found([this, &walker](const QString &path) {
        if (mWalksStopped) {
            walker.shouldEnumerateFolder(false);
            return;
        }
        takeWalkedFile(path);
    });
    walker.setDelegate(&found);
    walker.shouldEnumerateFolder(true);
    walker.getFolderSize({folder});
    if (findDeletions)
        afterWalk(folder, true);
}

void SyncLocalChanges::takeWalkedFile(const QString &fullPath)
{
    // One look at each file serves the rules' link check and the change test.
    const SyncFileRecord now = SyncFileRecord::ofEntry(fullPath);
    // Gone since the walker met it, or a link: nothing to send. A folder
    // has no row: the walk's end looks at the empty ones.
    if (!now.exists || now.isFolder || mLinks.excluded.shouldExcludeLookedFile(fullPath))
        return;
    if (mCycle.locallyChanged(relative(fullPath), now))
        handleFileChange(fullPath, &now);
}

void SyncLocalChanges::enumerate(const QStringList &folders, bool findDeletions, const std::function<void()> &walkFiles)
{
    mCycle.withDatabaseOpen([&] {
        if (mWalksStopped)
            return;
        walkFiles();
        for (const QString &folder : folders)
            afterWalk(folder, findDeletions);
    });
}

void SyncLocalChanges::afterWalk(const QString &folder, bool findDeletions)
{
    // Cut short by a stop: the look for deletions waits for the next start's walk.
    if (mWalksStopped)
        return;
    queueEmptyFolders(folder);
    if (!findDeletions)
        return;
    for (const QString &rel : syncedFilesGone()) {
        if (!ExcludedFilesCollections::isExcludedName(rel) && !mLinks.excluded.shouldExcludeUserFile(full(rel)) && !mCycle.isUnselected(rel)) {
            SyncTrace::daemon(QStringLiteral("%1 was deleted while the engine was stopped").arg(rel));
            rememberDeletedCopy(rel);
            mCycle.queueDeletion(rel);
            mCycle.forgetRow(rel);
        }
    }
}

void SyncLocalChanges::lookForLostNotices()
{
    // On the cycle's thread, as the look at the start: what changed is found
    // by a walk, and each file the rows hold as synced that is gone is
    // handled as the notice of its deletion would have been.
    walk(mSyncRoot, false);
    for (const QString &rel : syncedFilesGone()) {
        SyncTrace::daemon(QStringLiteral("%1 went without a notice").arg(rel));
        onWatcherEvent({NEWFSEventWatcher::Kind::Deleted, full(rel), QString(), false});
    }
}

QStringList SyncLocalChanges::syncedFilesGone()
{
    QStringList gone;
    for (const QString &rel : mCycle.syncedRows()) {
        if (!QFileInfo::exists(full(rel)))
            gone.append(rel);
    }
    return gone;
}

void SyncLocalChanges::queueEmptyFolders(const QString &folder)
{
    if (mWalksStopped)
        return;
    // Empty folders are known to the server only by their creation; making
    // one again there is harmless.
    QDirIterator folders(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
    while (!mWalksStopped && folders.hasNext()) {
        const QString path = folders.next();
        // A folder this engine made for the server's files is the server's
        // already: sent back, each came back to every computer as a new
        // folder, and each of them listed again.
        if (!mLinks.excluded.shouldExcludeFile(path) && !mCycle.isUnselected(relative(path))
            && !mLinks.excluded.isFolderCreationAvoided(relative(path))
            && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            && mLinks.nameChecker.checkForPathCompatiblityOfFolder(path))
            mCycle.queueFolder(relative(path));
    }
}

void SyncLocalChanges::watchAgain()
{
    // inotify instances are shared by all of a user's programs and can run
    // out for a while; unwatched, no local change would ever go up.
    mWatching = mWatcher->startWatching(mSyncRoot);
    if (!mWatching)
        return;
    SyncTrace::daemon(QStringLiteral("The sync folder is watched now; what changed meanwhile is looked for"));
    walk(mSyncRoot, true);
}

bool SyncLocalChanges::noticesOnTheirWay() const
{
    return mNoticesLost || (mWatcher && mWatching && !mWatcher->isCaughtUp());
}
