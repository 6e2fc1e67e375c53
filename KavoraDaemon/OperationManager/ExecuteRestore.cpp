/*
 * Turns the chosen files and folders of a restore into list files and reports the end of the
 * listing once. Files go straight through writeRestoreSetToOperationFiles; paths found by the
 * folder search reach the same method through mRoad.later. The first refused list is kept in
 * mRefusal and stops further writing. The listing ends either in endListing or in
 * searchDidFailWithError, and mEnded makes whatever arrives after that do nothing.
 */
#include "KavoraDaemon/OperationManager/ExecuteRestore.h"

#include "KavoraDaemon/OperationInputs/ClientKVXattrBackupManager.h"
#include "KavoraDaemon/OperationManager/StovaRestoreFolderSearch.h"
#include "KavoraDaemon/OperationManager/StovaRestorePermissions.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"


namespace {

// A restore whose choice holds no file at all (empty folders only, or
// nothing the drive has) has nothing to bring back: it fails, rather than
// report a success that restored nothing.
const QString kNoFilesToRestore = QStringLiteral("[Failed to continue the Restore operation. Reason: There are no files to restore]");

} // namespace

ExecuteRestore::ExecuteRestore(Road road, int listSize, QString firstLine, QString prefix)
    : mRoad(std::move(road)), mListSize(qMax(1, listSize)), mFirstLine(std::move(firstLine)), mPrefix(std::move(prefix))
{
}

// Defined here, where StovaRestoreFolderSearch is a complete type: the header only declares it,
// and the unique_ptr needs the full type to delete it.
ExecuteRestore::~ExecuteRestore() = default;

void ExecuteRestore::writeRestoreSetObjectsToFile(const QStringList &files, const QStringList &folders,
                                                  std::unique_ptr<StovaRestoreFolderSearch> search)
{
    // With nothing to search, the listing begins and ends within this one call.
    if (folders.isEmpty() || !search) {
        writeRestoreSetToOperationFiles(files, true);
        return;
    }
    // The chosen files come first; the folders' files join them as the
    // searches find them.
    mSearch = std::move(search);
    writeRestoreSetToOperationFiles(files, false);
    // A list that could not be written has already ended the listing, so no search is started for
    // it.
    if (mEnded)
        return;
    mSearch->start(
        folders,
        [this](const QStringList &paths) { mRoad.later([this, paths] { searchDidReceiveData(paths); }); },
        [this](quint64 bytes, const QString &error) {
            // Read while the search still exists and handed on by value, since the deferred
            // handlers reset mSearch. Deferring them also keeps the search from being destroyed
            // inside its own callback.
            const QStringList empty = mSearch ? mSearch->emptyFolders() : QStringList();
            const QString said = mSearch ? mSearch->failureText() : QString();
            mRoad.later([this, bytes, error, empty, said] {
                if (error.isEmpty())
                    searchDidFinishSuccessfully(bytes, empty);
                else
                    searchDidFailWithError(error, said);
            });
        });
}

void ExecuteRestore::writeRestoreSetToOperationFiles(const QStringList &paths, bool last)
{
    if (mEnded)
        return;
    for (const QString &path : paths) {
        // Drops the leading "/" before the prefix goes on: with the prefix "pc/./", "/Docs/a.txt"
        // becomes "pc/./Docs/a.txt". Duplicates are recognised by this finished entry.
        const QString entry = mPrefix + path.mid(1);
        if (mEntries.contains(entry))
            continue;
        // The first entry to engine two's list, the next to engine one's.
        QStringList &list = mEntries.size() % 2 == 0 ? mEngineTwoList : mEngineOneList;
        // Inserted only after the list was chosen, because the count before the insert decides the
        // turn: 0 picks engine two, 1 engine one, 2 engine two again. A duplicate is skipped
        // earlier and does not use up a turn.
        mEntries.insert(entry);
        list << entry;
        if (list.size() >= mListSize && !writeBackupSetList(list))
            break;
    }
    // A refusal falls through to the end of the listing even when more paths were expected.
    if (!last && mRefusal.isEmpty()) {
        mRoad.listsReady();
        return;
    }
    // Engine two's remainder goes first; if it is refused, the && leaves engine one's unwritten.
    if (mRefusal.isEmpty())
        writeBackupSetList(mEngineTwoList) && writeBackupSetList(mEngineOneList);
    endListing();
}

