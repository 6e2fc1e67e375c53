#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

class SqlDatabaseQueue;

// The one database key of the keyed databases (the temporary file tables of
// local backups and the other databases opened "encrypted"). It is a setting
// whose default is the built-in key: the entry "DatabaseKey" of the property
// list at the path key "DatabaseKeySettingsPath", read only when that file
// belongs to this process's user and nobody else may read or write it.
// The backup-set file databases are opened without a key.
class KVDatabaseKey
{
public:
    static QByteArray databaseKey();
    // Where the setting is read from.
    static QString settingsPath();
    // A database queue on the file, keyed with the database key.
    static std::shared_ptr<SqlDatabaseQueue> openKeyedQueue(const QString &path, QString *error = nullptr);
};
