#pragma once
#include "KavoraDaemon/Enumeration/FileRef.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// A list of folders and the test whether a path lies in one of them (equals
// it or lies below it). Names compare exactly: Linux file names are
// case-sensitive. The folder "/" holds every absolute path.
class FolderPath
{
public:
    // Replaces the list; a trailing "/" of a folder is ignored.
    void SetFolders(const QStringList &folders);
    bool isEmpty() const { return mFolderList.isEmpty(); }
    // 0 when the path lies in one of the folders (its index goes to
    // foundIndex), else non-zero. The search starts with the folder that
    // matched last, as changes come in runs in one folder.
    int Compare(const FileRef &file, int *foundIndex);
    // 0 when the path lies in the folder.
    static int CompareFolder(const FileRef &file, const QByteArray &folder);

private:
    QList<QByteArray> mFolderList;
    int mIterateIndex = 0;
};
