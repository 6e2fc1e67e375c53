/*
 * Holds the pass's conflicts in memory and mirrors the replaced versions in a property list.
 * Noting a version writes the file at once, but taking or putting back changes memory only.
 * Whoever takes the versions must therefore end with saveOverwritten, or the file goes on naming
 * versions already dealt with.
 */
#include "KavoraSync/Engine/SyncConflictKeeper.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QVariantMap>

#include <utility>

void SyncConflictKeeper::setOverwrittenFile(const QString &file)
{
    mOverwrittenFile = file;
    const QVariantMap waiting = PropertyList::readFile(file).toMap();
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        mOverwritten.insert(it.key(), it.value().toLongLong());
}

QList<SyncConflictKeeper::Meeting> SyncConflictKeeper::takeMeetings()
{
    return std::exchange(mConflicts, {});
}

void SyncConflictKeeper::noteOverwritten(const QString &relativePath, qint64 version)
{
    mOverwritten.insert(relativePath, version);
    saveOverwritten();
}

QHash<QString, qint64> SyncConflictKeeper::takeOverwritten()
{
    // The file is left alone, so a stop during the fetch still finds these versions listed at the
    // next start.
    return std::exchange(mOverwritten, {});
}

void SyncConflictKeeper::saveOverwritten()
{
    if (mOverwritten.isEmpty()) {
        QFile::remove(mOverwrittenFile);
        return;
    }
    QVariantMap waiting;
    for (auto it = mOverwritten.cbegin(); it != mOverwritten.cend(); ++it)
        waiting.insert(it.key(), QString::number(it.value()));
    if (!PropertyList::writeFile(mOverwrittenFile, waiting))
        SyncTrace::daemon(QStringLiteral("The replaced versions to fetch could not be written to %1").arg(mOverwrittenFile));
}
