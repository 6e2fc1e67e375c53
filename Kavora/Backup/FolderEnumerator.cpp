#include "Kavora/Backup/FolderEnumerator.h"

#include "Platform/BackgroundPriority.h"

#include <QFile>

#include <fts.h>
#include <sys/stat.h>

FolderEnumerator::FolderEnumerator(QObject *parent) : QObject(parent)
{
    mPool.setMaxThreadCount(1);
}

FolderEnumerator::~FolderEnumerator()
{
    stopEnumeration();
    mPool.waitForDone();
}

void FolderEnumerator::setExcludedPaths(const QStringList &paths)
{
    QMutexLocker lock(&mExcludedLock);
    mExcludedPaths = paths;
}

QStringList FolderEnumerator::excludedPaths() const
{
    QMutexLocker lock(&mExcludedLock);
    return mExcludedPaths;
}

void FolderEnumerator::startFolderSizeCalculation(const QStringList &paths)
{
    const QStringList excluded = excludedPaths();
    mPool.start([this, paths, excluded] {
        BackgroundPriority::applyToCurrentThread();
        for (const QString &path : paths) {
            if (!mEnumerateFolder.loadRelaxed())
                break;
            emit willStartSizeCalculationForFolder(path);
            const quint64 size = sizeWithout(path, excluded);
            emit didCalculateSizeofFolder(path, size);
        }
        emit didEndCalculation();
    });
}

quint64 FolderEnumerator::getFolderSize(const QString &path) const
{
    return sizeWithout(path, excludedPaths());
}

quint64 FolderEnumerator::sizeWithout(const QString &path, const QStringList &excluded) const
{
    const auto isExcluded = [&excluded](const char *entryPath) {
        const QString entry = QFile::decodeName(entryPath);
        for (const QString &rule : excluded) {
            if (entry == rule || entry.startsWith(rule + QLatin1Char('/')))
                return true;
        }
        return false;
    };
    QByteArray native = QFile::encodeName(path);
    char *roots[] = {native.data(), nullptr};
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk)
        return 0;
    quint64 total = 0;
    while (FTSENT *entry = ::fts_read(walk)) {
        if (!mEnumerateFolder.loadRelaxed())
            break;
        if ((entry->fts_level > 0 && entry->fts_name[0] == '.' && mSkipHidden.loadRelaxed())
            || (!excluded.isEmpty() && (entry->fts_info == FTS_D || entry->fts_info == FTS_F) && isExcluded(entry->fts_path))) {
            ::fts_set(walk, entry, FTS_SKIP);
            continue;
        }
        if (entry->fts_info == FTS_F)
            total += quint64(entry->fts_statp->st_size);
    }
    ::fts_close(walk);
    return total;
}
