#include "CommonSources/StovaLib/FolderPath.h"

#include <optional>

namespace kavora::stova {

void FolderPath::SetFolders(const QStringList &folders)
{
    mFolderList.clear();
    mFolderList.reserve(folders.size());
    for (const QString &folder : folders)
        mFolderList.push_back(folder.toUtf8());
    mIterateIndex = 0;
}

int FolderPath::Compare(const QString &path, int *foundIndex)
{
    if (mFolderList.empty())
        return -1;
    const QByteArray bytes = path.toUtf8();
    const int count = int(mFolderList.size());
    if (mIterateIndex >= count)
        mIterateIndex = 0;
    int k = mIterateIndex;
    int result = 0;
    do {
        result = CompareFolder(bytes, mFolderList[size_t(k)]);
        if (result == 0) {
            mIterateIndex = k;
            if (foundIndex)
                *foundIndex = k;
            return 0;
        }
        k = (k + 1) % count;
    } while (k != mIterateIndex);
    return result;
}

int FolderPath::CompareFolder(const QByteArray &path, const QByteArray &folder)
{
    if (path.size() < folder.size())
        return -1;
    const auto byte = [](const QByteArray &text, qsizetype at) { return int(static_cast<unsigned char>(text.at(at))); };
    qsizetype i = folder.size() - 1;
    qsizetype j = i;
    // A skipped slash shifts the comparison: the bytes that then agree are not where
    // the path begins ("/a/a/" would pass for below "/b/aa"), so such a
    // comparison never matches, and answers as the unshifted one would.
    std::optional<int> shifted;
    while (j >= 0) {
        const int c = byte(folder, j);
        if (i < 0)
            return shifted.value_or(0);
        int p = byte(path, i);
        while (p == '/' && c != '/') {
            if (!shifted)
                shifted = c - '/';
            if (--i < 0)
                return c - '/';
            p = byte(path, i);
        }
        if (p != c)
            return c - p;
        --i;
        --j;
    }
    return shifted.value_or(0);
}

} // namespace kavora::stova
