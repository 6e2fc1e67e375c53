/*
 * Settles, while the object is constructed, whether the sync database can stay in use, and logs
 * every outcome but a sound one. The checks run in order: the file exists, is not empty, opens,
 * passes its check and has its main table. Damage found on the way leads to setAside(), which
 * records whether the file could be moved.
 */
#include "KavoraSync/Database/SyncDatabaseRepair.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QFileInfo>

SyncDatabaseRepair::SyncDatabaseRepair(const QString &masterPath, bool listedBefore)
{
    inspect(masterPath, listedBefore);
    if (mFinding == Finding::SetAside)
        SyncTrace::daemon(QStringLiteral("The sync database at %1 was damaged (%2) and is set aside as %3; it is rebuilt "
                                         "from the folder and the account")
                              .arg(masterPath, mReason, mAside));
    else if (mFinding == Finding::Lost)
        SyncTrace::daemon(QStringLiteral("The sync database at %1 is lost (%2); it is rebuilt from the folder and the account")
                              .arg(masterPath, mReason));
    else if (mFinding == Finding::Stuck)
        SyncTrace::daemon(QStringLiteral("The sync database at %1 is damaged (%2); it is left as it is until it can be set aside")
                              .arg(masterPath, mReason));
}

void SyncDatabaseRepair::inspect(const QString &masterPath, bool listedBefore)
{
    if (!QFileInfo::exists(masterPath)) {
        // On a first start a missing file is normal, and the finding stays Sound.
        if (listedBefore) {
            mFinding = Finding::Lost;
            mReason = QStringLiteral("the file is gone");
        }
        return;
    }
    // Cut to nothing: not opened, which would write a new header into it.
    if (listedBefore && QFileInfo(masterPath).size() == 0) {
        mReason = QStringLiteral("the file is empty");
        setAside(masterPath);
        return;
    }
    bool damaged = false;
    {
        // Lives only in this block, so the database object is gone before setAside() moves its
        // file.
        SqlDatabase database;
        QString error;
        if (!database.open(masterPath, &error)) {
            // Only damage is repaired: a file that cannot be opened for
            // another reason (its folder's permissions, a full disk) is left
            // as it is and tells at its next use.
            damaged = database.lastErrorKind() == SqlDatabase::ErrorKind::Corrupt;
        } else if (!database.isIntact(&error)) {
            // A check that failed for a reason other than corruption leaves the file in place and
            // the finding Sound.
            damaged = database.lastErrorKind() == SqlDatabase::ErrorKind::Corrupt;
        } else if (listedBefore && !database.tableExists(kMainTable)) {
            // The file can pass its check and still lack the table, so the reason is written here
            // by hand.
            damaged = true;
            error = QStringLiteral("its table is gone");
        }
        if (!damaged)
            return;
        mReason = error.isEmpty() ? QStringLiteral("it does not pass its check") : error;
    }
    setAside(masterPath);
}

void SyncDatabaseRepair::setAside(const QString &masterPath)
{
    // An empty result means the move failed, which makes the finding Stuck.
    mAside = SqlDatabase::setAside(masterPath);
    mFinding = mAside.isEmpty() ? Finding::Stuck : Finding::SetAside;
    if (mAside.isEmpty())
        mReason += QStringLiteral("; it could not be set aside");
}
