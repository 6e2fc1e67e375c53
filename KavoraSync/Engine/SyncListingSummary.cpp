/*
 * Tallies what a listing changes on this computer and turns the tally into one coded notice, its
 * fields split by "||". The file methods add to mCounts between listingStarted() and
 * listingDataProcessedComplete(), which builds the notice and clears the tally. Deletions and
 * renames also enter a short list of recent items, kept in memory under mItemsLock and put on disk
 * only by writeRecentItems().
 */
#include "KavoraSync/Engine/SyncListingSummary.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/AtomicFile.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <utility>

namespace {

QString lastComponent(QString path)
{
    // Folder paths may end in a slash: "a/b/" gives "b", where section() alone would give an empty
    // name.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

void SyncListingSummary::listingStarted()
{
    mCounts = Counts();
}

void SyncListingSummary::fileDeletedLocally(const QString &relativePath)
{
    ++mCounts.deleted;
    mCounts.lastDeleted = relativePath;
    setRecentlyModifiedItems(relativePath, QStringLiteral(" - Auto Deleted"));
}

void SyncListingSummary::fileRenamedLocally(const QString &oldPath, const QString &newPath, bool isFolder)
{
    ++mCounts.renamed;
    mCounts.renamedFrom = oldPath;
    mCounts.renamedTo = newPath;
    mCounts.renamedFolder = isFolder;
    setRecentlyModifiedItems(newPath, QStringLiteral(" - Auto Renamed"));
}

void SyncListingSummary::renameSent(const QString &oldPath, const QString &newPath)
{
    // Not counted in mCounts, so a rename sent from here reaches the recent items but raises no
    // notice.
    SyncTrace::daemon(QStringLiteral("Renamed item %1 to %2").arg(oldPath, newPath));
    setRecentlyModifiedItems(newPath, QStringLiteral(" - Renamed"));
}

void SyncListingSummary::fileUpdatedFromCache(const QString &relativePath)
{
    ++mCounts.updated;
    mFilesUpdatedFromCache.append(relativePath);
    // The first path is kept, while a deletion keeps the last; a notice names either only when its
    // count is 1.
    if (mCounts.firstUpdated.isEmpty())
        mCounts.firstUpdated = relativePath;
}

QString SyncListingSummary::listingDataProcessedComplete()
{
    // Written at once: when nothing follows it (an idle engine after its
    // first listing), a buffered line stayed out of the trace for as long
    // as the engine had nothing more to say.
    SyncTrace::daemon(QStringLiteral("listingDataProcessedComplete"));
    // Built before the reset, so a second call with nothing counted in between returns an empty
    // string.
    const QString notice = noticeFor(mCounts);
    mCounts = Counts();
    return notice;
}

QString SyncListingSummary::shortened(const QString &name)
{
    // A name of 39 characters becomes 17 + 3 + 18 = 38, so the result never exceeds 38.
    return name.size() >= 39 ? name.left(17) + QStringLiteral("...") + name.right(18) : name;
}

QString SyncListingSummary::renameNotice(const QString &from, const QString &to, bool isFolder)
{
    const QStringList oldParts = from.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList added;
    for (const QString &part : to.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!oldParts.contains(part))
            added.append(part);
    }
    // No new path part means no notice: "a/b/x" moved to "a/x" adds nothing to the old parts.
    if (added.isEmpty() || from.isEmpty())
        return QString();
    const bool sameFolder = QFileInfo(from).path() == QFileInfo(to).path();
    const QString verb = sameFolder ? QStringLiteral("renamed") : QStringLiteral("moved");
    // N1032 is only for a folder renamed in place; a file renamed in place gets N1033 with the
    // verb "renamed".
    const QString code = isFolder && sameFolder ? QStringLiteral("N1032") : QStringLiteral("N1033");
    return QStringLiteral("%1||%2||%3||%4").arg(code, shortened(lastComponent(from)), verb, shortened(lastComponent(to)));
}

QString SyncListingSummary::noticeFor(const Counts &c)
{
    const auto rename = [&c] { return renameNotice(c.renamedFrom, c.renamedTo, c.renamedFolder); };
    const auto restore = [&c] {
        return c.firstUpdated.isEmpty()
            ? QString()
            : QStringLiteral("N1031||%1::%2").arg(shortened(lastComponent(c.firstUpdated)), c.firstUpdated);
    };
    // The order of the tests sets the priority. With 3 deleted, 2 renamed and 1 updated the result
    // is "N1024||3||3"; with 3 deleted and 1 renamed, only the rename is told.
    if (c.deleted >= 2) {
        if (c.renamed >= 2 || c.updated >= 2)
            return QStringLiteral("N1024||%1||%2").arg(c.deleted).arg(c.renamed + c.updated);
        if (c.renamed == 1)
            return rename();
        // Deletions outweigh a file put back: the user hears of them.
        return QStringLiteral("N1006||%1").arg(c.deleted);
    }
    if (c.deleted == 1)
        return c.lastDeleted.isEmpty() ? QString() : QStringLiteral("N1025||%1").arg(shortened(lastComponent(c.lastDeleted)));
    if (c.renamed >= 2 || c.updated >= 2)
        return QStringLiteral("N1005||%1").arg(c.renamed + c.updated);
    if (c.renamed == 1)
        return rename();
    return c.updated == 1 ? restore() : QString();
}

QVariantList SyncListingSummary::recentItemsWith(const QVariantList &items, const QVariantMap &item)
{
    // An entry with the same name and operation leaves the list as it is, without moving to the
    // front.
    for (const QVariant &known : items) {
        const QVariantMap entry = known.toMap();
        if (entry.value(QStringLiteral("filename")) == item.value(QStringLiteral("filename"))
            && entry.value(QStringLiteral("operation")) == item.value(QStringLiteral("operation")))
            return items;
    }
    QVariantList updated{item};
    // The new item plus at most four old ones keeps the list at five.
    updated.append(items.mid(0, 4));
    return updated;
}

void SyncListingSummary::setRecentlyModifiedItems(const QString &relativePath, const QString &operation)
{
    if (mRecentItemsFile.isEmpty() || relativePath.isEmpty() || operation.isEmpty())
        return;
    QMutexLocker lock(&mItemsLock);
    // The file is read once, at the first item noted; later calls work on the list in memory.
    if (!std::exchange(mItemsRead, true))
        mItems = PropertyList::readFile(mRecentItemsFile).toList();
    const QVariantList updated = recentItemsWith(
        mItems, {{QStringLiteral("filename"), relativePath}, {QStringLiteral("operation"), operation}});
    if (updated == mItems)
        return;
    mItems = updated;
    mItemsChanged = true;
}

void SyncListingSummary::writeRecentItems()
{
    QMutexLocker lock(&mItemsLock);
    // The flag is raised only when the list really changed, so a pass that added nothing new
    // writes no file.
    if (!std::exchange(mItemsChanged, false))
        return;
    QDir().mkpath(QFileInfo(mRecentItemsFile).path());
    // A menu's list, written at the end of each pass that synced files:
    // replaced whole, not waited for on disk.
    const QByteArray xml = PropertyList::toXml(mItems);
    if (xml.isEmpty() || !AtomicFile::writeWorkingFile(mRecentItemsFile, xml))
        SyncTrace::daemon(QStringLiteral("The recent items could not be written to %1").arg(mRecentItemsFile));
}

QString SyncListingSummary::noticeName(const QString &relativePath)
{
    return shortened(QFileInfo(relativePath).fileName());
}
