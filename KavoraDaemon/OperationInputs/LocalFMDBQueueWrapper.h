#pragma once
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "KavoraDaemon/OperationInputs/KavoraLocalRestoreDatabase.h"

#include <QSemaphore>

#include <optional>

// The serial queue of a destination's master database ("<folder>/<user>.trenc"):
// the destination updater's inserts, the local-backup controller's deletes
// and the restore searches of local restores all pass through it. Work on
// one database file runs one piece at a time, whichever wrapper object it
// goes through, so two backups or a backup and a delete writing the same
// drive at once never lose a row to a busy database or to two first writers
// both making the master. Each piece runs on its caller's thread, which
// keeps the caller's rights (the profile's, on a drive the profile's user
// may write).
//
// Searches: folder versions (2), named files (3), a search key (4) and every
// file below a folder (5); another kind fails with its reason.
class LocalFMDBQueueWrapper : public KavoraLocalRestoreDatabase
{
public:
    enum Operation { Insert = 0, Delete = 1 };

    // The searching object, for any database path.
    LocalFMDBQueueWrapper() = default;
    // The writer of one database file.
    LocalFMDBQueueWrapper(const QString &databasePath, bool isDedupUser);

    // Insert: records of the direct update's layouts (12 values, or 13 with
    // the checksum second for a deduplicated account); Delete: stored paths,
    // "/" at the end for a folder and all below it. One transaction each;
    // false with *error, and the database as it was, when it cannot be
    // written; another operation writes nothing.
    bool updateLocalDatabase(const QVariantList &records, int operationType, QString *error);

    bool selectQueryLocalDatabase(const QString &databasePath, bool isDedupUser, const QVariantMap &request,
                                  QVariantList *rows, QString *error) override;
    // Folder versions, a search key and every file below a folder are read
    // from the database as the pieces are asked for, the database's queue
    // held until the pieces go; named files are read at once.
    std::unique_ptr<Pieces> selectQueryInPieces(const QString &databasePath, bool isDedupUser, const QVariantMap &request,
                                                QString *error) override;
    // Nothing is kept open between requests.
    void closeDatabase(const QString &) override {}

    QString databasePath() const { return mDatabasePath; }
    bool isDedupUser() const { return mIsDedupUser; }

    // One turn per database file for the daemon's life: the writes and
    // searches hold it while their connection is open, and a rebuilt file
    // takes the file's place under it, so that none of them has the file
    // open as its log goes. A search's answer may be let go on another
    // thread than the one that took the turn (a kept answer closes on a
    // later search's), so the turn is a semaphore of one, not a mutex.
    static QSemaphore &queueOf(const QString &databasePath);
    // Waits for the file's turn; the turn goes back when the result goes.
    [[nodiscard]] static QSemaphoreReleaser takeTurn(const QString &databasePath);

private:
    // The reader of a search read row by row: folder versions (2), a search
    // key (4), every file below a folder (5); null with *error when it
    // cannot be read; none for the kinds answered otherwise.
    static std::optional<std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>>
    readerFor(const QString &databasePath, const QVariantMap &request, QString *error);
    bool answerSelect(const QString &databasePath, const QVariantMap &request, QVariantList *rows, QString *error);

    QString mDatabasePath;
    bool mIsDedupUser = false;
};
