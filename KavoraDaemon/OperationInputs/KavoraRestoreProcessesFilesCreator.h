#pragma once
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreator.h"
#include "KavoraDaemon/OperationInputs/KavoraSearchControllerDelegateProtocol.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

class KavoraRestoreFilesCreatorDelegate;
class KavoraRestoreSearchController;
class KavoraUserData;

// Turns the restore set of one restore into the numbered engine input lists
// "File_<n>" of its operation folder, and hands each list to the manager the
// moment it is written, so engines restore while the search goes on:
//   - online restores: the set's files go into lists at once, with full
//     account paths (first line the full-path marker); then each folder is
//     searched (KavoraRestoreSearchController), one after the other, and the
//     files found go into lists whose first line is the folder's parent and
//     whose paths are relative to it;
//   - restores from a local destination: the set's files (grouped by
//     folder) and then its folders are looked up in the destination's
//     database; every list starts with "//";
//   - a single file restored at one of its versions: its one-line list.
// Lists hold at most 1000 lines; results are flushed into lists every 2000
// paths. Names from the server that would leave the restore destination
// (outside the searched folder, with a ".." component) or that a list cannot
// carry (a line break) are not restored: the manager hears each as a failed
// file with the reason (didFailToConsiderFile).
//
// The manager (the delegate, which must also be a
// KavoraRestoreFilesCreatorDelegate) sets the restore set and the settings,
// then calls startProcessFileCreation; the road then goes on from the
// search's callbacks and ends with one didCompleteFileListCreationWithDetails
// (or, for a failed search, a file error of failure type 1).
//
// Threads: the start runs on the manager's thread; online searches start on
// the main thread and report there; local searches report on threads of
// their own; stopProcessFileCreation may come from any thread. Make the
// creator with std::make_shared.
class KavoraRestoreProcessesFilesCreator : public KavoraOperationProcessesFilesCreator,
                                           public KavoraSearchControllerDelegateProtocol,
                                           public std::enable_shared_from_this<KavoraRestoreProcessesFilesCreator>
{
public:
    // Lines of a list before the older account type's version line, and the
    // number of pending search results that are written out at once: a pair
    // of full lists, which is what a search hands over at a time.
    static constexpr int kMaximumListLines = 1000;
    static constexpr int kPendingPathsFlush = 2 * (kMaximumListLines - 1);
    // Restore-set size files by application-file id.
    enum FileId { RestoreSetSizePathTS = 1, RestoreSetSizePath = 84, RestoresetSizePathSnapShot = 85,
                  LocalRestoreSetSizePath = 114 };

    KavoraRestoreProcessesFilesCreator();
    ~KavoraRestoreProcessesFilesCreator() override;

    // ---- set-up by the manager
    // Loads the restore set: the entries of filesSizes when it is valid,
    // else those of the restore-set size file (details is not read).
    void setRestorSetWithFetchedDetailsOrFiles(const QVariant &details, const QVariant &filesSizes);
    void setCluPath(const QString &path) { mCluPath = path; }
    QString cluPath() const { return mCluPath; }
    void setVersionForRestore(qint64 version) { mVersionForRestore = version; }
    qint64 versionForRestore() const { return mVersionForRestore; }
    void setSnapShotEndDate(const QString &date) { mSnapShotEndDate = date; }
    QString snapShotEndDate() const override { return mSnapShotEndDate; }
    void setShouldRestoreMirrorPath(bool value) { mShouldRestoreMirrorPath = value; }
    bool shouldRestoreMirrorPath() const { return mShouldRestoreMirrorPath; }
    // Runner read interval of the searches (tests), in milliseconds.
    void setSearchProcessTimingMsecs(int readInterval);

    void startProcessFileCreation() override;
    void stopProcessFileCreation() override;

    // ---- state
    QVariantList fileRestoreSet() const { return mFileRestoreSet; }
    QStringList folderRestoreSet() const { return mFolderRestoreSet; }
    qint64 currentFolderRestoreSetIndex() const { return mCurrentFolderRestoreSetIndex; }
    qint64 currentFileRestoreSetIndex() const { return mCurrentFileRestoreSetIndex; }
    QString currentPathForSearch() const { return mCurrentPathForSearch; }
    void setCurrentPathForSearch(const QString &path) { mCurrentPathForSearch = path; }
    bool isSearchRunning() const { return mIsSearchRunning; }
    KavoraRestoreSearchController *searchController() const { return mSearchController.get(); }
    QStringList searchedFilePath();

    // ---- rules, also for tests
    // The restore-set size file of this restore.
    QString getRestoreSetSizeFilePath() const;
    // {parent folder: [names]} groups of the paths, in sorted order.
    static QVariantList getParentFolderFileDictWithFileArray(const QStringList &paths);
    // Writes the paths as input lists (the first one the full-path marker
    // when the paths are full account paths).
    void splitFileListWithFilesArray(QStringList paths, bool isLessThan3MBWifzAravev);
    // The first line of a list.
    QString addFirstElementForRestoreForArray(bool relativeRestore) const;

    // ---- the restore search's callbacks
    void searchDidReceiveData(const QVariantList &records, KavoraRestoreSearchController *search) override;
    void searchDidFinishSuccessfully(KavoraRestoreSearchController *search) override;
    void searchDidFailWithError(const QString &error, KavoraRestoreSearchController *search) override;
    void searchDidCancel(KavoraRestoreSearchController *search) override;
    std::shared_ptr<KavoraOperationDataModel> searchOperationData() const override { return operationData(); }

private:
    struct SearchDeleter
    {
        void operator()(KavoraRestoreSearchController *search) const;
    };

    KavoraRestoreFilesCreatorDelegate *restoreDelegate() const;
    int operationType() const;
    int detailedType() const;
    int serverType() const;
    bool isFileVersionRestore() const;
    // Marks an online restore of the older account type whose destination
    // is the folder every item of the set came from.
    void noteOriginalPlaceOfOlderItems(const QVariantList &entries) const;
    QVariantList getLocalRestoreSetAfterAppendingServerRoot(const QVariantList &entries) const;
    QStringList getRestoreSetWithDetails(const QVariantList &entries) const;
    // The set of a snapshot restore, each file named by the version the
    // snapshot showed; a file whose version is no number is refused.
    QVariantList getSnapshotRestoresetAfterAppendingVersion(const QVariantList &entries);
    void startFileGeneartionForFileVersionRestore();
    void createEngineInputFileForFileVersionRestore();
    void initializeRestoreSearchOperation();
    void initializeSearchController();
    void startOnlineRestoreForFilesAndSearchForFilteredFolders();
    void searchFirstOnlineFolder();
    void startSearchForLocalRestore();
    void setSearchObjectForRestoreWithPath(const QString &path, const QString &key);
    void searchOnlineFolder(const QString &folder);
    bool searchNextItem();
    QString onlineRestorePath(const QVariantMap &record) const;
    QString localRestorePath(const QVariantMap &record);
    // The folder of the drive's backup that holds a computer's copies of a
    // folder id: the computer's own folder, or, on a drive an earlier
    // deduplicated backup filled, the server-root folder the drive's index
    // names for that computer.
    QString localComputerFolder(const QString &computer, const QString &folderID);
    // Restore paths of the records; refused names go to the manager.
    void parseSearchData(const QVariantList &records, bool local);
    // Takes the pending paths (all, or only when at least the flush count).
    QStringList takePendingPaths(bool onlyWhenFull);
    void writeList(QStringList &list, const QString &tag);
    void completeFileListCreation();
    void completeWithNoFiles();
    void completeWithDetails(const QVariantMap &details);
    void reportSearchFailure(const QString &error);
    void refuseName(const QString &name, const QString &reason);

    std::unique_ptr<KavoraRestoreSearchController, SearchDeleter> mSearchController;
    QMutex mLockforSearchedFile;
    QStringList mSearchedFilePath;
    QVariantList mFileRestoreSet;
    QStringList mFolderRestoreSet;
    qint64 mCurrentFolderRestoreSetIndex = -1;
    qint64 mCurrentFileRestoreSetIndex = -1;
    QString mCluPath;
    QString mCurrentPathForSearch;
    qint64 mVersionForRestore = 0;
    bool mShouldRestoreMirrorPath = false;
    bool mIsSearchRunning = false;
    QString mSnapShotEndDate;
    int mSearchReadIntervalMsecs = -1;
    QHash<QString, QString> mLocalComputerFolders; // computer and folder id -> folder
};
