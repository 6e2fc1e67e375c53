#include "KavoraDaemon/CoreOperation/KavoraRestoreStaging.h"

#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/CoreOperation/KavoraRestorePieces.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kFolderPrefix(".kavora-restoring-");

QStringList componentsOf(const QString &path)
{
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The hidden folders of the restores that run now.
QMutex gInUseLock;
QSet<QString> gInUse;

} // namespace

KavoraRestoreStaging::KavoraRestoreStaging(const QString &restoreLocation, QString finalRoot, QStringList items)
    : mFolder(QDir::cleanPath(restoreLocation)
              + QStringLiteral("/%1%2-%3").arg(kFolderPrefix).arg(::getpid()).arg(QDateTime::currentMSecsSinceEpoch())),
      mFinalRoot(QDir::cleanPath(std::move(finalRoot))),
      mItems(std::move(items))
{
    QMutexLocker locker(&gInUseLock);
    gInUse.insert(mFolder);
}

KavoraRestoreStaging::~KavoraRestoreStaging()
{
    QMutexLocker locker(&gInUseLock);
    gInUse.remove(mFolder);
}

QStringList KavoraRestoreStaging::removeLeftOver(const QString &restoreLocation)
{
    const QString location = QDir::cleanPath(restoreLocation);
    QStringList removed;
    const QStringList names = QDir(location).entryList({kFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    // Only names of the form this class gives: "<prefix><pid>-<ms>".
    static const QRegularExpression ours(QStringLiteral("^\\.kavora-restoring-[0-9]{1,10}-[0-9]{1,20}$"));
    for (const QString &name : names) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString folder = location + QLatin1Char('/') + name;
        struct stat info {};
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        {
            QMutexLocker locker(&gInUseLock);
            if (gInUse.contains(folder))
                continue;
        }
        if (QDir(folder).removeRecursively())
            removed << folder;
    }
    return removed;
}

bool KavoraRestoreStaging::make(QString *error) const
{
    if (::mkdir(QFile::encodeName(mFolder).constData(), 0700) == 0)
        return true;
    if (error)
        *error = QStringLiteral("The restore folder cannot be written: %1 could not be made.").arg(mFolder);
    return false;
}

QString KavoraRestoreStaging::targetOf(const QString &staged, const QString &finalRoot, const QStringList &items)
{
    const QStringList path = componentsOf(staged);
    qsizetype best = -1;
    QString target;
    for (const QString &item : items) {
        const QStringList parts = componentsOf(item);
        // The longest end of the item's path that begins the copy's path;
        // none of it for a computer's folder on the drive (an item of one
        // name above every recorded path), whose copies go below its name
        // whole.
        for (qsizetype first = 0; first <= parts.size() && !parts.isEmpty(); ++first) {
            const qsizetype length = parts.size() - first;
            if (length <= best || length > path.size() || (length == 0 && parts.size() != 1))
                continue;
            if (!std::equal(parts.cbegin() + first, parts.cend(), path.cbegin()))
                continue;
            best = length;
            target = (QStringList{parts.constLast()} + path.mid(length)).join(QLatin1Char('/'));
            break;
        }
    }
    if (target.isEmpty() || !KavoraRestorePaths::refusalReason(target).isEmpty())
        return {};
    return QDir::cleanPath(finalRoot + QLatin1Char('/') + target);
}

namespace {

// The paths of a sorted list that lie below a folder.
std::pair<QStringList::const_iterator, QStringList::const_iterator> below(const QStringList &sorted, const QString &folder)
{
    const QString prefix = folder + QLatin1Char('/');
    const auto first = std::lower_bound(sorted.cbegin(), sorted.cend(), prefix);
    auto last = first;
    while (last != sorted.cend() && last->startsWith(prefix))
        ++last;
    return {first, last};
}

bool isBelowAny(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&](const QString &folder) { return path.startsWith(folder + QLatin1Char('/')); });
}

} // namespace

QStringList KavoraRestoreStaging::moveWholeFolders(const QStringList &folders, const QStringList &copies, const QStringList &others) const
{
    QStringList shallowFirst = folders;
    std::sort(shallowFirst.begin(), shallowFirst.end(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    QStringList moved;
    for (const QString &folder : std::as_const(shallowFirst)) {
        if (isBelowAny(folder, moved))
            continue;
        const QString target = targetOf(folder.mid(mFolder.size() + 1), mFinalRoot, mItems);
        if (target.isEmpty())
            continue;
        // Only plain files and folders below, each going to its path below
        // the folder's place (no other item claims part of it).
        const auto [otherFirst, otherLast] = below(others, folder);
        if (otherFirst != otherLast)
            continue;
        const auto [first, last] = below(copies, folder);
        const bool keepsPaths = std::all_of(first, last, [&](const QString &copy) {
            return targetOf(copy.mid(mFolder.size() + 1), mFinalRoot, mItems) == target + copy.mid(folder.size());
        });
        struct stat info {};
        if (!keepsPaths || ::lstat(QFile::encodeName(target).constData(), &info) == 0 || errno != ENOENT
            || !QDir().mkpath(QFileInfo(target).path()))
            continue;
        // Never over anything that came in the meantime.
        if (::renameat2(AT_FDCWD, QFile::encodeName(folder).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE)
            == 0)
            moved << folder;
    }
    return moved;
}

KavoraRestoreExistingFiles::Settled KavoraRestoreStaging::placeAll(KavoraRestoreExistingFiles &existing) const
{
    KavoraRestoreExistingFiles::Settled all;
    QStringList folders;
    // Links are neither followed nor moved: only the tool's plain files go.
    QDirIterator walk(mFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    QStringList copies;
    QStringList others;
    while (walk.hasNext()) {
        const QString path = walk.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            folders << path;
        else if (S_ISREG(info.st_mode) && KavoraRestorePieces::isPiece(QFileInfo(path).fileName()))
            ::unlink(QFile::encodeName(path).constData()); // a piece of a file the tool did not finish
        else if (S_ISREG(info.st_mode))
            copies << path;
        else
            others << path;
    }
    std::sort(copies.begin(), copies.end());
    std::sort(others.begin(), others.end());
    // A folder whose place holds nothing yet goes there in one move: below
    // it there is no local file to keep aside, so each file's own move
    // would settle nothing.
    const QStringList moved = moveWholeFolders(folders, copies, others);
    for (const QString &copy : std::as_const(copies)) {
        if (!moved.isEmpty() && isBelowAny(copy, moved))
            continue;
        const QString target = targetOf(copy.mid(mFolder.size() + 1), mFinalRoot, mItems);
        if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).path())) {
            all.notes << QStringLiteral("the restored copy %1 has no place below %2; it stays there").arg(copy, mFinalRoot);
            continue;
        }
        all.add(existing.place(copy, target));
    }
    // The deepest folders first, so that each is empty when its turn comes.
    folders.removeIf([&](const QString &folder) { return moved.contains(folder) || isBelowAny(folder, moved); });
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(folders))
        ::rmdir(QFile::encodeName(folder).constData());
    if (::rmdir(QFile::encodeName(mFolder).constData()) != 0 && QFileInfo::exists(mFolder))
        all.notes << QStringLiteral("%1 keeps what could not be placed").arg(mFolder);
    return all;
}
