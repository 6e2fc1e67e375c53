#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/RSyncSearchController.h"
#include "CommonSources/Utility/KVDaemonMessageCodes.h"

#include <functional>
#include <optional>

namespace kavora::app {

// Finds files of the account by name with the storage tool, one page of at
// most 1000 hits per run, each page continuing after the row reference of
// the last hit before it. Pages already fetched are kept in page files for
// the search's life, so that paging back never runs the tool again. The tool runs off
// the window's thread; the results come back on the controller's thread.
class StovaSearchController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPageLimit = 1000;

    explicit StovaSearchController(const QVariantMap &userDetails, QObject *parent = nullptr);
    // A search given up or gone ends its tool.
    ~StovaSearchController() override;

    // The folder searched ("/" for the whole account).
    void setPathRoot(const QString &root) { mRootPath = root.isEmpty() ? QStringLiteral("/") : root; }
    QString rootPath() const { return mRootPath; }
    void setSearchKey(const QString &key) { mSearchkey = key; }
    QString searchKey() const { return mSearchkey; }
    void setMSearchInTrash(bool trash) { mSearchInTrash = trash; }
    // A deduplicated account searches one device (wrapped id).
    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }

    // An account of the older type is searched by the daemon: its pages go
    // through the older account's search (RSyncSearchController), made when
    // a road is set. Its hits carry their number as row reference.
    using DaemonRoad = RSyncSearchController::DaemonRoad;
    void setDaemonRoad(DaemonRoad send);
    // An answer of the daemon; one for a page this search no longer waits
    // for is dropped.
    void didReceiveOlderAccountPage(const QVariantMap &answer);

    // The search of a local backup on a drive or a Wi-Fi device's volume:
    // the daemon holds the key of that backup's database and answers the
    // whole search at once ("LocalRestoreSearch" through send, the answer
    // through didReceiveLocalSearchAnswer). "*" in the key stands for any
    // text. A search started on one folder from the restore page stays
    // below that folder (the contextual flag).
    void setLocalSearchKey(const QString &key) { mSearchkey = key; }
    void setContextualMenuSearchFlag(bool contextual) { mContextualMenuSearch = contextual; }
    void setMIsGlobalSearch(bool global) { mIsGlobalSearch = global; }
    void setLocalRoad(DaemonRoad send) { mLocalRoad = std::move(send); }
    void startLocalSearch(const QString &drive);
    bool isLocalSearch() const { return !mLocalDrive.isEmpty(); }
    // The daemon's answer; one for another search (or drive) is dropped.
    void didReceiveLocalSearchAnswer(const QVariantMap &answer);
    // The request of a local search: "Drive", "SearchKey" and "Folder"
    // (the root without its leading "/", empty for the whole backup).
    static QVariantMap localSearchRequest(const QString &drive, const QString &key, const QString &root);
    // The files directly in the given folders of the drive's backup (item
    // paths, a leading or trailing "/" aside), not those below them: a
    // drive folder's "Search in This Folder". The same road and answer as
    // startLocalSearch; the request names "Drive" and "Folders".
    void startSearchForFolders(const QString &drive, const QStringList &folders);
    static QVariantMap folderContentsRequest(const QString &drive, const QStringList &folders);
    // The entries the drive's database holds of the named files (item
    // paths): a file it does not hold gives no hit. The same road and
    // answer; the request names "Drive" and "Files". What a drive deletion
    // looks up before it deletes.
    void startLocalSearchForFiles(const QString &drive, const QStringList &files);
    static QVariantMap fileEntriesRequest(const QString &drive, const QStringList &files);
    // The most folders or files one look-up of the daemon names.
    static constexpr int kLookUpPathLimit = KVDaemonMessageCodes::kSearchPathLimit;

    // A search inside one version of a folder (its files as they stood
    // then); the version counts back from the most recent.
    void setIsFolderVersionRestore(bool folderVersion) { isFolderVersionRestore = folderVersion; }
    void setFolderVersion(qint64 version) { folderVersion = version; }
    // The whole result in one run of the tool: the trash (16), a folder's
    // version (15) or the account (14). Hits come in one searchDidReceiveData
    // (also when there are none), then the end.
    void startSearch();
    // Forgets the pages and fetches page 0 from row 0.
    void startPaginationSearch();
    // Fetches one page after a row reference.
    void searchRow(qint64 rowId);
    // The running tool is ended and its answer dropped.
    void cancelSearch();
    bool isRunning() const { return mRunning; }
    // The last search's listing held more hits than a search keeps
    // (kHitLimit; a drive's answer that the daemon cut says so): the hits
    // sent are the first ones.
    bool hitsWereCut() const { return mHitsWereCut; }
    // The most hits one search keeps: the daemon cuts its answers at the
    // same number. Every road of a search (the tool's listing, a drive's
    // answer, an older account's page) passes its hits through
    // keepWithinHitLimit before it hands them on, so the page only asks
    // hitsWereCut.
    static constexpr int kHitLimit = KVDaemonMessageCodes::kSearchHitLimit;
    // Cuts hits to kHitLimit; true when there were more.
    static bool keepWithinHitLimit(QVariantList &hits);
    bool searchWasCancelled() const { return mSearchWasCancelled; }

    int mCurrentPageIndex = 0;
    int mMaxPageIndex = 0;
    bool mSearchShouldContinue = false;
    // "D" or "F": the kind of the last hit received (steers the row
    // references of a deduplicated account's next page).
    QString mLastFileType;

    // The page files of a paged search: one file a page, "search_N" in the
    // page folder below the user's own application folder (the trash page's
    // search has a folder of its own, so that neither page clears the
    // other's), readable by her alone. Only the page shown is held in
    // memory; paging back reads its file. A file that cannot be read gives
    // no page, and the page is fetched again.
    //
    // Makes the page folder (the kind of search set by setMSearchInTrash)
    // and keeps its path; false when it cannot be made.
    bool createTempSearchFolder();
    // Removes the page folder with every page in it.
    void deleteTempSearchFolder();
    QString tempSearchFolder() const { return mTempSearchFolder; }
    // The page folder of the signed-in account's search or trash search.
    static QString searchPageFolder(bool trash);
    // Writes the page mCurrentPageIndex: its hits and the row reference it
    // was fetched after. False when it could not be written; a file of
    // that page written before then stands.
    bool dumpSearchInfoFile(const QVariantList &hits, qint64 refId);
    // The stored page: {row reference as decimal text: its hits}, or an
    // empty map when there is none that can be read.
    QVariantMap loadArchivedFile(int index) const;
    // The hits of a stored page (nothing when there is none).
    static std::optional<QVariantList> pageHits(const QVariantMap &page);
    // Removes the files of the pages from index on.
    void deletePageFromIndex(int index);
    static QString getFileNameFromIndex(int index);
    QString getAbsFileNameFromIndex(int index) const;
    // The page number of a page file's name ("search_12" gives 12); -1 for
    // any other name.
    static int getIndexFromFilename(const QString &name);
    // The largest page file read: a page is at most kPageLimit hits.
    static constexpr qint64 kPageFileLimit = 16 * 1024 * 1024;

    // The hit records of the tool's lines: "FileName", "VersionInfo"
    // ("-" for a folder without it), "FileSize" (the same), 
    // "FileModificationDate", "ThumbnailStatus" ("0" for a folder without
    // it), "InTrash", "RefId", and "FileType" for folders ("D") and files
    // ("F"); a value the line lacks is left out. At most kHitLimit + 1
    // hits are made: one past the cap tells that the listing was cut.
    static QVariantList parseSearchOutput(const QString &output);
    // The remote path of a search: the root and the key (a key without a
    // wildcard is looked for inside names), no leading "/".
    static QString remotePath(const QString &root, const QString &key);
    // The folder and file row references of a page after rowId.
    static std::pair<qint64, qint64> rowReferences(bool dedup, const QString &lastFileType, qint64 rowId);

