/*
 * Keeps one journal transaction open from construction until finish() or abandon() and sends each
 * accepted deletion or rename into it. mActive gates every step: it is set for a deduplicated
 * account and cleared by whichever ending comes first, so the destructor's finish() then does
 * nothing.
 */
#include "KavoraSync/Database/SyncChecksumMirror.h"

#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

SyncChecksumMirror::SyncChecksumMirror(const QString &folder, const QString &user, const Traces &traces)
    : mFolder(folder)
    , mUser(user)
    , mTraces(traces)
{
    const SyncCycleServices *cycle = SyncCycleServices::sharedController();
    mActive = cycle && cycle->isAccountDedup();
    if (!mActive)
        return;
    mJournal.initializeDatabaseAtPath(mFolder, mUser, false);
    mJournal.beginTransaction();
}

SyncChecksumMirror::~SyncChecksumMirror()
{
    finish();
}

bool SyncChecksumMirror::shouldMirror(const QString &relativePath) const
{
    if (!mActive)
        return false;
    // Looked up per path, and for a rename under the old path; a soft link leaves no entry in the
    // journal, just its trace line.
    const bool softLink = KVDeDupDataBaseWraper::isBlinkRepoStoreOFDedupFileStatusIsOne(relativePath, mFolder, mUser);
    SyncTrace::daemon(softLink ? mTraces.skipped : mTraces.mirrored);
    return !softLink;
}

void SyncChecksumMirror::mirrorDelete(const QString &relativePath)
{
    if (shouldMirror(relativePath))
        mJournal.deleteRecord(relativePath, false);
}

void SyncChecksumMirror::mirrorRename(const QString &oldPath, const QString &newPath, const QString &folderFlag)
{
    if (shouldMirror(oldPath)) {
        mJournal.renameRecord({oldPath, newPath, folderFlag, kNotAvailable, kNotAvailable, kNotAvailable,
                               kNotAvailable, kNotAvailable},
                              false);
    }
}

void SyncChecksumMirror::finish()
{
    if (!mActive)
        return;
    // Cleared before the journal is closed, so a later finish(), abandon() or mirror call returns
    // at once.
    mActive = false;
    mJournal.commitTransaction();
    mJournal.unInitializeDatabase();
}

void SyncChecksumMirror::abandon()
{
    if (!mActive)
        return;
    mActive = false;
    mJournal.removeDataBase();
}
