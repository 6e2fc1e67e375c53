#include "KavoraDaemon/Enumeration/FolderPath.h"

#include <QFile>

#include <cstring>

void FolderPath::SetFolders(const QStringList &folders)
{
    mFolderList.clear();
    mIterateIndex = 0;
    for (const QString &folder : folders) {
        QByteArray bytes = QFile::encodeName(folder);
        while (bytes.size() > 1 && bytes.endsWith('/'))
            bytes.chop(1);
        if (!bytes.isEmpty())
            mFolderList.append(bytes);
    }
}

int FolderPath::CompareFolder(const FileRef &file, const QByteArray &folder)
{
    const int length = int(folder.size());
    if (folder == "/")
        return file.length() > 0 && file.CString()[0] == '/' ? 0 : -1;
    if (file.length() < length)
        return -1;
    if (file.length() > length && file.CString()[length] != '/')
        return -1;
    return std::memcmp(file.CString(), folder.constData(), size_t(length)) == 0 ? 0 : 1;
}

int FolderPath::Compare(const FileRef &file, int *foundIndex)
{
    const int count = int(mFolderList.size());
    int result = -1;
    for (int step = 0; step < count; ++step) {
        const int index = (mIterateIndex + step) % count;
        result = CompareFolder(file, mFolderList.at(index));
        if (result == 0) {
            mIterateIndex = index;
            if (foundIndex)
                *foundIndex = index;
            return 0;
        }
    }
    return result;
}
