#pragma once
#include <QMutex>
#include <QSet>
#include <QString>

// The folders of the sync folder that the user chose not to keep on this
// computer. The application writes the choice as a dictionary from folder
// path (relative to the sync folder, beginning with "/") to a state text;
// "0" leaves the folder out. Only the top-most unselected folders are kept:
// a folder inside another unselected one adds nothing.
//
// A path is out of sync when it is one of the folders or lies below one.
// Every folder is matched as a whole name, whatever its name looks like, so
// that leaving "/Photos.lib" out never leaves "/Photos.library" out too.
class SelectiveSyncSet
{
public:
    // The top-most unselected folders of the dictionary file; empty when the
    // file is missing or unreadable.
    static QSet<QString> unselectedFolders(const QString &dictionaryFile);

    void setFolders(const QSet<QString> &folders);
    QSet<QString> folders() const;
    // The path is an unselected folder or lies inside one.
    bool isUnselected(const QString &relativePath) const;

private:
    mutable QMutex mLock;
    QSet<QString> mFolders;
};
