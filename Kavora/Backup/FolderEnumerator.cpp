/*
 * Adds up the sizes of the files below given paths by walking the disk with fts, and reports
 * through signals. The background entry points queue a task that lowers its thread's priority and
 * then feeds paths one at a time into sizeWithout, the walk shared with the calls that measure on
 * the caller's own thread. One atomic flag, off at the start, has to be on before a run begins;
 * clearing it lets running and queued tasks fall through to their closing signal. The exclusion
 * list is copied once per run.
 */
#include "Kavora/Backup/FolderEnumerator.h"

#include "Platform/BackgroundPriority.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fts.h>
#include <sys/stat.h>

FolderEnumerator::FolderEnumerator(QObject *parent) : QObject(parent)
{
    // A single thread makes queued runs follow one another in the order they were asked for.
    mPool.setMaxThreadCount(1);
}

FolderEnumerator::~FolderEnumerator()
{
    // Stopping first keeps the wait short. The wait belongs here because tasks use this object's
    // locks and lists, which are destroyed before mPool, declared ahead of them, would wait by
    // itself.
    stopEnumeration();
    waitForWalks();
}

void FolderEnumerator::setExcludedPaths(const QStringList &paths)
{
    // A run already under way keeps the copy it took, so a new list counts from the next run on.
    QMutexLocker lock(&mExcludedLock);
    mExcludedPaths = paths;
}

QStringList FolderEnumerator::excludedPaths() const
{
    QMutexLocker lock(&mExcludedLock);
    return mExcludedPaths;
}

void FolderEnumerator::stopEnumeration()
{
    shouldEnumerateFolder(false);
    QMutexLocker lock(&mFileListLock);
    mFileList.clear();
}

void FolderEnumerator::startFolderSizeCalculation(const QStringList &paths)
{
    mPool.start([this, paths] {
        BackgroundPriority::applyToCurrentThread();
        getFolderSize(paths);
    });
}

void FolderEnumerator::startTotalSizeCalculation(std::function<QStringList()> paths)
{
    mPool.start([this, paths = std::move(paths)] {
        BackgroundPriority::applyToCurrentThread();
        const QStringList all = paths();
        const QStringList excluded = excludedPaths();
        quint64 total = 0;
        for (const QString &path : all) {
            if (!mEnumerateFolder.loadRelaxed())
                break;
            total += sizeWithout(path, excluded);
        }
        // Sent after a stop too: the total then covers only what was walked, while the count is
        // still that of all paths made.
        emit didCalculateTotalSize(total, all.size());
    });
}

