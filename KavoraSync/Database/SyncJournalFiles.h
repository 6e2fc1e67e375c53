#pragma once
#include <QString>
#include <QStringList>

// The files of dated journals: "<stamp>.<ext>.progress" while a writer
// appends rows, "<stamp>.<ext>" once closed and ready to merge ("trt" for the
// sync database and the checksum database, "obt" for out-of-box rows).
//
// The process keeps a list of the journals its writers have open. A
// ".progress" file that is not on that list belongs to a writer that died
// (a crash or a kill); recoverStale() closes it when it holds committed rows
// and removes it otherwise, so no committed row is lost and nothing blocks the
// merge order.
class SyncJournalFiles
{
public:
    SyncJournalFiles() = delete;

    static QString openSuffix(const QString &extension);    // ".trt.progress"
    static QString closedSuffix(const QString &extension);  // ".trt"
    // Where an open journal goes once closed (a closed path stays as it is).
    static QString closedPathOf(const QString &openPath);

    // Creates a new, empty open journal in the folder under a name no other
    // writer has, and notes it as open in this process. Empty on failure.
    static QString createOpenJournal(const QString &folder, const QString &extension);
    // Renames an open journal to its closed name and forgets it; false when
    // the rename failed (the journal then stays noted as open).
    static bool closeJournal(const QString &openPath);
    // Deletes an open journal (and its companion files) and forgets it.
    static void discardJournal(const QString &openPath);
    static bool isOpenInThisProcess(const QString &path);

    // File names (not paths) of the folder's journals of that extension, open
    // and closed, in time-stamp order.
    static QStringList journalNames(const QString &folder, const QString &extension);
    static bool isOpenName(const QString &name);

    // Makes a stale open journal mergeable: returns the closed path when it
    // held committed rows of the table, empty when it was removed (empty) or
    // set aside (unreadable). Nothing happens to a journal open in this
    // process.
    static QString recoverStale(const QString &openPath, const QString &table);
    // Recovers every stale open journal of the folder.
    static void recoverStaleJournals(const QString &folder, const QString &extension, const QString &table);

    // Removes a database file with its -wal, -shm and -journal companions.
    static void removeDatabaseFile(const QString &path);
};
