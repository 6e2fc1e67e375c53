/*
 * Turns the set's property lists into rows by one of two routes. The classic route walks the size
 * file in key order, where "--" marks a size still to be measured; the deduplicated one walks the
 * enumeration's numbered order and takes sizes from its records. Both first drop entries that have
 * left the set and write the pruned file back. The two store functions replace "--" with figures,
 * which a later classic refresh then shows. The one flag kept between calls belongs to the classic
 * route alone.
 */
#include "Kavora/Backup/BackupSetListReader.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/InOrderMapWalk.h"
#include "CommonSources/Utility/PathKinds.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Backup/BackupSetFileMemo.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FolderEnumerator.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

// The flag is compared as text, so a number 1 and a string "1" both mean a file, and any other
// value present means a folder. Without a record the text stays neutral.
QString missingText(const QVariantMap &record)
{
    if (!record.contains(QStringLiteral("IsFile")))
        return QStringLiteral("File/Folder is missing");
    return record.value(QStringLiteral("IsFile")).toString() == QLatin1String("1") ? QStringLiteral("File is missing")
                                                                                    : QStringLiteral("Folder is missing");
}

} // namespace

BackupSetListReader::Refresh BackupSetListReader::refresh(const Files &files, bool dedupMode, bool forced, qint64 intervalMs,
                                                          BackupSetFileMemo &memo, PathKinds &kinds)
{
    // The deduplicated route takes neither `forced` nor the interval: it rebuilds its rows at each
    // call and never answers `unchanged`.
    return dedupMode ? dedupRefresh(files, memo, kinds) : classicRefresh(files, forced, intervalMs, memo, kinds);
}

