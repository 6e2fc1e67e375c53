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

    // Process-wide; safe from any thread. Null until installed.
    static std::shared_ptr<KavoraLocalRestoreDatabase> shared();
    static void setShared(std::shared_ptr<KavoraLocalRestoreDatabase> database);
};