void FolderEnumerator::getFolderSize(const QStringList &paths)
{
    const QStringList excluded = excludedPaths();
    for (const QString &path : paths) {
        if (!mEnumerateFolder.loadRelaxed())
            break;
        emit willStartSizeCalculationForFolder(path);
        const quint64 size = sizeWithout(path, excluded);
        emit didCalculateSizeofFolder(path, size);
        if (mWifiDeviceDelete.loadRelaxed()) {
            // Not followed: a link goes, never what it points at.
            const QFileInfo item(path);
            if (item.isDir() && !item.isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    emit didEndCalculation();
}

quint64 FolderEnumerator::getFolderSize(const QString &path)
{
    // Gives 0 while the flag is off as well, since the walk ends at its first entry.
    return sizeWithout(path, excludedPaths());
}

QHash<QString, quint64> FolderEnumerator::fileListWithSize() const
{
    QMutexLocker lock(&mFileListLock);
    return mFileList;
}

void FolderEnumerator::writeBackupSet(const QStringList &paths)
{
    mPool.start([this, paths] {
        BackgroundPriority::applyToCurrentThread();
        measureSetItems(paths);
    });
}

QString FolderEnumerator::setEntry(const QString &stored)
{
    if (stored.startsWith(QLatin1Char('/')))
        return stored;
    // Cleaning serves only the test: "a/.." becomes "." and is dropped, "a/../../b" becomes "../b"
    // and is dropped, while "docs/x" is returned as "/docs/x".
    const QString cleaned = QDir::cleanPath(stored);
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../")))
        return {};
    return QLatin1Char('/') + stored;
}

QStringList FolderEnumerator::setEntries(const QStringList &stored)
{
    QStringList entries;
    entries.reserve(stored.size());
    for (const QString &each : stored)
        if (QString entry = setEntry(each); !entry.isEmpty())
            entries << std::move(entry);
    return entries;
}

void FolderEnumerator::startEnumeratorForBackupSetPath(const QString &listFile)
{
    mPool.start([this, listFile] {
        BackgroundPriority::applyToCurrentThread();
        QStringList paths;
        const QVariant stored = PropertyList::readFile(listFile);
        if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList) {
            // Read as the set's list reads it.
            paths = setEntries(stored.toStringList());
        }
        measureSetItems(paths);
    });
}

void FolderEnumerator::measureSetItems(const QStringList &paths)
{
    const QStringList excluded = excludedPaths();
    for (const QString &path : paths) {
        if (!mEnumerateFolder.loadRelaxed())
            break;
        emit willStartSizeCalculationForFolder(path);
        qint64 files = 0;
        const quint64 size = sizeWithout(path, excluded, &files);
        emit didCalculateSizeofFolder(path, size);
        emit didWriteBackupSetItem(path, size, files);
    }
    emit didEndCalculation();
}

namespace {

// A link is met as what it is, never followed: it counts as the small file
// it is (the length of its target's name), as the daemon's walk of the set
// counts it, so that both programs give the set the same size.
bool isFileLike(unsigned short info)
{
    return info == FTS_F || info == FTS_SL || info == FTS_SLNONE;
}

} // namespace

quint64 FolderEnumerator::sizeWithout(const QString &path, const QStringList &excluded, qint64 *files)
{
    const auto isExcluded = [&excluded](const char *entryPath) {
        const QString entry = QFile::decodeName(entryPath);
        for (const QString &rule : excluded) {
            // The added slash keeps rule "/a/b" from matching "/a/bc", while "/a/b/c" still
            // matches.
            if (entry == rule || entry.startsWith(rule + QLatin1Char('/')))
                return true;
        }
        return false;
    };
    QByteArray native = QFile::encodeName(path);
    char *roots[] = {native.data(), nullptr};
    // FTS_NOCHDIR matters because the working directory belongs to the whole process, not to this
    // thread. FTS_XDEV keeps the walk on the starting file system, so a volume mounted inside the
    // folder is not counted.
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk)
        return 0;
    quint64 total = 0;
    while (FTSENT *entry = ::fts_read(walk)) {
        if (!mEnumerateFolder.loadRelaxed())
            break;
        // Level 0 is the path asked for, measured even if its own name starts with a dot; an
        // exclusion does apply to it. Skipping a folder leaves out everything below it.
        if ((entry->fts_level > 0 && entry->fts_name[0] == '.' && mSkipHidden.loadRelaxed())
            || (!excluded.isEmpty() && (entry->fts_info == FTS_D || isFileLike(entry->fts_info)) && isExcluded(entry->fts_path))) {
            ::fts_set(walk, entry, FTS_SKIP);
            continue;
        }
        // Folders add nothing themselves: a 100-byte file beside a link whose target name has 8
        // characters gives 108 and two files.
        if (isFileLike(entry->fts_info)) {
            const QString file = QFile::decodeName(entry->fts_path);
            const auto size = quint64(entry->fts_statp->st_size);
            total += size;
            if (files)
                ++*files;
            if (mKeepsFileList.loadRelaxed()) {
                // Locked per file, so fileListWithSize can copy the list during a walk. A path met
                // twice keeps one entry.
                QMutexLocker lock(&mFileListLock);
                mFileList.insert(file, size);
            }
            emit didFoundFile(file);
        }
    }
    ::fts_close(walk);
    return total;
}
