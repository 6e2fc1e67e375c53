#pragma once
#include "KavoraSync/Database/DataBaseWrapper.h"

#include <QString>

// One batch of journal rows: a facade of its own with a fresh journal in the
// database folder, one transaction (or one per `every` entries when the
// batch commits as it goes), the batch's pauses, and at the end a commit and
// the close that makes the journal mergeable. A batch that is abandoned
// leaves nothing behind.
class SyncJournalBatch
{
public:
    enum class Kind { Main, OutOfBox };
    struct Pacing
    {
        int every = 50;
        double seconds = 0.5;
        bool commitEachTime = false;
    };

    // AtClose: the close waits for the disk, so the journal on disk holds its
    // rows before it becomes mergeable. WithTheMaster: neither its commits
    // nor its close wait for the disk, and the caller brings the master onto
    // the disk once the journal is merged; for rows a walk of the sync folder
    // finds again when a power cut loses them (new and changed files).
    enum class Durability { AtClose, WithTheMaster };

    SyncJournalBatch(const QString &folder, const QString &user, Kind kind, Pacing pacing,
                     Durability durability = Durability::AtClose);
    ~SyncJournalBatch();
    SyncJournalBatch(const SyncJournalBatch &) = delete;
    SyncJournalBatch &operator=(const SyncJournalBatch &) = delete;

    kavora::sync::DataBaseWrapper &journal() { return mJournal; }
    bool isOpen() const { return mOpen; }
    // Counts one entry (written or skipped) and takes the pause that falls due.
    void entryDone();
    // Commits and closes the journal.
    void finish();
    // The journal's file once closed, where the merge takes it from (empty
    // when no journal could be opened).
    QString closedFile() const;
    // Rolls back and deletes the journal.
    void abandon();

    // The entries in their first order, each once.
    static QStringList withoutDuplicates(const QStringList &entries);

private:
    kavora::sync::DataBaseWrapper mJournal;
    QString mOpenPath;
    Pacing mPacing;
    qint64 mEntries = 0;
    bool mOpen = false;
    bool mDone = false;
};
