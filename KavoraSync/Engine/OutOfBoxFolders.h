#pragma once
#include "KavoraSync/Engine/SyncChoiceFile.h"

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
//
// An instance keeps the list of one sync user as last read, for the cycle's
// thread alone, and tells what a change of the file brought.
class OutOfBoxFolders
{
public:
    static QSet<QString> read(const QString &rootListFile, const QString &syncUser, const QString &syncRoot);

    // Reads the list from the file, which is taken as read from now on.
    void load(const QString &rootListFile, const QString &syncUser, const QString &syncRoot);
    const QSet<QString> &folders() const { return mFolders; }
    // When the file changed since the last read: reads it again (the sync
    // folder may have moved meanwhile) and gives the folders that joined the
    // list and those that left it; false, and nothing changed, otherwise.
    bool takeChanges(const QString &syncRoot, QSet<QString> *added, QSet<QString> *removed);

private:
    SyncChoiceFile mFile;
    QString mSyncUser;
    QSet<QString> mFolders;
};
