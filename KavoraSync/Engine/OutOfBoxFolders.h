#pragma once
#include <QSet>
#include <QString>

// Folders outside the sync folder that are kept in the sync database too.
// Their list lies in the sync root list, under the sync user's name followed
// by "_OBFolderList", as an array of absolute folder paths.
//
// Only absolute paths are taken, cleaned of "." and ".." steps; a folder that
// is the sync folder, lies inside it or holds it is dropped, since its files
// are already the sync folder's own rows and recording them twice would make
// one file two.
class OutOfBoxFolders
{
public:
    static QSet<QString> read(const QString &rootListFile, const QString &syncUser, const QString &syncRoot);
};