bool ExecuteRestore::writeBackupSetList(QStringList &list)
{
    if (!mRefusal.isEmpty())
        return false;
    if (list.isEmpty())
        return true;
    // An empty mRefusal means success everywhere in this class, so a failure without a reason is
    // given one.
    if (!mRoad.writeList(QStringList{mFirstLine} + list, &mRefusal) && mRefusal.isEmpty())
        mRefusal = QStringLiteral("the restore lists cannot be written");
    list.clear();
    return mRefusal.isEmpty();
}

void ExecuteRestore::searchDidReceiveData(const QStringList &paths)
{
    writeRestoreSetToOperationFiles(paths, false);
}

// A folder that holds nothing is a line of the session log, not a failure
// of the restore.
void ExecuteRestore::searchDidFinishSuccessfully(quint64 bytes, const QStringList &emptyFolders)
{
    if (mEnded)
        return;
    for (const QString &folder : emptyFolders)
        mRoad.sessionLine(QStringLiteral("Empty Folder encountered: [%1] %2").arg(TRUtility::getSessionLogTime().toUpper(), folder));
    // Released before the listing ends, so endListing finds no search to cancel. The byte total
    // must also be set first, as endListing reports it.
    mSearch.reset();
    mTotalBytes = bytes;
    writeRestoreSetToOperationFiles({}, true);
}

// A search that failed ends the listing: what it would have found cannot be
// told from an empty folder, and the restore does not call itself done.
void ExecuteRestore::searchDidFailWithError(const QString &error, const QString &searchText)
{
    if (mEnded)
        return;
    // Ends the listing without endListing: the remaining entries stay unwritten, and zero files
    // and bytes are reported with the error, even if earlier lists were already written.
    mEnded = true;
    mSearch.reset();
    if (const QStringList lines = searchFailureLines(searchText); !lines.isEmpty()) {
        TRBackupProgressLogger::progressLogger()->logDaemonSession(lines.constFirst(), true);
        mRoad.sessionLine(lines.constLast());
    }
    mRoad.listed(0, 0, error);
}

QStringList ExecuteRestore::searchFailureLines(const QString &searchText)
{
    // The first three refusals count only beside "ERROR:"; the encryption one is matched on its
    // own text alone.
    const bool refused = searchText.contains(QLatin1String("ERROR:"));
    if (refused && searchText.contains(QLatin1String("password mismatch")))
        return {QStringLiteral("Unable to perform restore: Password mismatch."),
                QStringLiteral("Unable to perform restore operation:  Password mismatch.")};
    if (refused && searchText.contains(QLatin1String("account has been cancelled")))
        return {QStringLiteral("Unable to perform restore: account has been cancelled."),
                QStringLiteral("Unable to perform restore :  Account has been cancelled.")};
    if (refused && searchText.contains(QLatin1String("account is under maintenance")))
        return {QStringLiteral("Unable to perform restore: account is under maintenance"),
                QStringLiteral("Unable to perform restore :  account is under maintenance")};
    if (searchText.contains(QLatin1String("encryption verification failed")))
        return {QStringLiteral("Unable to perform restore: encryption verification failed."),
                QStringLiteral("Unable to perform restore operation:  encryption verification failed.")};
    return {};
}

void ExecuteRestore::endListing()
{
    // Sets the flag and tests its old value in one step, so a second call reports nothing.
    if (std::exchange(mEnded, true))
        return;
    // Still set when a list was refused during the search; what the search reports afterwards is
    // dropped through mEnded.
    if (mSearch)
        mSearch->cancel();
    // A write refusal takes precedence over the empty-set message.
    const QString refused = !mRefusal.isEmpty() ? mRefusal : mEntries.isEmpty() ? kNoFilesToRestore : QString();
    mRoad.listed(int(mEntries.size()), mTotalBytes, refused);
}

void ExecuteRestore::cancel()
{
    // Leaves mEnded unchanged, so a report the search still delivers is handled as usual.
    if (mSearch)
        mSearch->cancel();
}

bool ExecuteRestore::isSearching() const
{
    return mSearch && mSearch->isRunning();
}

int ExecuteRestore::changeRestoreLocationPermission(const QString &profile, const QString &location, const QStringList &files)
{
    return StovaRestorePermissions::changeRestoreLocationPermission(profile, location, files);
}

void ExecuteRestore::searchXattributesIn(const QString &profile, const QString &location, const QStringList &restoredLists,
                                         const std::function<void(const QString &)> &trace)
{
    ClientKVXattrBackupManager(profile).resetXattributesOfRestoredLists(location, restoredLists, trace);
}
