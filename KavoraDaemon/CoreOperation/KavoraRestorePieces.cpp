#include "KavoraDaemon/CoreOperation/KavoraRestorePieces.h"

#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPiecePrefix[] = ".stova-";
constexpr char kPieceSuffix[] = ".partial";

// The same test on the bytes of a name as it comes from the folder: a
// restored folder of many files is read without making a text of each.
bool isPieceName(const char *name, size_t length)
{
    const size_t prefix = sizeof kPiecePrefix - 1;
    const size_t suffix = sizeof kPieceSuffix - 1;
    return length > prefix + suffix && std::memcmp(name, kPiecePrefix, prefix) == 0
           && std::memcmp(name + length - suffix, kPieceSuffix, suffix) == 0;
}

} // namespace

bool KavoraRestorePieces::isPiece(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    return isPieceName(name.constData(), size_t(name.size()));
}

void KavoraRestorePieces::addTargets(const QStringList &targets)
{
    QMutexLocker locker(&mLock);
    for (const QString &target : targets) {
        // The targets are clean absolute paths: the folder is all before
        // the last slash.
        const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            mFolders.insert(target.left(slash));
        else if (slash == 0)
            mFolders.insert(QStringLiteral("/"));
    }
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

// One reading of the folder finds both the pieces and the second names a
// restore cut short left, so that a restore of many folders costs one pass
// over each at its end.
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
    QStringList secondNames;
    while (const dirent *entry = ::readdir(entries)) {
        const char *name = entry->d_name;
        // Links and folders are no piece; an unknown type is looked at below.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        const size_t length = std::strlen(name);
        if (isPieceName(name, length))
            pieces << QByteArray(name, qsizetype(length));
        else if (KavoraRestoreExistingFiles::maySecondName(name))
            secondNames << QFile::decodeName(name);
    }
    for (const QByteArray &piece : std::as_const(pieces)) {
        struct stat info {};
        if (::fstatat(descriptor, piece.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(descriptor, piece.constData(), 0) == 0)
            removed << QStringLiteral("removed the piece %1 a stopped engine left").arg(folder + QLatin1Char('/') + QFile::decodeName(piece));
    }
    ::closedir(entries);
    if (!secondNames.isEmpty())
        removed += KavoraRestoreExistingFiles::settleLeftBehind(folder, secondNames);
    return removed;
}
