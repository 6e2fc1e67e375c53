#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

class SqlDatabaseQueue;

// The one database key of the daemon's databases (the backup-set file
// databases, the server mirrors, the temporary file tables of local backups).
// It is a setting whose default is the built-in key: the entry "DatabaseKey"
// of the property list at the path key "DatabaseKeySettingsPath", read only
// when that file belongs to this process's user and nobody else may read or
// write it.
class KVDatabaseKey
{
public:
    static QByteArray databaseKey();
    // Where the setting is read from.
    static QString settingsPath();
    // A database queue on the file, keyed with the database key.
    static std::shared_ptr<SqlDatabaseQueue> openKeyedQueue(const QString &path, QString *error = nullptr);
    // Rewrites a database file written without a key (by an earlier version)
    // as a keyed one in its place; the plain file is replaced only once the
    // keyed copy is complete. False, with the file untouched, when the file is
    // not a readable plain database.
    static bool encryptPlainDatabase(const QString &path, QString *error = nullptr);
};
