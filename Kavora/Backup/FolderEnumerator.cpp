#include "FolderEnumerator.h"

#include "BackgroundPriority.h"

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

void FolderEnumerator::startFolderSizeCalculation(const QStringList &paths)
{
    mPool.start([this, paths] {
        BackgroundPriority::applyToCurrentThread();
        for (const QString &path : paths) {
            if (!mEnumerateFolder.loadRelaxed())
                break;
            emit willStartSizeCalculationForFolder(path);
            const quint64 size = getFolderSize(path);
            emit didCalculateSizeofFolder(path, size);
        }
        emit didEndCalculation();
    });
}

quint64 FolderEnumerator::getFolderSize(const QString &path) const
{
    QByteArray native = QFile::encodeName(path);
    char *roots[] = {native.data(), nullptr};
    FTS *walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk)
        return 0;
    quint64 total = 0;
    while (FTSENT *entry = ::fts_read(walk)) {
        if (!mEnumerateFolder.loadRelaxed())
            break;
        if (entry->fts_level > 0 && entry->fts_name[0] == '.' && mSkipHidden.loadRelaxed()) {
            ::fts_set(walk, entry, FTS_SKIP);
            continue;
        }
        if (entry->fts_info == FTS_F)
            total += quint64(entry->fts_statp->st_size);
    }
    ::fts_close(walk);
    return total;
}
