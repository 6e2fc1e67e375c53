#pragma once
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>

// Applies one closed journal to the master database inside one exclusive
// transaction: the master's table is created or brought to the current
// layout, every journal row is applied in the order the writer wrote it, the
// journal's name is recorded as taken in, and all of it is committed at once.
// When any step fails the transaction is rolled back: the master stays as it
// was and the journal must be kept for another try.
//
// An inserted path that already has a master row is reconciled:
//  R1 CDP "1": the journal's state replaces the master's (a transfer's own
//     record, whatever its time);
//  a row with a checksum and a modification time the same or later than
//     the master's updates BKSET_LMD, nothing else;
//  any other row is what the folder showed of the file, and marks it to be
//     uploaded with its time and size, whichever way the time moved; only
//     a master row waiting for its download keeps its state against an
//     earlier time (the local copy the download replaces).
// A reference id that is "NA", empty or blank never replaces a stored one.
class SyncJournalMerger
{
public:
    enum class Target { Main, OutOfBox };

    struct Outcome
    {
        enum class Status { Merged, AlreadyMerged, Failed };
        Status status = Status::Failed;
        QString error;
        SqlDatabase::ErrorKind errorKind = SqlDatabase::ErrorKind::None;
        // The failure lies with the journal itself (unreadable or damaged).
        bool journalAtFault = false;
        // An existing file was marked to be uploaded again.
        bool uploadSetChanged = false;
        qint64 rowsApplied = 0;
    };

    SyncJournalMerger(SqlDatabase &journal, const QString &journalName, Target target);

    // Opens the master for this merge alone (created when missing).
    Outcome mergeInto(const QString &masterFile);
    // Merges through a connection to the master that the caller keeps open.
    Outcome mergeInto(SqlDatabase &master);

    static void setRowObserver(std::function<void(qint64 rowsApplied)> observer);

private:
    using Row = QHash<QString, QVariant>;

    bool prepareSchema();
    bool migrateMainTable();
    bool alreadyMerged(bool *merged);
    bool applyRows();
    bool applyRow(const Row &row);
    bool applyInsert(const Row &row);
    bool reconcile(const Row &row, const Row &master);
    static bool waitsForDownload(const Row &master);
    bool applyDelete(const QString &path);
    bool applyUpdate(const Row &row);
    bool applyRename(const Row &row);
    bool moveOwnRow(const QString &oldPath, const QString &newPath, const Row &row, bool *moved);
    bool recordUnknownTarget(const QString &newPath, const Row &row);
    bool updateState(const QString &path, const QVariantList &state);
    bool readMasterRow(const QString &path, Row *row, bool *found);
    QVariantList masterValues(const QString &path, const Row &row, const Row &source) const;
    bool fail(SqlDatabase &db, bool journalAtFault = false);
    bool fail(const QString &message, SqlDatabase::ErrorKind kind = SqlDatabase::ErrorKind::Failed);
    void pace(qint64 rowsRead) const;

    QString mainTable() const;
    QString tempTable() const;
    bool hasRefId() const { return mTarget == Target::Main; }

    SqlDatabase &mJournal;
    SqlDatabase *mMaster = nullptr;
    QString mJournalName;
    Target mTarget;
    QStringList mMasterColumns;
    Outcome mOutcome;
};
