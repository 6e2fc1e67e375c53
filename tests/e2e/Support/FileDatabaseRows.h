#pragma once
// What the daemon's file database of the account "acc" holds, read as a
// test reads it: the database key is the daemon's built-in one. Tests that
// include this link SqlCipherDatabase and DaemonFileDatabase.
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"

#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <QString>

// Each file row's full path with its backup status (0: backed up, else
// waiting for a backup), below the daemon's state folder; empty when there
// is no database yet.
inline QHash<QString, int> fileDatabaseBackupStatus(const QString &stateFolder)
{
    QDirIterator found(stateFolder, {QStringLiteral("acc.tr")}, QDir::Files, QDirIterator::Subdirectories);
    SqlDatabase db;
    if (!found.hasNext() || !db.open(found.next(), nullptr, KVDatabaseKey::databaseKey()))
        return {};
    QHash<QString, int> status;
    // Folder and file names are stored between quotes.
    const auto unquote = [](const QString &name) { return name.mid(1, name.size() - 2); };
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT d.NAME, f.NAME, f.BACKUP_STATUS FROM trfile f JOIN trfolder d ON d.DIRID = f.DIRID")))
        status.insert(unquote(row.at(0).toString()) + unquote(row.at(1).toString()), row.at(2).toInt());
    return status;
}

// The full paths of the file rows.
inline QSet<QString> fileDatabaseRows(const QString &stateFolder)
{
    const QHash<QString, int> status = fileDatabaseBackupStatus(stateFolder);
    return QSet<QString>(status.keyBegin(), status.keyEnd());
}
