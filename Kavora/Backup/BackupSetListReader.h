#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class BackupSetFileMemo;
class PathKinds;

// What the backup page's set list shows, read from the account's set and
// size files: one row per chosen file or folder with its size (and, for a
// deduplicated account, its file count from the enumeration's records),
// the missing texts of paths that are gone, and the totals line. It reads
// and prunes the files and looks at every path, so it runs on the set
// store's worker; it keeps the one state a refresh carries to the next
// (an item went missing and the counts are to be read again).
class BackupSetListReader
{
public:
    struct Row
    {
        QString path;
        QString countText; // item count, or the missing text
        QString sizeText;
        bool isDirectory = false;
        bool canBackup = true;
        bool operator==(const Row &) const = default;
    };

    // The files a refresh reads (paths made on the window's thread).
    struct Files
    {
        QString set;
        QString sizes;
        QString records;
        QString dedupSizes;
        QString dedupOrder;
    };

    struct Refresh
    {
        // Nothing changed since the last look: the list stays as it is.
        bool unchanged = false;
        QList<Row> rows;
        // The totals line: hidden when "", left as it is when kept.
        QString totals;
        bool totalsKept = false;
        QStringList unknown; // sizes still to measure
        // No entry of the set has its size (a set list written without
        // them): the whole set is to be measured from its list file.
        bool sizeWholeSet = false;
        bool dedup = false;
        bool scanning = false; // a deduplicated enumeration is under way
    };

    // A timer's refresh (not forced) skips the rebuild while every item is
    // there and the size file has not changed within the interval. The
    // files are read through the set store's memo, the entries looked at
    // through its run's look-ups.
    Refresh refresh(const Files &files, bool dedupMode, bool forced, qint64 intervalMs, BackupSetFileMemo &memo, PathKinds &kinds);

    // Sizes measured here or reported by the daemon, written into the
    // size files for items still in the set; true when anything changed.
    // A size measured here for an item still unknown ("--"), with the count
    // of its files; a size the daemon has given is left as it is.
    static bool storeMeasuredSize(const Files &files, const QString &path, quint64 size, qint64 fileCount,
                                  BackupSetFileMemo &memo);
    static bool storeDaemonSizes(const Files &files, const QVariantMap &frame, BackupSetFileMemo &memo);

private:
    Refresh classicRefresh(const Files &files, bool forced, qint64 intervalMs, BackupSetFileMemo &memo, PathKinds &kinds);
    Refresh dedupRefresh(const Files &files, BackupSetFileMemo &memo, PathKinds &kinds);

    bool shouldUpdateFileCount = false;
};
