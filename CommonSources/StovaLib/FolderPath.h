#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kavora::stova {

// A list of folders (UTF-8 bytes) and the search for one that a path begins
// with, byte by byte and case-sensitive: the folder "/a/b" takes "/a/b/c"
// and also "/a/bc", as a text prefix does. The search starts at the folder
// that matched last, so a run of paths of one folder costs one comparison
// each. Not thread-safe: its owner keeps it under its lock.
class FolderPath
{
public:
    void SetFolders(const QStringList &folders);
    bool isEmpty() const { return mFolderList.empty(); }

    // 0 when a folder of the list begins the path, its index then in
    // *foundIndex (and where the next search starts); otherwise the last
    // comparison's answer. An empty list answers -1.
    int Compare(const QString &path, int *foundIndex = nullptr);
    // Whether the folder begins the path: 0 then; below 0 for a path shorter
    // than the folder; otherwise the difference of the first unequal bytes,
    // compared from the folder's end. A "/" in the path where the folder has
    // another byte is skipped ("/a//b/c" against "/a/b" answers 1), but a
    // comparison shifted so never matches.
    static int CompareFolder(const QByteArray &path, const QByteArray &folder);

private:
    std::vector<QByteArray> mFolderList;
    int mIterateIndex = 0;
};

} // namespace kavora::stova
