#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The session logs of the desktop user's finished operations, as the
// programs leave them in the user's session-log folder: either a file
// "<description> <date>" in the folder, or a file " <date>" in a folder per
// kind of operation, whose name is then the description. Dates are
// " MM-dd-yyyy-HH-mm-ss", or without the seconds. The sync engine keeps a
// log a day per direction, " MM-dd-yyyy_sync.sync-up" or ".sync-down".
namespace KVSessionLogList {

struct Entry
{
    QString filePath;
    QString description;
    QDateTime startTime; // invalid when the name holds no readable date
};

// Whether b started before a: sorting with it puts the newest log first.
bool sortByDate(const Entry &a, const Entry &b);

// Newest first; hidden names are left out.
QList<Entry> reloadSessionLogs(const QString &folder);
// The logs of several folders in one list, newest first.
QList<Entry> reloadSessionLogs(const QStringList &folders);

// Deletes the files of the entries given; returns the entries whose file
// could not be deleted, which stay listed.
QList<Entry> deleteSelectedSessionLogs(const QList<Entry> &entries);

} // namespace KVSessionLogList
