#pragma once
#include <QString>
#include <QStringList>

namespace kavora::stova {

// A list of folders and the search for one that a path begins with, as a
// case-sensitive text prefix: the folder "/a/b" takes "/a/b/c" and also
// "/a/bc". The search starts at the folder that matched last, so a run of
// paths of one folder costs one comparison each. Not thread-safe: its owner
// keeps it under its lock.
class FolderPath
{
public:
    void SetFolders(const QStringList &folders);

    // Whether a folder of the list begins the path; its index then in
    // *foundIndex (and where the next search starts). An empty list takes
    // no path.
    bool Begins(const QString &path, int *foundIndex = nullptr);

private:
    QStringList mFolderList;
    int mIterateIndex = 0;
};

} // namespace kavora::stova
