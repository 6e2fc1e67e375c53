#include "KavoraDaemon/CoreOperation/KavoraRestoreStaging.h"

#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/CoreOperation/KavoraRestorePieces.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstdio>

#include <dirent.h>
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

// A folder of the hidden folder as the walk found it.
struct StagedFolder
{
    QString path;
    qsizetype parent = -1;
    QStringList files; // plain files, by name (the tool's pieces are gone)
    // Only folders and plain files with names a list can carry lie below:
    // the folder may go to its place whole.
    bool plain = true;
};

// Walks the hidden folder through descriptors opened without following a
// link, parents before their folders; a piece the tool did not finish is
// removed on the way. The entries' own types serve, so that a file costs
// no call of its own.
class StagedWalk
{
public:
    QList<StagedFolder> folders;

    explicit StagedWalk(const QString &root)
    {
        const int descriptor = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return;
        folders.append({root, -1, {}, true});
        read(descriptor, 0);
        // Children come after their parents: one pass from the end carries
        // each folder's mark up.
        for (qsizetype i = folders.size() - 1; i > 0; --i)
            if (!folders.at(i).plain)
                folders[folders.at(i).parent].plain = false;
    }

private:
    void read(int descriptor, qsizetype index)
    {
        DIR *folder = ::fdopendir(descriptor);
        if (!folder) {
            ::close(descriptor);
            folders[index].plain = false;
            return;
        }
        QList<QByteArray> below;
        while (const dirent *entry = ::readdir(folder)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                below << QByteArray(name);
                continue;
            }
            const QString fileName = QFile::decodeName(name);
            if (type == DT_REG && KavoraRestorePieces::isPiece(fileName)) {
                ::unlinkat(descriptor, name, 0);
                continue;
            }
            // Links and the like are neither followed nor moved; a name a
            // list cannot carry has no place.
            if (type != DT_REG || !KavoraRestorePaths::refusalReason(fileName).isEmpty())
                folders[index].plain = false;
            if (type == DT_REG)
                folders[index].files << fileName;
        }
        for (const QByteArray &name : std::as_const(below)) {
            const QString path = folders.at(index).path + QLatin1Char('/') + QFile::decodeName(name);
            const int child = ::openat(descriptor, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                folders[index].plain = false;
                continue;
            }
            folders.append({path, index, {}, KavoraRestorePaths::refusalReason(QFile::decodeName(name)).isEmpty()});
            read(child, folders.size() - 1);
        }
        ::closedir(folder);
    }
};

} // namespace

bool KavoraRestoreStaging::isClaimedBelow(const QString &folder) const
{
    const QStringList path = componentsOf(folder);
    for (const QString &item : mItems) {
        const QStringList parts = componentsOf(item);
        for (qsizetype first = 0; first + path.size() < parts.size(); ++first) {
            if (!std::equal(path.cbegin(), path.cend(), parts.cbegin() + first))
                continue;
            // The longer match holds a copy only where its path was written.
            const QString claimed = mFolder + QLatin1Char('/') + parts.mid(first).join(QLatin1Char('/'));
            struct stat info {};
            if (::lstat(QFile::encodeName(claimed).constData(), &info) == 0)
                return true;
        }
    }
    return false;
}

bool KavoraRestoreStaging::moveWhole(const QString &folder) const
{
    const QString target = targetOf(folder.mid(mFolder.size() + 1), mFinalRoot, mItems);
    if (target.isEmpty() || isClaimedBelow(folder.mid(mFolder.size() + 1)))
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(target).constData(), &info) == 0 || errno != ENOENT || !QDir().mkpath(QFileInfo(target).path()))
        return false;
    // Never over anything that came in the meantime.
    return ::renameat2(AT_FDCWD, QFile::encodeName(folder).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                       RENAME_NOREPLACE)
           == 0;
}

KavoraRestoreExistingFiles::Settled KavoraRestoreStaging::placeAll(KavoraRestoreExistingFiles &existing) const
{
    KavoraRestoreExistingFiles::Settled all;
    const StagedWalk walk(mFolder);
    const QList<StagedFolder> &folders = walk.folders;
    // gone: the folder moved, alone or with one above it.
    QList<bool> gone(folders.size(), false);
    for (qsizetype i = 1; i < folders.size(); ++i) {
        const StagedFolder &folder = folders.at(i);
        gone[i] = gone.at(folder.parent);
        // A folder whose place holds nothing yet goes there in one move:
        // below it there is no local file to keep aside, so each file's
        // own move would settle nothing.
        if (!gone.at(i) && folder.plain)
            gone[i] = moveWhole(folder.path);
        if (gone.at(i))
            continue;
        QStringList names = folder.files;
        names.sort();
        for (const QString &name : std::as_const(names)) {
            const QString copy = folder.path + QLatin1Char('/') + name;
            const QString target = targetOf(copy.mid(mFolder.size() + 1), mFinalRoot, mItems);
            if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).path())) {
                all.notes << QStringLiteral("the restored copy %1 has no place below %2; it stays there").arg(copy, mFinalRoot);
                continue;
            }
            all.add(existing.place(copy, target));
        }
    }
    // The deepest folders first (a folder's own come after it in the
    // walk), so that each is empty when its turn comes.
    for (qsizetype i = folders.size() - 1; i > 0; --i)
        if (!gone.at(i))
            ::rmdir(QFile::encodeName(folders.at(i).path).constData());
    if (::rmdir(QFile::encodeName(mFolder).constData()) != 0 && QFileInfo::exists(mFolder))
        all.notes << QStringLiteral("%1 keeps what could not be placed").arg(mFolder);
    return all;
}
