/*
 * Carries a cleanup request from the backup set to lists on disk, and later from a processed list
 * back to the cleanup table. Both perform functions end in writeList(), which renews the old
 * listing's lists first and then has the file database write its own; report() sends the outcome.
 * completeCleanupOperationForFilePath() is the second half, called with the path of a list that
 * has been dealt with. Names and database have to be set before a run, and the atomic stop flag is
 * polled while it goes. The two static functions take their input as arguments and use none of the
 * members.
 */
#include "KavoraDaemon/Core/ArchiveCleanupController.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/LocalDatabase/KavoraDBManager.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanupRules.h"
#include "Platform/InputBounds.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <optional>

namespace {

const QString kArchiveOnline = QStringLiteral("Online");

void archiveDedupTrace(const QString &text, bool flush)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(text, flush);
}

// A list the application left in the user's folder, one path a line, read
// by the caller inside the profile's Scope. Only a plain file of at most a
// work list's bound is read: a huge file, a device or a pipe put at the
// list's name must neither fill the daemon's memory nor hold its thread.
std::optional<QStringList> readPathList(const QString &path)
{
    QByteArray data;
    if (!NoFollowFolder::readFileAt(path, &data, InputBounds::kMaxWorkListBytes)) {
        // errno has to be looked at right after the failed read, since later calls may overwrite
        // it. Only the size refusal is traced here; other failures, such as a missing list, go
        // back to the caller as nullopt without a word.
        if (errno == EFBIG)
            archiveDedupTrace(QStringLiteral("The list %1 is refused: %2").arg(path, InputBounds::tooLarge(InputBounds::kMaxWorkListBytes)),
                              true);
        return std::nullopt;
    }
    // Skipping empty parts drops the piece after the last newline: "/a\n/b\n" gives two paths, not
    // three. An empty file gives an empty list, which callers can tell from nullopt, the list that
    // could not be read.
    return QString::fromUtf8(data).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QStringList ArchiveCleanupController::backupSetForCleanup() const
{
    const QString home = UserDatabase::homeDirectoryForUser(mProfileName);
    if (home.isEmpty())
        return {};
    // toMap() turns anything but a dictionary into an empty map, so a file of another shape counts
    // as no sizes at all.
    const QVariantMap sizes =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("DedupBackupsetSize"), {home, mUserName})).toMap();
    archiveDedupTrace(QStringLiteral("Modifying backupset for archive cleanup & cdp.Backupset before modification %1")
                          .arg(sizes.keys().join(QStringLiteral(", "))),
                      false);
    const QStringList entries = KavoraPeriodicCleanupRules::backupSetEntries(sizes);
    archiveDedupTrace(QStringLiteral("Backupset after Modification : %1").arg(entries.join(QStringLiteral(", "))), true);
    return entries;
}

// The stop flag is looked at before the start, after the old listing's pass and, through the
// callback, during the database's work. Nothing here resets it: once set, it makes each later run
// return false until setShouldStopCleanupOperation(false) is called.
bool ArchiveCleanupController::writeList(const QStringList &entries)
{
    if (!mDbController || mShouldStopCleanupOperation)
        return false;
    // The mark stays set when the listing ends, because the application's deletions follow;
    // completeCleanupOperationForFilePath() clears it.
    mIsCleanupInProgress = true;
    // This pass gives no result: an old listing that cannot be read is traced, and success depends
    // on the file database alone.
    checkfilesToDeleteForOldDB(entries);
    if (mShouldStopCleanupOperation)
        return false;
    // The callback holds this, so the controller has to outlive the database call it is handed to.
    const auto stopRequested = [this] { return mShouldStopCleanupOperation.load(); };
    if (UserDS::userDsObject()->typeOfUser(mUserName) == 0)
        return mDbController->fetchAndWriteFilesForProductionCleanupForProfile(mProfileName, kArchiveOnline, entries,
                                                                             stopRequested);
    return mDbController->fetchAndWriteFilesForCleanupForProfile(mProfileName, kArchiveOnline, entries, stopRequested);
}

