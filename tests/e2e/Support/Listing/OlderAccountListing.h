#pragma once
#include <QString>
#include <QStringList>

// What an older account's listing database holds: the rows the daemon's
// journals and its merged database name.
namespace OlderAccountListing {

// The stored paths of the journals ("*.trt") and the merged database
// ("*.tr") in the account's listing folder. They are read from copies, so
// a merge going on is never disturbed.
QStringList listedPaths(const QString &folder);

// The listing's form of a local path, less the computer folder in front.
QString listedForm(QString path);

// Every one of paths is listed under some computer folder.
bool listsAll(const QString &folder, const QStringList &paths);

// Makes a listing database at the file, as an account keeps one from
// before: one row of each local path, below the computer's folder (a plain
// name). False when it cannot be written.
bool writeListing(const QString &file, const QString &computer, const QStringList &paths);

} // namespace OlderAccountListing
