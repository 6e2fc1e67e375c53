#include "KavoraDaemon/Enumeration/FolderEnumerator.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace kavora::daemon {

namespace {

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

// Between the file-system walker and the owner of a size walk: the walker
// reads (the profile user's rights, no link followed, trash and the kernel's
// file systems kept out, one descriptor per open folder level and no
// recursion), and this turns what it reports into the size walk's callbacks:
// only regular files count, each item gets its byte total, and the owner's
// questions are asked of the items alone.
//
// The owner's callbacks of an item run with the profile user's rights, as
// the walk's own reads do; the walker's trace lines at the start and the end
// of the walk are written with the daemon's.
class FolderEnumerator::SizeWalk : public fileSystemEnumeratorProtocol
{
public:
    explicit SizeWalk(FolderEnumerator &owner) : mOwner(owner) {}

    void didEndEnumeration() override
    {
        mScope.reset();
        mOwner.mDelegate->didEndCalculation();
    }
    void resetFileSizeCount() override
    {
        mOwner.mFolderSize = 0;
        mOwner.mFolderCount = 0;
        mItemBytes = 0;
        if (!goOn())
            return;
        if (mOwner.mHasAccess)
            mScope.emplace(mOwner.mAccess);
        mOwner.mDelegate->willStartSizeCalculationForFolder(mOwner.mWalker.parentFolderPath());
    }
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        // The owner is asked of the items it named, not of what lies below.
        return !goOn() || (path == mOwner.mWalker.parentFolderPath() && mOwner.mDelegate->shouldExcludeFromEnumerationForFolder(path));
    }
    bool shouldExcludeFileFromEnumeration(const QString &, const KVFileFacts &) override { return !goOn(); }
    void didFoundFile(const QString &path) override { didFoundFile(path, KVFileFacts{}); }
    void didFoundFile(const QString &path, const KVFileFacts &facts) override
    {
        // Links and sockets hold no data to send; a placeholder of a cloud
        // drive is a regular file and counts.
        if (facts.linkLike && !isRegularFile(path))
            return;
        const quint64 size = quint64(std::max<qint64>(0, facts.size));
        mItemBytes += size;
        mOwner.recordFile(path, size);
        mOwner.mDelegate->didFoundFile(path, facts);
        goOn();
    }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override
    {
        mOwner.mDelegate->backupsetFileFolderDoesNotExistDuringEnumeration(path);
    }
    void didFailToConsiderFile(const QString &path, const QString &reason) override
    {
        mOwner.mDelegate->didFailToConsiderFile(path, reason);
    }
    void didCalculateSizeofFolder(const QVariantMap &sizes) override
    {
        for (auto item = sizes.cbegin(); item != sizes.cend(); ++item)
            mOwner.mDelegate->didCalculateSizeofFolder(QVariantMap{{item.key(), mItemBytes}});
        mScope.reset();
        goOn();
    }

private:
    // Whether the walk may go on; when not, the walker stops at its next entry.
    bool goOn()
    {
        const bool go = mOwner.shouldGoOn();
        if (!go)
            mOwner.mWalker.setShouldStopEnumeration(true);
        return go;
    }
    static bool isRegularFile(const QString &path)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
    }

    FolderEnumerator &mOwner;
    std::optional<KVProfileAccess::Scope> mScope;
    quint64 mItemBytes = 0;
};

void FolderEnumerator::getFolderSize(const QStringList &items)
{
    if (!mDelegate)
        return;
    mWalkRefused = false;
    if (mHasAccess && !KVProfileAccess::Scope(mAccess).isActive()) {
        mWalkRefused = true;
        mDelegate->didEndCalculation();
        return;
    }
    if (items.isEmpty() || !shouldGoOn()) {
        mDelegate->didEndCalculation();
        return;
    }
    // The walk lowers its thread to background priority; a thread of a pool
    // goes back to where it was for the work it runs next.
    const bool wasLowered = BackgroundPriority::isCurrentThreadLowered();
    SizeWalk walk(*this);
    mWalker.setDelegate(&walk);
    mWalker.enumerateSet(items);
    mWalker.setDelegate(nullptr);
    if (!wasLowered)
        BackgroundPriority::applyForegroundToCurrentThread();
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
