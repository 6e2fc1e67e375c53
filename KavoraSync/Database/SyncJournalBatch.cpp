/*
 * Tries to open a journal and a transaction in the constructor and ends both once, through
 * finish() or abandon(), whichever comes first. The destructor falls back to finish(), so a batch
 * that simply goes out of scope is committed. mDone turns later calls into no-ops, while the path
 * noted at opening still serves closedFile() after the close.
 */
#include "KavoraSync/Database/SyncJournalBatch.h"

#include "CommonSources/Utility/SafeArray.h"

#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Database/SyncPacing.h"

#include <QSet>

SyncJournalBatch::SyncJournalBatch(const QString &folder, const QString &user, Kind kind, Pacing pacing,
                                   Durability durability)
    : mPacing(pacing)
{
    if (durability == Durability::WithTheMaster)
        mJournal.writeJournalsWithoutDiskWaits();
    mOpen = kind == Kind::Main ? mJournal.initializewithDatabase(folder, user) : mJournal.initializeOBDatabase(folder, user);
    if (mOpen)
        mOpenPath = mJournal.journalPath();
    mJournal.beginTransaction();
}

SyncJournalBatch::~SyncJournalBatch()
{
    finish();
}

void SyncJournalBatch::entryDone()
{
    ++mEntries;
    if (mPacing.every <= 0 || mEntries % mPacing.every != 0)
        return;
    // Committing first means the transaction is not held open during the pause. With every = 50
    // this falls at entries 50, 100 and so on.
    if (mPacing.commitEachTime)
        mJournal.commitTransaction();
    SyncPacing::pause(mPacing.seconds);
    if (mPacing.commitEachTime)
        mJournal.beginTransaction();
}

void SyncJournalBatch::finish()
{
    if (mDone)
        return;
    mDone = true;
    mJournal.commitTransaction();
    mJournal.unInitializeDatabase();
}

QString SyncJournalBatch::closedFile() const
{
    return mOpenPath.isEmpty() ? QString() : SyncJournalFiles::closedPathOf(mOpenPath);
}

void SyncJournalBatch::abandon()
{
    if (mDone)
        return;
    mDone = true;
    mJournal.rollbackTransaction();
    mJournal.removeDataBase();
}

QStringList SyncJournalBatch::withoutDuplicates(const QStringList &entries)
{
    return SafeArray::CreateUniqueArray(entries);
}
