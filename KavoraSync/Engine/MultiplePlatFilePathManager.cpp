#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace {

// A file changed this recently may still be being copied in.
constexpr qint64 kSettleMs = 2000;
// Bounds the attempts on a name whose every variant is taken or refused.
constexpr int kMaxAttempts = 100;

bool endsInBlank(const QString &name)
{
    return name.endsWith(QLatin1Char(' '));
}

} // namespace

MultiplePlatFilePathManager::MultiplePlatFilePathManager(const QString &syncRoot) : mSyncRoot(syncRoot) {}

QString MultiplePlatFilePathManager::trimWhiteSpaceSuffix(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

bool MultiplePlatFilePathManager::checkRecursivelyForFolder(const QString &path)
{
    bool found = false;
    QString rest = path;
    for (qsizetype at = rest.lastIndexOf(QLatin1String(" /")); at >= 0; at = rest.lastIndexOf(QLatin1String(" /"))) {
        rest = rest.left(at + 1);
        if (rest.size() > mSyncRoot.size() && rest.startsWith(mSyncRoot + QLatin1Char('/')))
            addToWhiteSpaceRelatedFiles(rest, true);
        found = true;
    }
    return found;
}

bool MultiplePlatFilePathManager::checkPathCompatiblityOfFile(const QString &path)
{
    if (endsInBlank(path)) {
        addToWhiteSpaceRelatedFiles(path, false);
        checkRecursivelyForFolder(path);
        return false;
    }
    return !checkRecursivelyForFolder(path);
}

bool MultiplePlatFilePathManager::checkForPathCompatiblityOfFolder(const QString &path)
{
    if (!endsInBlank(path) && !checkRecursivelyForFolder(path))
        return true;
    if (endsInBlank(path))
        addToWhiteSpaceRelatedFiles(path, true);
    return false;
}

void MultiplePlatFilePathManager::addToWhiteSpaceRelatedFiles(const QString &path, bool isFolder)
{
    if (path.isEmpty())
        return;
    QMutexLocker lock(isFolder ? &mFolderLock : &mFileLock);
    (isFolder ? foldersToChangeForMPC : filesToChangeForMPC).insert(path);
}

void MultiplePlatFilePathManager::RemoveFromWhiteSpaceRelatedFiles(const QString &path)
{
    {
        QMutexLocker lock(&mFolderLock);
        foldersToChangeForMPC.remove(path);
    }
    QMutexLocker lock(&mFileLock);
    filesToChangeForMPC.remove(path);
}

QSet<QString> MultiplePlatFilePathManager::WhiteSpaceRelatedFiles() const
{
    QSet<QString> waiting;
    {
        QMutexLocker lock(&mFolderLock);
        waiting = foldersToChangeForMPC;
    }
    QMutexLocker lock(&mFileLock);
    return waiting.unite(filesToChangeForMPC);
}

bool MultiplePlatFilePathManager::isCompatible(const QString &path) const
{
    const QString below = path.startsWith(mSyncRoot + QLatin1Char('/')) ? path.mid(mSyncRoot.size()) : path;
    return !endsInBlank(below) && !below.contains(QLatin1String(" /"));
}

QString MultiplePlatFilePathManager::target(const QString &path, int attempt, bool isFolder)
{
    const QString plain = trimWhiteSpaceSuffix(path);
    if (attempt == 0)
        return plain;
    const QString suffix = attempt == 1 ? QStringLiteral(" (White Space Conflict)")
                                        : QStringLiteral(" (White Space Conflict %1)").arg(attempt - 1);
    const QFileInfo info(plain);
    const QString extension = isFolder ? QString() : info.suffix();
    if (extension.isEmpty())
        return plain + suffix;
    return plain.chopped(extension.size() + 1) + suffix + QLatin1Char('.') + extension;
}

QString MultiplePlatFilePathManager::moveAside(const QString &path, bool isFolder)
{
    const QByteArray from = QFile::encodeName(path);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const QString to = target(path, attempt, isFolder);
        // Never over another item: a rename that would replace one fails.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR && errno != ENOTDIR)
            return QString();
    }
    return QString();
}

QList<MultiplePlatFilePathManager::Renamed> MultiplePlatFilePathManager::timerMethod()
{
    QList<Renamed> renamed;
    QSet<QString> folders;
    QSet<QString> files;
    {
        QMutexLocker lock(&mFolderLock);
        folders.swap(foldersToChangeForMPC);
    }
    {
        QMutexLocker lock(&mFileLock);
        files.swap(filesToChangeForMPC);
    }
    if (folders.isEmpty() && files.isEmpty())
        return renamed;
    const QDateTime settled = QDateTime::currentDateTime().addMSecs(-kSettleMs);
    QSet<QString> waiting;
    // Inner folders first, so the paths of the outer ones still hold.
    QStringList ordered(folders.cbegin(), folders.cend());
    std::sort(ordered.begin(), ordered.end(),
              [](const QString &a, const QString &b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString &folder : std::as_const(ordered)) {
        if (!endsInBlank(folder) || !folder.startsWith(mSyncRoot + QLatin1Char('/')) || !QFileInfo(folder).isDir())
            continue;
        const QString to = moveAside(folder, true);
        if (!to.isEmpty())
            renamed.append({folder, to});
    }
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        if (!info.exists() || !isCompatible(info.path()) || !file.startsWith(mSyncRoot + QLatin1Char('/')))
            continue; // gone, or moved with its folder: met again under its new path
        if (info.lastModified() > settled) {
            waiting.insert(file);
            continue;
        }
        const QString to = moveAside(file, false);
        if (!to.isEmpty())
            renamed.append({file, to});
    }
    QMutexLocker lock(&mFileLock);
    filesToChangeForMPC.unite(waiting);
    return renamed;
}
