#include "KavoraDaemon/CoreOperation/KavoraRestorePieces.h"

#include "KavoraDaemon/CoreOperation/KavoraRestoreExistingFiles.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool KavoraRestorePieces::isPiece(const QString &fileName)
{
    return fileName.startsWith(QLatin1String(".stova-")) && fileName.endsWith(QLatin1String(".partial"))
           && fileName.size() > int(qstrlen(".stova-.partial"));
}

void KavoraRestorePieces::addTargets(const QStringList &targets)
{
    QMutexLocker locker(&mLock);
    for (const QString &target : targets)
        if (!target.isEmpty())
            mFolders.insert(QFileInfo(target).path());
}

QStringList KavoraRestorePieces::removeAll()
{
    QSet<QString> folders;
    {
        QMutexLocker locker(&mLock);
        folders.swap(mFolders);
    }
    QStringList removed;
    for (const QString &folder : std::as_const(folders))
        removed += removeIn(folder);
    return removed;
}

QStringList KavoraRestorePieces::removeIn(const QString &folder)
{
    QStringList removed;
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return removed;
    DIR *entries = ::fdopendir(descriptor);
    if (!entries) {
        ::close(descriptor);
        return removed;
    }
    QList<QByteArray> pieces;
    while (const dirent *entry = ::readdir(entries))
        if (isPiece(QFile::decodeName(entry->d_name)))
            pieces << QByteArray(entry->d_name);
    for (const QByteArray &piece : std::as_const(pieces)) {
        struct stat info {};
        if (::fstatat(descriptor, piece.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(descriptor, piece.constData(), 0) == 0)
            removed << QStringLiteral("removed the piece %1 a stopped engine left").arg(folder + QLatin1Char('/') + QFile::decodeName(piece));
    }
    ::closedir(entries);
    return removed + KavoraRestoreExistingFiles::settleLeftBehind(folder);
}
