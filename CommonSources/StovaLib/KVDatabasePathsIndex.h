#pragma once
#include <QList>
#include <QString>

// The index ("dbpaths.xml") a drive keeps beside a deduplicated account's
// local backups: one entry per computer whose database lies on the drive.
// The daemon writes it at each local backup; the restore page reads it to
// offer the computers of the drive. Both go through here so that the
// database path an entry names is the one the drive's databases use.
namespace KVDatabasePathsIndex {

struct Entry
{
    QString serverRoot;
    QString deviceId;
    QString dbPath;  // relative to the folder that holds the index
    QString nickname;

    // The computer folder below "LDBNEW" that the entry's database lies in;
    // empty when the path names none that may stand as a folder.
    QString computer() const;
};

// "/LDBNEW/<computer>": the folder of a computer's database, relative to the
// account's folder on the drive.
QString computerFolder(const QString &computer);
// "/LDBNEW/<computer>/<account>.trenc".
QString databasePath(const QString &computer, const QString &account);

// The entries of an index, in the order written; lines that are not an
// entry are skipped.
QList<Entry> entries(const QString &text);

// The index with the entries of other server roots kept (their lines) and
// this computer's entry last. The computer name may carry a leading "/"; its
// first folder names the computer's database folder.
QString withComputer(const QString &existingIndex, const QString &serverRoot, const QString &deviceID,
                     const QString &userName, const QString &computerName);

} // namespace KVDatabasePathsIndex
