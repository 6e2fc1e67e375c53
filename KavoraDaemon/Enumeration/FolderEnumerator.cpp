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

#include <sys/stat.h>

namespace kavora::daemon {

namespace {

TRBackupProgressLogger *logger()
{
    return TRBackupProgressLogger::progressLogger();
}

bool isRegularFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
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
        mItemBytes += mOwner.countFile(path, facts);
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
    bool goOn() { return mOwner.walkMayGoOn(); }

    FolderEnumerator &mOwner;
    std::optional<KVProfileAccess::Scope> mScope;
    quint64 mItemBytes = 0;
};

// The walker's walk of one folder for the folder-size walk: the bytes of the
// regular files below it and nothing else. No question goes to the owner, a
// folder that is not there is 0 bytes without a word, and the walker's own
// item reports and end stay here; the owner hears of each file and of what
// could not be read, with the profile user's rights as in the size walk.
class FolderEnumerator::CatalogueWalk : public fileSystemEnumeratorProtocol
{
public:
    explicit CatalogueWalk(FolderEnumerator &owner) : mOwner(owner) {}

    quint64 bytes() const { return mBytes; }

    void didEndEnumeration() override { mScope.reset(); }
    void resetFileSizeCount() override
    {
        if (mOwner.walkMayGoOn() && mOwner.mHasAccess)
            mScope.emplace(mOwner.mAccess);
    }
    bool shouldExcludeFromEnumerationForFolder(const QString &) override { return !mOwner.walkMayGoOn(); }
    bool shouldExcludeFileFromEnumeration(const QString &, const KVFileFacts &) override
    {
        return !mOwner.walkMayGoOn();
    }
    void didFoundFile(const QString &path) override { didFoundFile(path, KVFileFacts{}); }
    void didFoundFile(const QString &path, const KVFileFacts &facts) override
    {
        mBytes += mOwner.countFile(path, facts);
        mOwner.walkMayGoOn();
    }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &) override {}
    void didFailToConsiderFile(const QString &path, const QString &reason) override
    {
        mOwner.mDelegate->didFailToConsiderFile(path, reason);
    }
    void didCalculateSizeofFolder(const QVariantMap &) override { mScope.reset(); }

protected:
    FolderEnumerator &mOwner;

private:
    std::optional<KVProfileAccess::Scope> mScope;
    quint64 mBytes = 0;
};

// The walker's walk of one folder's own entries: the catalogue walk of that
// folder, in which each folder below it is told and left unwalked.
class FolderEnumerator::LevelWalk : public FolderEnumerator::CatalogueWalk
{
public:
    LevelWalk(FolderEnumerator &owner, QString folder) : CatalogueWalk(owner), mFolder(std::move(folder)) {}

    bool shouldExcludeFromEnumerationForFolder(const QString &path) override
    {
        if (!mOwner.walkMayGoOn())
            return true;
        if (path == mFolder)
            return false;
        mOwner.mDelegate->didFoundFolder(path);
        return true;
    }

private:
    const QString mFolder;
};

void FolderEnumerator::getFolderEntries(const QString &folder)
{
    if (!mDelegate)
        return;
    mWalkRefused = mHasAccess && !KVProfileAccess::Scope(mAccess).isActive();
    if (!mWalkRefused && shouldGoOn()) {
        LevelWalk walk(*this, folder);
        walkWith(walk, {folder});
    }
    mDelegate->didEndCalculation();
}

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
    SizeWalk walk(*this);
    walkWith(walk, items);
}

void FolderEnumerator::startFolderSizeCalculation(const QStringList &folders)
{
    std::shared_ptr<FolderEnumerator> self = weak_from_this().lock();
    if (!self)
        return;
    std::thread([self, folders] { self->FolderSize(folders); }).detach();
}

void FolderEnumerator::FolderSize(const QStringList &folders)
{
    if (!mDelegate)
        return;
    // Refused rights still end in a report of 0 for each folder: the owner
    // lets go of the enumerator in its last word on a folder.
    mWalkRefused = mHasAccess && !KVProfileAccess::Scope(mAccess).isActive();
    for (const QString &folder : folders) {
        mDelegate->willStartSizeCalculationForFolder(folder);
        const quint64 size = fastFolderSizeAtFSRef(folder);
        mDelegate->didCalculateSizeofFolder(size);
        if (!shouldGoOn())
            return;
        mDelegate->didCalculateSizeofFolder(size, folder, *this);
    }
    mDelegate->didEndCalculation();
}

quint64 FolderEnumerator::fastFolderSizeAtFSRef(const QString &path)
{
    if (!mDelegate || !shouldGoOn())
        return 0;
    CatalogueWalk walk(*this);
    walkWith(walk, {path});
    return walk.bytes();
}

void FolderEnumerator::walkWith(fileSystemEnumeratorProtocol &walk, const QStringList &items)
{
    // The walker lowers its thread to background priority; a thread of a
    // pool, or an owner's own, goes back to where it was for its next work.
    const bool wasLowered = BackgroundPriority::isCurrentThreadLowered();
    mWalker.setDelegate(&walk);
    mWalker.enumerateSet(items);
    mWalker.setDelegate(nullptr);
    if (!wasLowered)
        BackgroundPriority::applyForegroundToCurrentThread();
}

bool FolderEnumerator::walkMayGoOn()
{
    const bool go = shouldGoOn();
    if (!go)
        mWalker.setShouldStopEnumeration(true);
    return go;
}

quint64 FolderEnumerator::countFile(const QString &path, const KVFileFacts &facts)
{
    // Links and sockets hold no data to send; a placeholder of a cloud
    // drive is a regular file and counts.
    if (facts.linkLike && !isRegularFile(path))
        return 0;
    const quint64 size = quint64(std::max<qint64>(0, facts.size));
    recordFile(path, size);
    mDelegate->didFoundFile(path, facts);
    return size;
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
