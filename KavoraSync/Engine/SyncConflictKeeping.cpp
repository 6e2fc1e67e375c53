/*
 * Puts the other side of a conflict beside the user's file and reports it. placeConflictCopy does
 * the placing, also for keepOverwrittenCopies, which first fetches the replaced versions into a
 * work folder. Each placed copy is noted in the keeper, and tellConflicts empties those notes, so
 * it has to follow the placing in a pass. setUp comes before all of this, as it supplies the
 * computer's name and the folders.
 */
#include "KavoraSync/Engine/SyncConflictKeeping.h"

#include "CommonSources/Utility/KVVersionNames.h"
#include "CommonSources/Utility/TRLogger.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/SyncConflictCopy.h"
#include "KavoraSync/Engine/SyncListingSummary.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "Platform/BeneathFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

SyncConflictKeeping::SyncConflictKeeping(Cycle &cycle, const BeneathFolder &tree, QString syncRoot)
    : mCycle(cycle), mTree(tree), mSyncRoot(std::move(syncRoot))
{
}

void SyncConflictKeeping::setUp(const QString &computerName, const QString &workFolder, const QString &overwrittenFile)
{
    mComputerName = computerName;
    // The runner and this class must share one folder, because fetched files are looked for where
    // the runner was told to work.
    mVersionFetchFolder = workFolder;
    mVersionFetch.setBackupSourceFolder(workFolder);
    mKeeper.setOverwrittenFile(overwrittenFile);
}

QString SyncConflictKeeping::placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The time is read once, so only the number tells the tries apart: 0 gives the plain name,
    // then 1 to 99 follow before giving up.
    for (int number = 0; number < 100; ++number) {
        const QString copy = SyncConflictCopy::name(relativePath, mComputerName, now, number);
        const QString target = mSyncRoot + copy;
        if (mTree.exists(copy))
            continue;
        // The file's folder may be gone by now, and the copy needs it.
        mTree.makeFolders(QFileInfo(copy).path());
        if (!mTree.bringIn(source, copy, keepSource)) {
            if (mTree.exists(copy))
                continue; // taken meanwhile
            // The name is still free, so something other than a clash stopped the placing, and
            // another number would not help.
            break;
        }
        SyncTrace::daemon(QStringLiteral("%1 met another computer's change; the other side is kept as %2").arg(relativePath, copy));
        // Noted only once the copy is in place, so the user never hears of one that failed.
        mKeeper.noteMeeting({relativePath, copy, false});
        mCycle.handleFileChange(target, nullptr);
        return copy;
    }
    SyncTrace::daemon(QStringLiteral("The conflict copy of %1 could not be placed").arg(relativePath));
    return QString();
}

void SyncConflictKeeping::keepOverwrittenCopies()
{
    if (!mKeeper.hasOverwritten())
        return;
    const QHash<QString, qint64> overwritten = mKeeper.takeOverwritten();
    // Fetched files are found by path alone, without their version. One left from an earlier run
    // would pass for the version wanted now.
    QDir(mVersionFetchFolder).removeRecursively();
    QDir().mkpath(mVersionFetchFolder);
    QStringList names;
    for (auto it = overwritten.cbegin(); it != overwritten.cend(); ++it)
        names.append(KVVersionNames::versionedName(it.key(), it.value()));
    // The loop below reads the fetched files and the failures straight away, so it relies on the
    // run being over when this returns.
    mVersionFetch.start(names);
    for (auto it = overwritten.cbegin(); it != overwritten.cend(); ++it) {
        const QString fetched = mVersionFetchFolder + it.key();
        // A file that was fetched but could not be placed falls through to the check below. The
        // tool did not name it as failed, so it is put back and fetched again, although the work
        // folder is emptied at the end.
        if (QFileInfo(fetched).isFile() && !placeConflictCopy(it.key(), fetched, false).isEmpty())
            continue;
        // The other computer's edit lives only in the server's versions: it
        // is given up only when the tool named that version as missing. Any
        // other miss (a lost connection whose retry is not due yet, a stop,
        // an account failure) fetches it again at the next pass, after a
        // restart too.
        if (!mVersionFetch.failedFiles().contains(KVVersionNames::versionedName(it.key(), it.value()))) {
            SyncTrace::daemon(QStringLiteral("Version %1 of %2 is fetched at the next pass: %3")
                                  .arg(it.value())
                                  .arg(it.key(), mVersionFetch.lastError()));
            mKeeper.putBackOverwritten(it.key(), it.value());
        } else
            SyncTrace::daemon(QStringLiteral("Version %1 of %2 could not be fetched: %3")
                                  .arg(it.value())
                                  .arg(it.key(), mVersionFetch.lastError()));
    }
    QDir(mVersionFetchFolder).removeRecursively();
    // Written last, when the keeper holds only what was put back; with nothing put back, the file
    // is removed.
    mKeeper.saveOverwritten();
}

void SyncConflictKeeping::tellConflicts()
{
    const QList<SyncConflictKeeper::Meeting> conflicts = mKeeper.takeMeetings();
    if (conflicts.isEmpty())
        return;
    // One notice covers the pass: three meetings give a count of 3 and the name of the first file,
    // while the log below gets a line for each.
    mCycle.showNotice(QStringLiteral("N1035||%1||%2").arg(conflicts.size()).arg(SyncListingSummary::noticeName(conflicts.first().file)));
    const QString log = mCycle.syncSessionLog();
    for (const SyncConflictKeeper::Meeting &meeting : conflicts) {
        TRLogger::logWarningToFile(log, meeting.followedRename
                                            ? QStringLiteral("Edited on this computer while its folder was renamed on "
                                                             "another: %1 is now %2")
                                                  .arg(meeting.file, meeting.keptAs)
                                            : QStringLiteral("Changed on this computer and on another at once: %1 keeps "
                                                             "one version, %2 the other")
                                                  .arg(meeting.file, meeting.keptAs));
    }
}
