#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class StovaRestoreFolderSearch;

// The restore set of a classic restore made into the engines' list files,
// on the operation manager's one restore road: the chosen files are listed
// at once, the chosen folders are searched one after the other for the
// files they hold, and those files join the lists as each search reports
// them, so the engines start on the first lists while the searches go on.
//
// Entries are dealt in turn to two lists, one for each engine (the first
// to engine two's), so both engines have work even when the set is small;
// a list is written once it holds a list's worth of entries, and both are
// written when the listing ends. An entry named twice is listed once.
//
// The end of a restore is also here: the owner's rights on what came back
// and the attributes of the store folders that came back.
//
// Lives on the operation manager's thread.
class ExecuteRestore
{
public:
    // What the operation manager gives the listing.
    struct Road
    {
        // Writes one list file (its first line, then its entries) with the
        // profile's rights; false with the reason when it could not.
        std::function<bool(const QStringList &lines, QString *refusal)> writeList;
        // Lists were written while the listing goes on: idle engines take them.
        std::function<void()> listsReady;
        // The listing is over: the entries listed, their bytes as the
        // searches gave them, and why no restore can run (empty when it can).
        std::function<void(int files, quint64 bytes, const QString &refused)> listed;
        // A line for the run's session log.
        std::function<void(const QString &line)> sessionLine;
        // Runs work after the search's own report is over, in order; the
        // work is dropped once the run it belongs to has ended.
        std::function<void(std::function<void()>)> later;
    };

    // firstLine: the line each list begins with (where the entries' paths
    // are read from); prefix: put before each entry (an older account's
    // folder of this computer, with the client's "/./" mark).
    ExecuteRestore(Road road, int listSize, QString firstLine, QString prefix);
    ~ExecuteRestore();

    // The set as the request names it: files and folders, paths in the
    // account with a leading "/". search: the folders' search, none when
    // there is no folder.
    void writeRestoreSetObjectsToFile(const QStringList &files, const QStringList &folders,
                                      std::unique_ptr<StovaRestoreFolderSearch> search);
    // Entries join the lists; with last, the rest is written and the
    // listing ends.
    void writeRestoreSetToOperationFiles(const QStringList &paths, bool last);
    // The folder searches' reports.
    void searchDidReceiveData(const QStringList &paths);
    void searchDidFinishSuccessfully(quint64 bytes, const QStringList &emptyFolders);
    // error: the reason the restore ends with; searchText: what the search
    // itself said, for the lines of the logs that name the account's refusal.
    void searchDidFailWithError(const QString &error, const QString &searchText = {});
    // The lines a search the account refused leaves in the daemon's session
    // log and in the run's session file, in that order: for a password that
    // no longer matches, a cancelled account, one under maintenance, and a
    // key that fails its verification; none for any other text.
    static QStringList searchFailureLines(const QString &searchText);
    void cancel();
    bool isSearching() const;
    // A drive restore's listing gives the bytes itself.
    void setTotalBytes(quint64 bytes) { mTotalBytes = bytes; }
    int fileCount() const { return int(mEntries.size()); }

    // The least rights on what came back (StovaRestorePermissions): the
    // number of items changed.
    static int changeRestoreLocationPermission(const QString &profile, const QString &location, const QStringList &files);
    // The store folders ("Backups.backupdb") whose attribute lists came back
    // (the lists' names as the engines reported them, below location) get
    // their attributes back, each once; trace gets the names refused.
    // Each folder goes through ClientKVXattrBackupManager::restoreXattributes.
    static void searchXattributesIn(const QString &profile, const QString &location, const QStringList &restoredLists,
                                    const std::function<void(const QString &)> &trace);

private:
    // Writes the list and empties it; false once a list could not be written.
    bool writeBackupSetList(QStringList &list);
    void endListing();

    Road mRoad;
    int mListSize;
    QString mFirstLine;
    QString mPrefix;
    // Engine two's list and engine one's, not yet written.
    QStringList mEngineTwoList;
    QStringList mEngineOneList;
    QSet<QString> mEntries;
    QString mRefusal;
    quint64 mTotalBytes = 0;
    bool mEnded = false;
    std::unique_ptr<StovaRestoreFolderSearch> mSearch;
};