void ArchiveCleanupController::checkfilesToDeleteForOldDB(const QStringList &entries)
{
    const QString home = UserDatabase::homeDirectoryForUser(mProfileName);
    // The account name becomes part of the paths removed below, so a name that is not plain ends
    // the pass before any file is touched.
    if (home.isEmpty() || !TRUtility::isPlainName(mUserName))
        return;
    // Lists of an earlier run are never appended to; a link planted at a
    // list's name is removed itself.
    for (const char *key : {"ArchiveCleanupOldDBDeletedFileList", "ArchiveCleanupOldDBTotalFileList", "ArchiveCleanupOldDbThumbnailList"})
        NoFollowFolder::removeFileAt(TRLocalizedPath(QLatin1String(key), {home, mUserName}));
    // Tested only after the removal above, so that an account without a listing database does not
    // keep lists from the time it had one.
    if (!KavoraDBManager::hasListingDatabase(mUserName))
        return;
    const QString mpcName = UserDS::userDsObject()->currentMPCNameForUser(mUserName);
    for (const QString &entry : entries) {
        if (mShouldStopCleanupOperation)
            return;
        QString error;
        // A failed entry is traced and the loop goes on with the next one. The callback lets a
        // stop take effect within a long entry, where the test at the top of the loop would come
        // only after it.
        if (!KavoraDBManager::getAllEntriesFromMainDBWithPathLike(mUserName, mpcName, mProfileName, entry, &error,
                                                                  [this] { return mShouldStopCleanupOperation.load(); }))
            archiveDedupTrace(QStringLiteral("Old listing not read for %1: %2").arg(entry, error), true);
    }
}

void ArchiveCleanupController::report(bool written)
{
    // This lets go of the controller's copy only; the profile and account become free once no
    // other copy of the claim is held.
    mRunClaim.reset();
    archiveDedupTrace(written ? QStringLiteral("ArchiveCleanup FetchComplete ") : QStringLiteral("ArchiveCleanup FetchError"), true);
    // Without a main controller the outcome is in the trace alone, but the claim has been given
    // back by then.
    if (!mMainController)
        return;
    mMainController->sendTCPToClientSpecifiedProfileWithData(
        {{QStringLiteral("type"), QStringLiteral("archiveCleanup")},
         {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), mProfileName},
                                              {QStringLiteral("UserName"), mUserName},
                                              {QStringLiteral("backuptype"), kArchiveOnline},
                                              {QStringLiteral("state"), written ? QStringLiteral("FetchComplete")
                                                                                : QStringLiteral("Error")}}}},
        100, mProfileName, mUserName);
}

void ArchiveCleanupController::performCleanupForArchiveCleanup(bool shouldReport)
{
    // A run without backup-set entries, for instance because the profile has no home, still goes
    // through writeList() with an empty list.
    const bool written = writeList(backupSetForCleanup());
    if (shouldReport)
        report(written);
}

void ArchiveCleanupController::performSelectiveCleanupForArchiveCleanup(const QStringList &items)
{
    // Only items of the backup set are listed.
    const QSet<QString> chosen(items.cbegin(), items.cend());
    QStringList entries;
    for (const QString &entry : backupSetForCleanup()) {
        // Items may name a folder with or without its closing slash: for the entry "/Photos/" both
        // "/Photos/" and "/Photos" match. The size test keeps the root entry "/" from being cut
        // down to an empty string.
        const QString bare = entry.size() > 1 && entry.endsWith(QLatin1Char('/')) ? entry.chopped(1) : entry;
        if (chosen.contains(entry) || chosen.contains(bare))
            entries.append(entry);
    }
    // Items that match no entry are dropped silently; the entries go on in the backup set's own
    // spelling and order, not in that of the request.
    report(writeList(entries));
}

