#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"

#include "Platform/ConsoleSession.h"
#include "Platform/DetachedThreads.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isRefusal(int error)
{
    return error == EACCES || error == EPERM;
}

// Whether the user may open the folder for listing.
bool folderIsListable(const QByteArray &native)
{
    DIR *stream = ::opendir(native.constData());
    if (!stream)
        return !isRefusal(errno);
    ::closedir(stream);
    return true;
}

} // namespace

QVariantMap KVItemSize::toMap() const
{
    QVariantMap map{{QStringLiteral("size"), size}, {QStringLiteral("count"), count}};
    if (fileStatus)
        map.insert(QStringLiteral("fileStatus"), *fileStatus);
    return map;
}

KVSizeCalculator::KVSizeCalculator(KVSizeCalculatorDelegate *delegate)
    : mDelegate(delegate), mExcludeController(std::make_shared<KavoraOperationFileExcludeController>())
{
}

void KVSizeCalculator::calculateSizeForFilePaths(const QStringList &paths)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("Backupset Size calculation statrted for filepaths :%1").arg(paths.join(QStringLiteral(", "))),
        true);
    mShouldStopSizeCalculation = false;
    DetachedThreads::start([self = shared_from_this(), paths] {
        BackgroundPriority::applyToCurrentThread();
        self->calculateSIzeInBackground(paths);
    });
}

void KVSizeCalculator::calculateSIzeInBackground(const QStringList &paths)
{
    int idle = kIdle;
    if (!mState.compare_exchange_strong(idle, kRunning))
        return;
    {
        QMutexLocker lock(&mMutex);
        // An item named twice is sized once, at its last place.
        mPathList.clear();
        for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
            if (!mPathList.contains(*it))
                mPathList.prepend(*it);
        }
    }
    if (mDelegate)
        mDelegate->sizeCalculationDidStart(backupType());
    for (;;) {
        if (mState != kRunning || anyEndRequested())
            break;
        if (!isStillWanted()) {
            setShouldStopSizeCalculation(true);
            break;
        }
        QString path;
        {
            QMutexLocker lock(&mMutex);
            if (mPathList.isEmpty())
                break;
            path = mPathList.constLast();
        }
        calculateSize(path);
        QMutexLocker lock(&mMutex);
        mPathList.removeAll(path);
    }
    {
        // A calculation that ended early has nothing left to size either.
        QMutexLocker lock(&mMutex);
        mPathList.clear();
    }
    mShouldOnlineBackupsetChanged = false;
    mShouldLocalBackupsetChanged = false;
    mState = kIdle;
    if (mDelegate)
        mDelegate->didFinishSizeCalculation(backupType());
}

void KVSizeCalculator::calculateSize(const QString &path)
{
    try {
        const KVItemSize result = sizeOfFolder(path);
        if (result.size < 0)
            return; // missing, or its walk was interrupted
        if (result.size == 0 && mShouldLocalBackupsetChanged)
            return;
        if (mDelegate)
            mDelegate->didCalculateSize(result.size, result.count, path, backupType(), result.fileStatus.value_or(true));
    } catch (const std::exception &error) {
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Backupset size of %1 not reported: %2").arg(path, QString::fromUtf8(error.what())), true);
    }
}

KVItemSize KVSizeCalculator::sizeOfFolder(const QString &path)
{
    if (mShouldStopSizeCalculation || isAlias(path) || path.isEmpty())
        return {};
    KVProfileAccess access;
    QVariantMap exclusions;
    QString account;
    const std::optional<quint64> volumeUsed = mVolumeUsedSpace ? mVolumeUsedSpace(path) : TRUtility::volumeUsedSpace(path);
    {
        QMutexLocker lock(&mMutex);
        if (mExcludeRulesLoaded && mExcludeController->isPathExcluded(path))
            return {};
        if (volumeUsed && path == QLatin1String("/") && mExcludeRulesLoaded) {
            exclusions = mExcludeController->getExcludeInfo();
            account = mExcludeController->userName();
        }
        // Without a profile the walk reads with the daemon's own rights.
        if (!mProfileName.isEmpty()) {
            access = KVProfileAccess::forUser(mProfileName);
            if (!access.canActAsUser())
                return {0, 0, false};
        }
    }
    const KVProfileAccess::Scope scope(access);
    if (volumeUsed)
        return sizeOfVolume(path, *volumeUsed, account, exclusions);
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return isRefusal(errno) ? KVItemSize{0, 0, false} : KVItemSize{-1, -1, std::nullopt};
    if (!S_ISDIR(info.st_mode)) {
        KVItemSize file = sizeOfFile(native);
        file.size = info.st_size;
        return file;
    }
    return sizeOfDirectory(path, native);
}