BackupSetListReader::Refresh BackupSetListReader::classicRefresh(const Files &files, bool forced, qint64 intervalMs, BackupSetFileMemo &memo,
                                                                 PathKinds &kinds)
{
    Refresh refresh;
    const QFileInfo sizeFile(files.sizes);
    // Read as the walk and the tree read it.
    const QStringList set = FolderEnumerator::setEntries(memo.readArray(files.set));
    // Each entry is looked at on the disk once in this refresh (or in the
    // save just before it): for the question whether all are there, then
    // for its row.
    const bool allExist = std::all_of(set.cbegin(), set.cend(), [&](const QString &path) { return kinds.exists(path); });
    // With an interval of 5000, a size file written 3 s ago is recent and has the list rebuilt;
    // one written 6 s ago is not.
    const bool recent = sizeFile.exists() && sizeFile.lastModified().msecsTo(QDateTime::currentDateTime()) <= intervalMs;
    // The flag is part of the test so that a returned item gets one more rebuild: all entries
    // exist again by then, and without it the row would go on showing the missing text.
    if (allExist && !forced && !recent && !shouldUpdateFileCount) {
        refresh.unchanged = true;
        return refresh;
    }
    // Raised and logged once per absence. While an item stays missing, `allExist` alone keeps the
    // refreshes from being skipped.
    if (!allExist && !shouldUpdateFileCount) {
        shouldUpdateFileCount = true;
        KVAppTrace::log(QStringLiteral("FILE_MISSING:Set FileUpdateFlag"));
    }
    // An empty set counts as all existing, so an unforced refresh may have returned above.
    // Otherwise the answer has no rows and an empty totals line.
    if (set.isEmpty()) {
        memo.writeIfChanged(files.sizes, QVariantMap());
        shouldUpdateFileCount = false;
        return refresh;
    }
    QVariantMap sizes = memo.readDictionary(files.sizes);
    const qsizetype before = sizes.size();
    // A set of many entries is looked up, not walked, for each size.
    const QSet<QString> inSet(set.cbegin(), set.cend());
    sizes.removeIf([&](const QVariantMap::iterator &it) { return !inSet.contains(it.key()); });
    bool changed = sizes.size() != before;
    // An entry of the set that the size file does not hold yet (the set
    // list was written without it) is listed, as not measured yet.
    for (const QString &path : set) {
        if (!sizes.contains(path)) {
            sizes.insert(path, QStringLiteral("--"));
            changed = true;
        }
    }
    if (changed)
        memo.writeIfChanged(files.sizes, sizes);
    // No entry has its size yet (the list came without them, or as a new
    // sign-in found it): the whole set is measured from its list file.
    refresh.sizeWholeSet = std::none_of(sizes.cbegin(), sizes.cend(), [](const QVariant &size) { return size.toString() != QLatin1String("--"); });
    const QVariantMap records = memo.readDictionary(files.records);
    // Only a missing entry's text needs the kind of item it was.
    const QVariantMap dedupRecords = allExist ? QVariantMap() : memo.readDictionary(files.dedupSizes);
    quint64 total = 0;
    InOrderLookup<QVariant> recordAt(records);
    InOrderLookup<QVariant> dedupRecordAt(dedupRecords);
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        Row row;
        row.path = it.key();
        const PathKinds::Kind kind = kinds.of(it.key());
        if (kind != PathKinds::Missing) {
            // A save puts a bare size, not a dictionary, into the records for a path new to them.
            // toMap() makes that an empty map: the item counts as one that can be backed up and
            // shows no count.
            const QVariantMap record = recordAt.value(it.key()).toMap();
            row.canBackup = record.contains(QStringLiteral("fileStatus")) ? record.value(QStringLiteral("fileStatus")).toBool() : true;
            const bool known = it.value().toString() != QLatin1String("--");
            row.sizeText = BackupsetViewController::sizeText(it.value());
            row.isDirectory = kind == PathKinds::Folder;
            if (known && record.contains(QStringLiteral("fileCount")))
                row.countText = QString::number(record.value(QStringLiteral("fileCount")).toLongLong());
            // The total covers measured items only; the others go to `unknown`, so the line grows
            // as their sizes arrive.
            if (known)
                total += TRUtility::formatedFileSize(it.value());
            else
                refresh.unknown << it.key();
        } else {
            // A missing entry shows the text in both columns, adds nothing to the total and is not
            // queued for measuring. Its `isDirectory` stays false, so it sorts among the files.
            row.countText = missingText(dedupRecordAt.value(it.key()).toMap());
            row.sizeText = row.countText;
        }
        refresh.rows << row;
    }
    // Folders come first, and stability keeps the map's path order within each group: /a.txt, /b
    // (a folder), /c.txt become /b, /a.txt, /c.txt.
    std::stable_sort(refresh.rows.begin(), refresh.rows.end(), [](const Row &a, const Row &b) { return a.isDirectory && !b.isDirectory; });
    refresh.totals = BackupsetViewController::totalSizeText(total);
    // Lowered only after the rows were rebuilt with everything present; the early return above can
    // apply again from the next refresh.
    if (allExist && shouldUpdateFileCount) {
        shouldUpdateFileCount = false;
        KVAppTrace::log(QStringLiteral("FILE_MISSING:Reset FileUpdateFlag"));
    }
    return refresh;
}

