#pragma once
#include <QString>

// The engine's look at its sync database before anything reads or merges
// into it. A file that is not a database (overwritten, or filled with junk
// by a disk fault), one SQLite finds damaged, or one that lost its table
// while the engine had listed the account before (cut to nothing) is set
// aside beside itself as "<name>.corrupt-<time>" with its log and index,
// as the content seals are: left in place, every merge of a journal into it
// failed for ever and no local change was recorded again. A database that
// is gone although the account was listed before is lost the same way.
// Either way the engine rebuilds its record from the folder, its content
// seals and a listing of the whole account, and tells the user.
class SyncDatabaseRepair
{
public:
    enum class Finding {
        Sound,    // in use as it is (or not made yet on a first start)
        SetAside, // damaged, and moved out of the way
        Lost,     // gone although the account was listed before
        Stuck     // damaged, but could not be moved out of the way
    };

    // masterPath: the sync database; listedBefore: the engine has listed
    // the account before (its listing index is past the first), so its own
    // database, with its table, must be there.
    explicit SyncDatabaseRepair(const QString &masterPath, bool listedBefore);

    Finding finding() const { return mFinding; }
    // A damaged file that could not be moved stays in use: a rebuild would
    // list the whole account again into a database that records nothing,
    // and a later start, once the file can be moved, repairs it.
    bool needsRebuild() const { return mFinding == Finding::SetAside || mFinding == Finding::Lost; }
    // Where the damaged file went (SetAside), else empty.
    QString asidePath() const { return mAside; }
    // Why the file was found damaged or lost.
    QString reason() const { return mReason; }

private:
    void inspect(const QString &masterPath, bool listedBefore);
    void setAside(const QString &masterPath);

    Finding mFinding = Finding::Sound;
    QString mAside;
    QString mReason;
};
