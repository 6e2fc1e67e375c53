#include "KavoraSync/Engine/FolderEnumuration.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

void FolderEnumuration::getFolderSize(const QStringList &paths)
{
    for (qsizetype i = 0; i < paths.size() && (i == 0 || enumerateFolder); ++i) {
        const QString &path = paths.at(i);
        if (mDelegate)
            mDelegate->willStartSizeCalculationForFolder(path);
        const QFileInfo info(path);
        qint64 size = 0;
        if (info.isSymLink()) {
            // A link given as a walked path is left alone like one met inside.
        } else if (info.isDir()) {
            size = fastFolderSizeAtFSRef(path);
        } else if (info.isFile()) {
            size = info.size();
            if (mDelegate)
                mDelegate->didFoundFile(path);
        }
        if (mDelegate)
            mDelegate->didCalculateSizeofFolder({{path, size}});
    }
    if (mDelegate)
        mDelegate->didEndCalculation(this);
}

qint64 FolderEnumuration::fastFolderSizeAtFSRef(const QString &folder)
{
    qint64 size = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            size += fastFolderSizeAtFSRef(path);
        } else if (info.isFile()) {
            if (mDelegate)
                mDelegate->didFoundFile(path);
            size += info.size();
        }
        if (!enumerateFolder)
            return 0;
    }
    return size;
}
