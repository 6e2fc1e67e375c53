#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

// The local backup database of a backup destination as the restore search
// asks it: the daemon's local-database subsystem installs the one object
// that answers (shared()); without it, restores from a local destination
// fail with a clear reason instead of waiting for an answer.
//
// Requests are {"operationType": n, "data": value}: 2 the rows of one
// folder version ({"RootPath", "folderVersionInfo"}), 3 the rows of named
// files ({folder: [names]}), 4 the rows that match {"SearchKey",
// "PathRootForSearch"}, 5 every file row below a folder path. Rows are
// dictionaries "FileModificationDate", "FileSize", "VersionInfo",
// "folderID", "mpcName", "encFilename" (and "FileName" for type 4).
class KavoraLocalRestoreDatabase
{
public:
    virtual ~KavoraLocalRestoreDatabase() = default;

    // Answers on the calling thread; false with *error when the database
    // cannot be read.
    virtual bool selectQueryLocalDatabase(const QString &databasePath, bool isDedupUser, const QVariantMap &request,
                                          QVariantList *rows, QString *error) = 0;
    // The database object of that path is no longer needed.
    virtual void closeDatabase(const QString &databasePath) = 0;

    // One answer read a piece at a time, in the order of the whole answer.
    // Let it go on the thread, and with the rights, that asked for it: the
    // database may stay open, and its file held, until then.
    class Pieces
    {
    public:
        virtual ~Pieces() = default;
        // Up to most rows into *piece (emptied first); false when none was
        // left, or when the read failed, with *error then set.
        virtual bool next(qsizetype most, QVariantList *piece, QString *error) = 0;
    };
    // Null with *error when the database cannot be read. This one reads
    // the whole answer of selectQueryLocalDatabase at once and lets each
    // piece of it go as it is handed out; a database that can read its
    // rows as they are asked for answers in its own way.
    virtual std::unique_ptr<Pieces> selectQueryInPieces(const QString &databasePath, bool isDedupUser,
                                                        const QVariantMap &request, QString *error);

    // Process-wide; safe from any thread. Null until installed.
    static std::shared_ptr<KavoraLocalRestoreDatabase> shared();
    static void setShared(std::shared_ptr<KavoraLocalRestoreDatabase> database);
};
