/*
 * Merges the path lists of an archive cleanup and counts their lines. For each of three groups the
 * application's and the daemon's list become one merged file, after which both sources are
 * removed. The first group serves for its count alone; the other merged files stay for the caller.
 */
#include "Kavora/ArchiveCleanup/ArchiveCleanupLists.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>

namespace {

// One merge: the path keys of its two sources and its result, and the trace texts for when neither
// source exists or a copy fails. In copyTrace %1 is the merged path and %2 the error.
struct Group
{
    const char *appList;
    const char *daemonList;
    const char *merged;
    const char *noneTrace;
    const char *copyTrace;
};

const Group kGroups[] = {
    {"ArchiveCleanupOldDBTotalFileList", "ArchiveCleanupFileList", "ArchiveCleanupTotalFilesList",
     "No considered files exist to delete", "Failed to create total considered file path: %1 with Error:%2 "},
    {"ArchiveCleanupOldDBDeletedFileList", "ArchiveCleanupNewDBDeletedFileList", "CleanupPlist", "No deleted files exist to delete",
     "Failed to create deleted file path: %1 with Error:%2 "},
    {"ArchiveCleanupOldDbThumbnailList", "ArchiveCleanupNewDbThumbnailList", "ArchiveCleanupTotalThumbnailList",
     "No thumbnail files exist to delete", "Failed to create thumbnail file path: %1 with Error:%2 "},
};

} // namespace

QString ArchiveCleanupLists::path(const char *key, const QString &accountUserName)
{
    return KVAppUser::homePath(QLatin1String(key), {accountUserName});
}

bool ArchiveCleanupLists::removeDuplicateRecords(const QString &first, const QString &second, const QString &output)
{
    // QSaveFile writes beside the output and replaces it at commit, so a failed merge leaves no
    // half-written list.
    QSaveFile merged(output);
    if (!merged.open(QIODevice::WriteOnly))
        return false;
    QSet<QByteArray> seen;
    for (const QString &source : {first, second}) {
        QFile file(source);
        // A source that cannot be opened counts as empty; the other one is still merged.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            // Without its line feed, a last line that lacks one still matches the same path
            // elsewhere. The line feed is put back on writing.
            if (line.endsWith('\n'))
                line.chop(1);
            if (!seen.contains(line)) {
                seen.insert(line);
                merged.write(line + '\n');
            }
        }
    }
    return merged.commit();
}

qint64 ArchiveCleanupLists::calculateCountOfLinesInFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Read in blocks of 65536 bytes, so a long list is not held in memory whole. A last line
    // without a line feed is not counted.
    qint64 count = 0;
    while (!file.atEnd())
        count += file.read(1 << 16).count('\n');
    return count;
}

qint64 ArchiveCleanupLists::getConsideredFilesAndCompareDeletedFilesList(const QString &accountUserName)
{
    qint64 considered = 0;
    for (const Group &group : kGroups) {
        const QString appList = path(group.appList, accountUserName);
        const QString daemonList = path(group.daemonList, accountUserName);
        const QString merged = path(group.merged, accountUserName);
        const bool appExists = QFile::exists(appList);
        const bool daemonExists = QFile::exists(daemonList);
        // QFile::copy does not overwrite, so a merged list from a former run has to go first.
        QFile::remove(merged);
        if (appExists && daemonExists) {
            if (!removeDuplicateRecords(appList, daemonList, merged))
                KVAppTrace::log(QStringLiteral("Error occured to compare file path with command %1").arg(merged));
        } else if (appExists || daemonExists) {
            QFile source(appExists ? appList : daemonList);
            if (!source.copy(merged))
                KVAppTrace::log(QString::fromLatin1(group.copyTrace).arg(merged, source.errorString()));
        } else {
            KVAppTrace::log(QLatin1String(group.noneTrace));
        }
        QFile::remove(appList);
        QFile::remove(daemonList);
        // The key pointers are compared, not their texts, which picks out the first entry of
        // kGroups. Its merged list is counted and dropped at once, so that entry must stay the one
        // with the considered files.
        if (group.merged == kGroups[0].merged) {
            considered = calculateCountOfLinesInFile(merged);
            QFile::remove(merged);
        }
    }
    return considered;
}

void ArchiveCleanupLists::removeExistingFileList(const QString &accountUserName)
{
    // The old listing's lists are the daemon's: its run removes and writes
    // them while it holds the profile's cleanup, and a window whose start
    // the daemon refuses must not take them from the run that goes.
    for (const char *key : {"ArchiveCleanupTotalFilesList", "ArchiveCleanupTotalThumbnailList", "CleanupPlist"})
        QFile::remove(path(key, accountUserName));
}
