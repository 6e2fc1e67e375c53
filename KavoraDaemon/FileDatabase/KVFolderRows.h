#pragma once
#include <QString>
#include <QVariantList>

class SqlDatabase;

// Folder rows: the lookup of a folder's DIRID and the chain insert that adds
// a folder and its missing ancestors. All work on the caller's handle inside
// the caller's transaction; the folder path is always a bound value.
class KVFolderRows
{
public:
    // DIRID text of the folder's row (the last one found), null when there is none.
    static QString fetchDirid(SqlDatabase &db, const QString &folderPath);
    // The same among the rows of one computer (multi-computer layout).
    static QString fetchDiridForComputer(SqlDatabase &db, const QString &folderPath, const QString &mpcName);

    // Inserts the folder and its ancestors bottom-up until one exists (the
    // UNIQUE constraint refuses it) or "/" is reached; "/" never gets a row.
    // Returns the error code of the insert that ended the walk (0 when the
    // walk reached "/").
    static int insertChain(SqlDatabase &db, const QString &folderPath);
    // The same, also writing an empty SEEK_ID.
    static int insertChainForDedup(SqlDatabase &db, const QString &folderPath);
    // The same for one computer: rows carry an empty SEEK_ID and its name.
    static int insertChainForComputer(SqlDatabase &db, const QString &folderPath, const QString &mpcName);

    // Error codes of a busy, locked or unopenable database: worth a log line.
    static bool isBusyCode(int code);

private:
    static int walk(SqlDatabase &db, const QString &folderPath, const QString &sql, const QVariantList &tail);
};
