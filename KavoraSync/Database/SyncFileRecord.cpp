/*
 * Reads a file's state with one stat call, lays it out as the values of a database row, and
 * converts between full paths and paths relative to the sync root. of() and ofEntry() share
 * fromStat() and differ in how they treat symbolic links; an empty path or a failed call gives a
 * default record.
 */
#include "KavoraSync/Database/SyncFileRecord.h"

#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncTables.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

namespace {

SyncFileRecord fromStat(const struct stat &info)
{
    SyncFileRecord file;
    file.exists = true;
    file.isFolder = S_ISDIR(info.st_mode);
    file.size = qint64(info.st_size);
    file.inode = quint64(info.st_ino);
    // Seconds and nanoseconds joined in one count: 5 s and 20 ns give 5000000020, so two writes
    // within the same second can be told apart.
    file.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    file.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    // A modification time at or before the epoch is written as the current time in the text, while
    // modifiedNs keeps the real value.
    file.modified = SyncDateText::fromSeconds(info.st_mtim.tv_sec > 0 ? qint64(info.st_mtim.tv_sec)
                                                                      : QDateTime::currentSecsSinceEpoch());
    return file;
}

} // namespace

SyncFileRecord SyncFileRecord::of(const QString &path)
{
    struct stat info;
    // stat follows symbolic links: a link gives the state of its target, and a broken one counts
    // as a failed call.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return fromStat(info);
}

SyncFileRecord SyncFileRecord::ofEntry(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (S_ISLNK(info.st_mode)) {
        // Only the link flag is set, and the target is not looked at.
        SyncFileRecord link;
        link.isLink = true;
        return link;
    }
    return fromStat(info);
}

bool SyncFileRecord::sameState(const SyncFileRecord &other) const
{
    // The change time is left out, since a change of permissions moves it without touching the
    // content; a caller that needs it compares changedNs itself.
    return exists == other.exists && size == other.size && inode == other.inode && modifiedNs == other.modifiedNs;
}

QVariantList SyncFileRecord::record(const QString &path, const QString &backupStatus, const QString &cdp,
                                    const QString &restoreStatus, const QVariant &refId,
                                    const QVariant &serverVersion) const
{
    // The values go by position: the first twelve stand in the same order as in unseenRecord(), so
    // a change to one list has to be made in the other.
    return {path,           modified,      QString::number(size), kNotAvailable, kNotAvailable, isFolder ? 1 : 0,
            kNotAvailable,  kNotAvailable, backupStatus,          cdp,           restoreStatus, refId,
            modifiedNs,     serverVersion};
}

QVariantList SyncFileRecord::unseenRecord(const QString &path, const QString &backupStatus, const QString &cdp,
                                          const QString &restoreStatus, const QVariant &refId)
{
    return {path,          kNotAvailable, kNotAvailable, kNotAvailable, kNotAvailable, kNotAvailable,
            kNotAvailable, kNotAvailable, backupStatus,  cdp,           restoreStatus, refId};
}

QString SyncFileRecord::relativePath(const QString &path, const QString &syncRoot)
{
    if (syncRoot.isEmpty() || !path.startsWith(syncRoot))
        return path;
    const QString rest = path.mid(syncRoot.size());
    // With the root "/data/Sync", "/data/Sync/a.txt" gives "/a.txt" and the root itself gives an
    // empty text, while "/data/Sync2/a.txt" comes back whole.
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')))
        return path;  // a sibling that only shares the first characters
    return rest;
}

QString SyncFileRecord::locate(const QString &entry, const QString &syncRoot)
{
    // Told apart by the name alone: a look at the disk would cost a call per
    // file, and would take "/etc/passwd" of the sync folder for the system's.
    if (syncRoot.isEmpty() || entry.startsWith(syncRoot + QLatin1Char('/')))
        return entry;
    // Joined without a separator, so a relative entry has to begin with "/", as relativePath()
    // leaves it.
    return syncRoot + entry;
}
