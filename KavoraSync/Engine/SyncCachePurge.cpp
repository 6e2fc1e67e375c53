/*
 * Works out how old the entries of the cache folder are and returns the paths due to go, without
 * deleting anything itself.
 */
#include "KavoraSync/Engine/SyncCachePurge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace SyncCachePurge {

QDateTime madeAt(const QString &entryPath)
{
    const QByteArray path = QFile::encodeName(entryPath);
    struct statx info;
    QDateTime made;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) == 0) {
        const struct statx_timestamp &stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        made = QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000);
    }
    // The earlier of the two times wins, so a folder named 2024-03-01 but created again on 5 March
    // still ages from 1 March, 00:00.
    const QDate day = QDate::fromString(QFileInfo(entryPath).fileName(), QStringLiteral("yyyy-MM-dd"));
    if (day.isValid()) {
        const QDateTime dayStart = day.startOfDay();
        if (!made.isValid() || dayStart < made)
            made = dayStart;
    }
    return made;
}

QStringList entriesToRemove(const QString &cacheFolder, const QDateTime &now)
{
    QStringList old;
    const QStringList entries =
        QDir(cacheFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : entries) {
        if (name == QLatin1String("ConflictData") || name == QLatin1String(".DS_Store"))
            continue;
        const QString path = cacheFolder + QLatin1Char('/') + name;
        const QDateTime made = madeAt(path);
        // The division drops part days: 71 hours give 2 and the entry stays, 72 hours give 3 and
        // it goes. An entry that could not be dated stays.
        if (made.isValid() && made.secsTo(now) / 86400 >= kKeepDays)
            old.append(path);
    }
    return old;
}

bool isDue(const QDateTime &lastCleared, const QDateTime &now)
{
    // Calendar dates count here, not hours: from the 1st at 23:59 to the 8th at 00:01 is 7 days.
    return lastCleared.isValid() && lastCleared.date().daysTo(now.date()) >= kPurgeEveryDays;
}

} // namespace SyncCachePurge