void ArchiveCleanupController::completeCleanupOperationForFilePath(const QString &path)
{
    // Cleared before the path is checked, so a refused or unreadable list ends the cleanup's
    // progress as well.
    mIsCleanupInProgress = false;
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("removeEntriesFromTrfile_cleanupfor file path: %1").arg(path), true);
    // Only the account's own cleanup lists are read back.
    const QString home = UserDatabase::homeDirectoryForUser(mProfileName);
    // The path comes from the caller and the file is removed at the end, so it has to equal one of
    // the two list paths exactly; another spelling of the same place, say with "..", is refused.
    const bool ownList = !home.isEmpty()
                         && (path == TRLocalizedPath(QStringLiteral("ArchiveCleanupFileList"), {home, mUserName})
                             || path == TRLocalizedPath(QStringLiteral("ArchiveCleanupNewDBDeletedFileList"), {home, mUserName}));
    // The list lies in the user's folder: read and removed with the user's
    // rights, so a link anywhere on its way leads to nothing of others.
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    std::optional<QStringList> paths;
    if (ownList && mDbController) {
        // The scope closes with this block, so the user's rights are not in force during the
        // database work further down.
        const KVProfileAccess::Scope scope(access);
        if (scope.isActive())
            paths = readPathList(path);
    }
    // Reached for a foreign path, a missing database, a scope that did not become active and a
    // failed read alike. The list file is left where it is.
    if (!paths) {
        TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("File path doesn't exist to delete: %1 ").arg(path), true);
        return;
    }
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(QStringLiteral("removeEntriesFromTrfile_cleanupAfterCleanupSuccess "), true);
    // The rows go first and the list last: if the daemon ended in between, the list would still be
    // there to be named again.
    mDbController->removeDeletedFilesFromTrfile_cleanup(*paths, mProfileName, kArchiveOnline);
    const KVProfileAccess::Scope scope(access);
    if (scope.isActive())
        QFile::remove(path);
}

QStringList ArchiveCleanupController::takeRestoreDeletedPaths(const QString &profile, const QString &user, int accountType,
                                                              const QString &mpcName, QStringList *serverPaths)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    // The user name is put into the list's path, so an empty name, ".." or one with a slash is
    // turned away before anything is read or removed.
    if (home.isEmpty() || user.isEmpty() || user == QLatin1String("..") || user.contains(QLatin1Char('/')))
        return {};
    const bool production = accountType == 0;
    const QString path =
        TRLocalizedPath(production ? QStringLiteral("RestoreDeletedFilesProductionList") : QStringLiteral("RestoreDeletedFilesList"),
                        {home, user});
    // The scope lasts to the end of the function, so the removal below is done with the profile's
    // rights just like the read.
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (!scope.isActive())
        return {};
    QStringList paths;
    if (production) {
        const QVariantMap computers = PropertyList::readFile(path).toMap();
        // A computer name the dictionary does not hold gives an empty list, not an error.
        paths = computers.value(mpcName).toStringList();
        // The pointer test is part of the loop condition: without serverPaths the loop is not
        // entered at all.
        for (auto it = computers.cbegin(); serverPaths && it != computers.cend(); ++it) {
            // The key becomes the first step of a server path, so a name with a slash would shift
            // the rest to another place.
            if (!TRUtility::isPlainName(it.key()))
                continue;
            // With the key "Mac1" the path "/a/b.txt" becomes "/Mac1/a/b.txt"; a path without a
            // leading slash would run into the computer's name and is left out.
            for (const QString &deleted : it.value().toStringList())
                if (deleted.startsWith(QLatin1Char('/')))
                    serverPaths->append(QLatin1Char('/') + it.key() + deleted);
        }
    } else {
        paths = readPathList(path).value_or(QStringList());
    }
    QFile::remove(path);
    // Matters for the property list, whose arrays may hold empty strings; readPathList() has
    // already dropped them.
    paths.removeAll(QString());
    return paths;
}

