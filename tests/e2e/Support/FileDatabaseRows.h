#pragma once
// What the daemon's file database of the account "acc" holds, read as a
// test reads it: the database key is the daemon's built-in one. Tests that
// include this link SqlCipherDatabase and DaemonFileDatabase.
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"

#include <QDirIterator>
#include <QSet>
#include <QString>

// The full paths of the file rows below the daemon's state folder; empty
// when there is no database yet.
inline QSet<QString> fileDatabaseRows(const QString &stateFolder)
{
    QDirIterator found(stateFolder, {QStringLiteral("acc.tr")}, QDir::Files, QDirIterator::Subdirectories);
    SqlDatabase db;
    if (!found.hasNext() || !db.open(found.next(), nullptr, KVDatabaseKey::databaseKey()))
        return {};
    QSet<QString> rows;
    // Folder and file names are stored between quotes.
    const auto unquote = [](const QString &name) { return name.mid(1, name.size() - 2); };
    for (const QVariantList &row : db.query(QStringLiteral("SELECT d.NAME, f.NAME FROM trfile f JOIN trfolder d ON d.DIRID = f.DIRID")))
        rows.insert(unquote(row.at(0).toString()) + unquote(row.at(1).toString()));
    return rows;
}
