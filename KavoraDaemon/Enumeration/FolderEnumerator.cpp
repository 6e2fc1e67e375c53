#include "KavoraDaemon/Enumeration/FolderEnumerator.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavora::daemon {

namespace {

QString joined(const QString &folder, const char *name)
{
    const QString child = QFile::decodeName(name);
    return folder.endsWith(u'/') ? folder + child : folder + u'/' + child;
}

TRBackupProgressLogger *logger()
{
    return TRBackupProgressLogger::progressLogger();
}

} // namespace

FolderEnumerator::FolderEnumerator()
{
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("FileEnumerationSettings"), {})).toMap();
    const auto number = [&settings](const char *key) -> std::optional<double> {
        const QVariant value = settings.value(QLatin1String(key));
        bool ok = false;
        const double read = value.toDouble(&ok);
        return value.isValid() && ok ? std::optional<double>(read) : std::nullopt;
    };
    mSleepForFileEnum = number("filedelay").value_or(0.02);
    mSleepForFolderEnum = number("folderdelay").value_or(0.005);
    // A multiple below 1 has no meaning: the entry counter is divided by it.
    mFileCount = std::max<qint64>(1, qint64(number("FileMultiple").value_or(50)));
    const QVariant withinSubFolder = settings.value(QStringLiteral("FileMultiplesWithinSubFolder"));
    mFileMultiplesInSubFolder = withinSubFolder.isValid() ? withinSubFolder.toBool() : true;
}

void FolderEnumerator::setProfileAccess(const KVProfileAccess &access)
{
    mAccess = access;
    mHasAccess = true;
    mWalker.setProfileAccess(access);
}

void FolderEnumerator::shouldEnumerateFolder(bool go)
{
    mEnumerateFolder = go;
    mWalker.setShouldStopEnumeration(!go);
}

bool FolderEnumerator::shouldGoOn() const
{
    return mEnumerateFolder && !(mStopCondition && mStopCondition());
}

void FolderEnumerator::getFolderSizeForDedup(const QStringList &items)
{
    if (!mDelegate)
        return;
    if (items.isEmpty() || !shouldGoOn()) {
        mDelegate->didEndEnumeration();
        return;
    }
    mFolderSize = 0;
    mFolderCount = 0;
    mWalker.setDelegate(mDelegate);
    mWalker.enumerateSet(items);
}

void FolderEnumerator::getFolderSize(const QStringList &items)
{
    if (!mDelegate)
        return;
    mWalkRefused = false;
    std::optional<KVProfileAccess::Scope> scope;
    if (mHasAccess) {
        scope.emplace(mAccess);
        if (!scope->isActive()) {
            mWalkRefused = true;
            mDelegate->didEndCalculation();
            return;
        }
    }
    for (const QString &item : items) {
        mFolderSize = 0;
        mFolderCount = 0;
        if (!shouldGoOn()) {
            mDelegate->didEndCalculation();
            return;
        }
        mDelegate->willStartSizeCalculationForFolder(item);
        quint64 size = 0;
        struct stat info;
        const QByteArray native = QFile::encodeName(item);
        if (lstat(native.constData(), &info) != 0) {
            mDelegate->backupsetFileFolderDoesNotExistDuringEnumeration(item);
        } else if (S_ISDIR(info.st_mode)) {
            if (!mDelegate->shouldExcludeFromEnumerationForFolder(item))
                size = fastFolderSizeAtFSRef(item);
        } else if (S_ISREG(info.st_mode)) {
            // Links and special files are not followed and hold no data to send.
            size = quint64(info.st_size);
            recordFile(item, size);
            mDelegate->didFoundFile(item, KVFileFacts{qint64(size), qint64(info.st_mtim.tv_sec), false});
        }
        mDelegate->didCalculateSizeofFolder(QVariantMap{{item, size}});
        if (!shouldGoOn()) {
            mDelegate->didEndCalculation();
            return;
        }
    }
    mDelegate->didEndCalculation();
}

void FolderEnumerator::startFolderSizeCalculation(const QStringList &folders)
{
    std::shared_ptr<FolderEnumerator> self = weak_from_this().lock();
    if (!self)
        return;
    std::thread([self, folders] {
        BackgroundPriority::applyToCurrentThread();
        self->FolderSize(folders);
    }).detach();
}

void FolderEnumerator::FolderSize(const QStringList &folders)
{
    if (!mDelegate)
        return;
    std::optional<KVProfileAccess::Scope> scope;
    if (mHasAccess) {
        scope.emplace(mAccess);
        mWalkRefused = !scope->isActive();
    }
    for (const QString &folder : folders) {
        mDelegate->willStartSizeCalculationForFolder(folder);
        const quint64 size = mWalkRefused ? 0 : fastFolderSizeAtFSRef(folder);
        mDelegate->didCalculateSizeofFolder(size);
        if (!shouldGoOn())
            return;
        mDelegate->didCalculateSizeofFolder(size, folder, *this);
    }
    mDelegate->didEndCalculation();
}

quint64 FolderEnumerator::fastFolderSizeAtFSRef(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    return walkFolder(fd, path);
}

quint64 FolderEnumerator::walkFolder(int fd, const QString &path)
{
    DIR *stream = fdopendir(fd);
    if (!stream) {
        close(fd);
        return 0;
    }
    quint64 total = 0;
    while (shouldGoOn()) {
        const dirent *entry = readdir(stream);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat info;
        if (fstatat(dirfd(stream), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString child = joined(path, name);
        if (S_ISREG(info.st_mode)) {
            if (KavoraFileSystemEnumerator::isTrashPath(child))
                continue;
            const quint64 size = quint64(info.st_size);
            total += size;
            recordFile(child, size);
            mDelegate->didFoundFile(child, KVFileFacts{qint64(size), qint64(info.st_mtim.tv_sec), false});
        } else if (S_ISDIR(info.st_mode)) {
            if (KavoraFileSystemEnumerator::isTrashPath(child))
                continue;
            const int childFd = openat(dirfd(stream), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0)
                total += walkFolder(childFd, child);
        }
    }
    closedir(stream);
    return total;
}

void FolderEnumerator::recordFile(const QString &path, quint64 size)
{
    mFolderSize += size;
    ++mFolderCount;
    if (!mRecordsFileList)
        return;
    QMutexLocker lock(&mListMutex);
    mFileList.insert(path, size);
}

void FolderEnumerator::stopEnumeration()
{
    shouldEnumerateFolder(false);
    clearData();
    logger()->logInteractiveTrace(QStringLiteral("Enumeration Stopped in FolderEnumerator"), false);
}

void FolderEnumerator::clearData()
{
    {
        QMutexLocker lock(&mListMutex);
        mFileList.clear();
    }
    mWalker.clearData();
}

QHash<QString, quint64> FolderEnumerator::fileListWithSize() const
{
    QMutexLocker lock(&mListMutex);
    return mFileList;
}

} // namespace kavora::daemon
