/*
 * Tracks journals by their file names and by a process-wide set of open paths. A path enters the
 * set when its journal is created and leaves it when the journal is closed or discarded; recovery
 * walks the folder, skips paths in the set and deals with the rest. One mutex covers the set and
 * the file operations together. It is not recursive, so code holding it must not call another
 * function here that takes it.
 */
#include "KavoraSync/Database/SyncJournalFiles.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncStampedName.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

namespace {

const QString kProgress = QStringLiteral(".progress");

// Guards the list and every change of a journal's name, so a recovery never
// meets a writer halfway through opening or closing its journal.
QMutex gJournalLock;
// Lookups compare the path text exactly, so callers must pass a path in the same form it was
// created with.
QSet<QString> gOpenJournals;

} // namespace

QString SyncJournalFiles::closedPathOf(const QString &openPath)
{
    return openPath.endsWith(kProgress) ? openPath.chopped(kProgress.size()) : openPath;
}

QString SyncJournalFiles::openSuffix(const QString &extension)
{
    return closedSuffix(extension) + kProgress;
}

QString SyncJournalFiles::closedSuffix(const QString &extension)
{
    return QLatin1Char('.') + extension;
}

QString SyncJournalFiles::createOpenJournal(const QString &folder, const QString &extension)
{
    QMutexLocker lock(&gJournalLock);
    const QString closed = closedSuffix(extension);
    return SyncStampedName::claim(folder, openSuffix(extension), [&](const QString &path) {
        // The closed name must be free too, or closing would replace a journal.
        if (QFile::exists(closedPathOf(path)))
            return SyncStampedName::Claim::Exists;
        const SyncStampedName::Claim claim = SyncStampedName::createExclusively(path);
        // Still under the lock, so a recovery in this process cannot see the new file before it is
        // listed as open.
        if (claim == SyncStampedName::Claim::Taken)
            gOpenJournals.insert(path);
        return claim;
    });
}

bool SyncJournalFiles::closeJournal(const QString &openPath)
{
    QMutexLocker lock(&gJournalLock);
    const QString closed = closedPathOf(openPath);
    // Equal paths mean there is no ".progress" ending to drop. An existing closed file is left
    // alone, since it may be another journal waiting to be merged.
    if (closed == openPath || QFile::exists(closed) || !QFile::rename(openPath, closed))
        return false;
    gOpenJournals.remove(openPath);
    return true;
}

void SyncJournalFiles::discardJournal(const QString &openPath)
{
    QMutexLocker lock(&gJournalLock);
    removeDatabaseFile(openPath);
    gOpenJournals.remove(openPath);
}

bool SyncJournalFiles::isOpenInThisProcess(const QString &path)
{
    QMutexLocker lock(&gJournalLock);
    return gOpenJournals.contains(path);
}

QStringList SyncJournalFiles::journalNames(const QString &folder, const QString &extension)
{
    const QString closed = closedSuffix(extension);
    const QString open = openSuffix(extension);
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.endsWith(closed) || name.endsWith(open))
            names.append(name);
    }
    // A name starts with its stamp, so name order is time order; an open
    // journal sorts right after its closed twin would, by the same stamp.
    std::sort(names.begin(), names.end());
    return names;
}

bool SyncJournalFiles::isOpenName(const QString &name)
{
    return name.endsWith(kProgress);
}

QString SyncJournalFiles::recoverStale(const QString &openPath, const QString &table)
{
    QMutexLocker lock(&gJournalLock);
    if (gOpenJournals.contains(openPath) || !QFile::exists(openPath))
        return QString();
    qint64 rows = 0;
    {
        // The inner scope destroys the connection before the file is removed or renamed below. The
        // count sees committed rows; what the dead writer had not committed is gone.
        SqlDatabase journal;
        QString error;
        if (!journal.open(openPath, &error)) {
            const QString aside = SqlDatabase::setAside(openPath);
            SyncTrace::daemon(QStringLiteral("Unreadable journal %1 set aside as %2: %3").arg(openPath, aside, error));
            return QString();
        }
        // A journal whose writer died before creating the table keeps rows at 0 and is removed
        // like an empty one.
        if (journal.tableExists(table))
            rows = journal.scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
        // Closing the last connection folds the write-ahead log into the file.
        journal.close();
    }
    if (rows == 0) {
        removeDatabaseFile(openPath);
        return QString();
    }
    const QString closed = closedPathOf(openPath);
    // If the closed name is taken or the rename fails, the open file stays where it is and a later
    // recovery can try again.
    if (QFile::exists(closed) || !QFile::rename(openPath, closed))
        return QString();
    SyncTrace::daemon(QStringLiteral("Recovered journal %1 with %2 rows left open by an earlier run").arg(closed).arg(rows));
    return closed;
}

void SyncJournalFiles::recoverStaleJournals(const QString &folder, const QString &extension, const QString &table)
{
    // The names are a list taken beforehand, so renaming and removing files inside the loop does
    // not disturb the iteration.
    for (const QString &name : journalNames(folder, extension)) {
        if (isOpenName(name))
            recoverStale(folder + QLatin1Char('/') + name, table);
    }
}

void SyncJournalFiles::removeDatabaseFile(const QString &path)
{
    QFile::remove(path);
    // SQLite finds these files by name, so one left behind could be taken for part of a later
    // database at the same path. Removing one that does not exist does no harm.
    for (const char *companion : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(companion));
}