signals:
    // A drive's answer says whether it came from the folder structure beside
    // the drive's database because the database could not be read; told
    // before the answer's hits.
    void setMIsDBConnectionFailed(bool failed);
    void searchDidStart(StovaSearchController *controller);
    void searchDidReceiveData(const QVariantList &hits, StovaSearchController *controller);
    void searchDidFinishSuccessfully(StovaSearchController *controller);
    void searchDidFailWithError(const QString &error, StovaSearchController *controller);

private:
    bool mHitsWereCut = false;
    // One tool run of a search; whole: every hit is given, none or many.
    void runTool(int type, const QVariantMap &object, bool whole);

    QVariantMap mUserDetails;
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
    QString mDeviceId;
    bool mSearchInTrash = false;
    bool isFolderVersionRestore = false;
    qint64 folderVersion = 0;
    bool mRunning = false;
    bool mSearchWasCancelled = false;
    // Numbers the runs, so that the answer of a cancelled one is dropped.
    int mRun = 0;
    QString mTempSearchFolder;
    RSyncSearchController *mOlderAccountSearch = nullptr;
    // The storage tool's run of the page asked for.
    std::shared_ptr<KVDeviceCommand::Canceller> mToolRun;
    DaemonRoad mLocalRoad;
    QString mLocalDrive;
    QVariantMap mLocalRequest;
    bool mContextualMenuSearch = false;
    bool mIsGlobalSearch = false;
    // Sends one request of a drive's backup and waits for its answer.
    void startLocalRequest(const QString &drive, const QVariantMap &request);
};

} // namespace kavora::app