// Runs with the profile's rights: the exclusions are sized as she can read
// them.
KVItemSize KVSizeCalculator::sizeOfVolume(const QString &path, quint64 usedSpace, const QString &user,
                                          const QVariantMap &exclusions)
{
    const bool canBackup = folderIsListable(QFile::encodeName(path));
    return {qint64(TRUtility::sizeOfVolumeItem(path, usedSpace, user, exclusions)), 0, canBackup};
}

KVItemSize KVSizeCalculator::sizeOfFile(const QByteArray &native) const
{
    bool canBackup = true;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        ::close(fd);
    else
        canBackup = !isRefusal(errno);
    return {0, 1, canBackup};
}

KVItemSize KVSizeCalculator::sizeOfDirectory(const QString &path, const QByteArray &native)
{
    const bool canBackup = folderIsListable(native);
    if (mShouldOnlineBackupsetChanged)
        return {-1, -1, canBackup};
    char *roots[] = {const_cast<char *>(native.constData()), nullptr};
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk) {
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Backupset size of %1: the folder cannot be walked (%2)").arg(path, QString::fromLocal8Bit(strerror(errno))),
            true);
        return {-1, -1, canBackup};
    }
    qint64 total = 0;
    qint64 files = 0;
    bool interrupted = false;
    for (;;) {
        if (mShouldLocalBackupsetChanged || mShouldStopSizeCalculation) {
            interrupted = true;
            break;
        }
        FTSENT *entry = ::fts_read(walk);
        if (!entry)
            break;
        // What the backup leaves out (hidden files, the user's exclusions)
        // is left out of the size the page shows too.
        if (entry->fts_level > 0 && (entry->fts_info == FTS_D || entry->fts_info == FTS_F) && isWalkedEntryExcluded(entry->fts_path)) {
            if (entry->fts_info == FTS_D)
                ::fts_set(walk, entry, FTS_SKIP);
            continue;
        }
        if (entry->fts_info == FTS_F && S_ISREG(entry->fts_statp->st_mode)) {
            total += entry->fts_statp->st_size;
            ++files;
        }
        if (mShouldOnlineBackupsetChanged) {
            interrupted = true;
            break;
        }
    }
    ::fts_close(walk);
    if (interrupted)
        return {-1, -1, canBackup};
    return {total, files, canBackup};
}

bool KVSizeCalculator::isWalkedEntryExcluded(const char *path)
{
    QMutexLocker lock(&mMutex);
    return mExcludeRulesLoaded && mExcludeController->isPathExcluded(QFile::decodeName(path));
}

void KVSizeCalculator::setShouldStopSizeCalculation(bool stop)
{
    int running = kRunning;
    mState.compare_exchange_strong(running, kStopRequested);
    if (mDelegate)
        mDelegate->Cancel();
    mShouldStopSizeCalculation = stop;
}

bool KVSizeCalculator::isCalculatingSize() const
{
    QMutexLocker lock(&mMutex);
    return !mPathList.isEmpty();
}

void KVSizeCalculator::initializeExcludeControllerWithUserName(const QString &userName, const QString &profileName)
{
    QMutexLocker lock(&mMutex);
    mExcludeController->setUserName(userName);
    mExcludeController->setProfileName(profileName);
    mExcludeController->initializeExcludeDictionary();
    mExcludeRulesLoaded = true;
    mProfileName = profileName;
}

void KVSizeCalculator::setProfileName(const QString &profileName)
{
    QMutexLocker lock(&mMutex);
    mProfileName = profileName;
}

QString KVSizeCalculator::getConsoleUserName() const
{
    if (mConsoleUserLookup)
        return mConsoleUserLookup();
    const QString console = ConsoleSession::consoleUserName();
    return console.isEmpty() ? ConsoleSession::lastConsoleUserName() : console;
}

QString KVSizeCalculator::sizeFlagFilePath() const
{
    const QString console = getConsoleUserName();
    const QString home = console.isEmpty() ? QString() : UserDatabase::homeDirectoryForUser(console);
    return TRLocalizedPath(mIsLocalBackup ? QStringLiteral("LocalBackupsetSizeFlagPath") : QStringLiteral("BackupsetSizeFlagPath"),
                           {home});
}

bool KVSizeCalculator::anyEndRequested() const
{
    return mShouldStopSizeCalculation || mShouldOnlineBackupsetChanged || mShouldLocalBackupsetChanged;
}

bool KVSizeCalculator::isStillWanted() const
{
    if (!mIsBackground)
        return true;
    QFile flag(sizeFlagFilePath());
    return flag.open(QIODevice::ReadOnly) && !QString::fromUtf8(flag.readAll()).isEmpty();
}
