#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

// The entries of a restore from a drive, found in the database the drive
// keeps for the account: each chosen file, and every file below each chosen
// folder, becomes the place of its copy on the drive ("/<computer>/<folder
// id>/<stored name>"), the form the engines read from the drive.
//
// The drive is the profile's: its database is read with that user's rights.
// Runs on any thread; the database answers on the calling one.
namespace StovaLocalRestoreSet {

struct Found
{
    QStringList entries;
    // The path each entry was backed up from (the drive's path without the
    // computer's folder): the engines put its copy there below the restore
    // folder.
    QHash<QString, QString> backedUpPaths;
    quint64 bytes = 0;
    // Chosen files the database does not know, and rows whose place on the
    // drive is not a plain name (each with its reason).
    QStringList missing;
    QString error;
};

// files, folders: paths as the drive's database names them (the computer's
// folder first), each with a leading "/".
Found find(const QString &databasePath, const QString &profile, const QStringList &files, const QStringList &folders);

} // namespace StovaLocalRestoreSet
