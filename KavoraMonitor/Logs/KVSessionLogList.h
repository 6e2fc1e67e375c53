#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

// The session logs of the desktop user's finished operations, as the
// programs leave them in the user's session-log folder: either a file
// "<description> <date>" in the folder, or a file " <date>" in a folder per
// kind of operation, whose name is then the description. Dates are
// " MM-dd-yyyy-HH-mm-ss", or without the seconds.
namespace KVSessionLogList {

struct Entry
{
    QString filePath;
    QString description;
    QDateTime startTime; // invalid when the name holds no readable date
};

// Newest first; hidden names are left out.
QList<Entry> reloadSessionLogs(const QString &folder);

// Deletes the files of the entries given; returns the entries whose file
// could not be deleted, which stay listed.
QList<Entry> deleteSelectedSessionLogs(const QList<Entry> &entries);

} // namespace KVSessionLogList