BackupSetListReader::Refresh BackupSetListReader::dedupRefresh(const Files &files, BackupSetFileMemo &memo, PathKinds &kinds)
{
    Refresh refresh;
    refresh.dedup = true;
    const QStringList set = memo.readArray(files.set);
    QVariantMap records = memo.readDictionary(files.dedupSizes);
    const QVariantMap order = memo.readDictionary(files.dedupOrder);
    // Counted before the pruning, because the order file still numbers the removed entries. With
    // five records of which two go, indexes 0 to 4 must be walked; counting three would lose
    // whatever stands at 3 and 4.
    const qsizetype count = records.size();
    const QSet<QString> inSet(set.cbegin(), set.cend());
    if (records.removeIf([&](const QVariantMap::iterator &it) { return !inSet.contains(it.key()); }) > 0)
        memo.writeIfChanged(files.dedupSizes, records);
    qint64 fileTotal = 0;
    quint64 bytes = 0;
    for (qsizetype index = 0; index < count; ++index) {
        const QString path = order.value(QString::number(index)).toString();
        // Skips a number the order file lacks and a path whose record was just pruned.
        if (path.isEmpty() || !records.contains(path))
            continue;
        const QVariantMap record = records.value(path).toMap();
        Row row;
        row.path = path;
        const PathKinds::Kind kind = kinds.of(path);
        if (kind == PathKinds::Missing) {
            row.countText = missingText(record);
            refresh.rows << row;
            continue;
        }
        row.isDirectory = kind == PathKinds::Folder;
        row.canBackup = record.value(QStringLiteral("fileStatus"), true).toBool();
        // A record without `fileSize` has not been enumerated yet, which is what marks the scan as
        // under way.
        if (record.contains(QStringLiteral("fileSize"))) {
            const qint64 fileCount = record.value(QStringLiteral("fileCount")).toLongLong();
            row.countText = QString::fromLatin1(fileCount == 1 ? "%1 File" : "%1 Files").arg(fileCount);
            row.sizeText = BackupsetViewController::sizeText(record.value(QStringLiteral("fileSize")));
            fileTotal += fileCount;
            bytes += TRUtility::formatedFileSize(record.value(QStringLiteral("fileSize")));
        } else {
            // Only the first unmeasured row says "Scanning..."; the flag set right after leaves
            // the later ones blank.
            row.countText = refresh.scanning ? QString() : QStringLiteral("Scanning...");
            refresh.scanning = true;
        }
        refresh.rows << row;
    }
    // During a scan the sums cover only part of the set, so they are not shown and the previous
    // line stays.
    if (refresh.scanning)
        refresh.totalsKept = true;
    else
        refresh.totals = QString::fromLatin1(fileTotal == 1 ? "Total: %1 File / %2" : "Total: %1 Files / %2")
                             .arg(fileTotal)
                             .arg(TRUtility::formatedFileSizeAsString(bytes));
    return refresh;
}

bool BackupSetListReader::storeMeasuredSize(const Files &files, const QString &path, quint64 size, qint64 fileCount,
                                            BackupSetFileMemo &memo)
{
    QVariantMap sizes = memo.readDictionary(files.sizes);
    // A path no longer in the size file gives an empty string here, so a measurement that ends
    // late does not bring a removed entry back.
    if (sizes.value(path).toString() != QLatin1String("--"))
        return false;
    sizes.insert(path, QString::number(size));
    // An unknown size means no record of the item is current either.
    QVariantMap records = memo.readDictionary(files.records);
    records.insert(path, QVariantMap{{QStringLiteral("fileSize"), qint64(size)},
                                     {QStringLiteral("fileCount"), fileCount},
                                     {QStringLiteral("fileStatus"), true}});
    // Records go first: if they cannot be written, the size file keeps "--" and the next rebuild
    // lists the item as unknown again.
    return memo.writeIfChanged(files.records, records) && memo.writeIfChanged(files.sizes, sizes);
}

bool BackupSetListReader::storeDaemonSizes(const Files &files, const QVariantMap &frame, BackupSetFileMemo &memo)
{
    QVariantMap reported = frame.value(QStringLiteral("items")).toMap();
    // A frame may carry many items under `items`, or describe one itself through `path`; the
    // single form is folded into the same map, replacing an entry of the same path.
    if (frame.contains(QStringLiteral("path")))
        reported.insert(frame.value(QStringLiteral("path")).toString(), frame);
    QVariantMap sizes = memo.readDictionary(files.sizes);
    QVariantMap records = memo.readDictionary(files.records);
    bool changed = false;
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        if (!sizes.contains(it.key()))
            continue; // no longer in the set
        const QVariantMap item = it.value().toMap();
        const QString size = QString::number(item.value(QStringLiteral("size")).toLongLong());
        // Unlike a size measured here, the daemon's figure replaces whatever is stored, known or
        // not.
        sizes.insert(it.key(), size);
        records.insert(it.key(), QVariantMap{{QStringLiteral("fileSize"), item.value(QStringLiteral("size")).toLongLong()},
                                             {QStringLiteral("fileCount"), item.value(QStringLiteral("count")).toLongLong()},
                                             {QStringLiteral("fileStatus"), item.value(QStringLiteral("fileStatus"), true).toBool()}});
        changed = true;
    }
    // False when no reported path is in the size file, in which case nothing is written, and also
    // when a write fails.
    return changed && memo.writeIfChanged(files.records, records) && memo.writeIfChanged(files.sizes, sizes);
}