QVariantMap ArchiveCleanupController::olderAccountListingAnswer(const QVariantMap &request, const QString &account,
                                                                const QString &profile)
{
    const auto failed = [](const QString &reason) {
        return QVariantMap{{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
    };
    // The name goes into the list's path and into the claim's key, and that key is unambiguous
    // only without a slash in the account.
    if (!TRUtility::isPlainName(account))
        return failed(QStringLiteral("The account's name names no listing."));
    if (!KavoraDBManager::hasListingDatabase(account))
        return {{QStringLiteral("Status"), QStringLiteral("NoListing")}};
    // The list is the profile's one cleanup list: one run writes it at a
    // time, whichever connection asks.
    const std::shared_ptr<ArchiveCleanupRuns::Claim> claim = ArchiveCleanupRuns::claim(profile, account);
    // The claim lives in a local variable, so each return below gives it back, whether the answer
    // is a success or a failure.
    if (!claim)
        return failed(ArchiveCleanupRuns::busyReason());
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.canActAsUser())
        return failed(access.refusalReason().isEmpty() ? QStringLiteral("The profile has no home folder.") : access.refusalReason());
    // Each entry once; only absolute local paths without "." or ".." steps.
    // A set looks each entry up: a frame may carry millions of them.
    QStringList entries;
    QSet<QString> seen;
    for (const QString &entry : request.value(QStringLiteral("Entries")).toStringList()) {
        const bool folder = entry.endsWith(QLatin1Char('/'));
        const QString clean = QDir::cleanPath(entry);
        // cleanPath() drops a closing slash, so a folder is compared without its own: "/a/b/"
        // passes, while "/a/../b" cleans to "/b" and "/a//b" to "/a/b" and both are refused. One
        // bad entry fails the whole request before the list is written.
        if (!entry.startsWith(QLatin1Char('/')) || clean != (folder && entry.size() > 1 ? entry.chopped(1) : entry))
            return failed(QStringLiteral("A backup-set entry is no plain local path: %1").arg(entry));
        // Folders keep their closing slash, so "/a" and "/a/" remain two different entries; the
        // root stays a single "/" and does not become "//".
        const QString lookup = folder || clean == QLatin1String("/") ? (clean == QLatin1String("/") ? clean : clean + QLatin1Char('/')) : clean;
        if (!seen.contains(lookup)) {
            seen.insert(lookup);
            entries.append(lookup);
        }
    }
    QString computer = UserDS::userDsObject()->currentMPCNameForUser(account);
    // Brings the name to one form, empty or with a leading slash: "Mac1" becomes "/Mac1" and a
    // lone "/" becomes empty. The listing query and the prefix removal below both get this form.
    if (computer == QLatin1String("/"))
        computer.clear();
    else if (!computer.isEmpty() && !computer.startsWith(QLatin1Char('/')))
        computer.prepend(QLatin1Char('/'));
    qint64 considered = 0;
    QStringList gone;
    for (const QString &entry : std::as_const(entries)) {
        const std::optional<QStringList> listed = KavoraDBManager::getAllEntriesFromMainDBForRsyncWithPathLike(account, computer, entry);
        // An unreadable listing fails the request instead of passing for an empty one, which would
        // report that nothing is gone.
        if (!listed)
            return failed(QStringLiteral("The account's listing cannot be read."));
        considered += listed->size();
        // The listing names each file below the computer's folder; what is
        // checked on the disk is the local path after it.
        for (const QString &path : *listed) {
            const QString local = KVStoredForms::pathBelowComputerFolder(path, computer);
            // A path that yields no local part is skipped, yet it has already been counted as
            // considered.
            if (!local.isEmpty() && KVStoredForms::isGoneFromDisk(local, access))
                gone.append(local);
        }
    }
    const QString list = TRLocalizedPath(QStringLiteral("CleanupPlist"), {home, account});
    // Each path ends in a newline, the last one too: "/a" and "/b" give "/a\n/b\n". With nothing
    // gone the list is still written, as an empty file.
    const QByteArray text = gone.isEmpty() ? QByteArray() : (gone.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    {
        const KVProfileAccess::Scope scope(access);
        if (!scope.isActive() || !NoFollowFolder::writeFileAt(list, text))
            return failed(QStringLiteral("The cleanup list cannot be written."));
    }
    archiveDedupTrace(QStringLiteral("Archive cleanup of the older listing of %1: %2 considered, %3 gone")
                          .arg(account).arg(considered).arg(gone.size()),
                      true);
    return {{QStringLiteral("Status"), QStringLiteral("Success")},
            {QStringLiteral("Considered"), considered},
            {QStringLiteral("Listed"), qint64(gone.size())}};
}
