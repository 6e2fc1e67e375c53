#pragma once
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "CommonSources/StovaLib/KavoraProcessLibController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/CoreOperation/KavoraUniversalErrorParserProtocol.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class KavoraProcessLib;
class KavoraSearchControllerDelegateProtocol;
class KavoraUniversalErrorParserController;
class KavoraUserData;

// Expands one folder (or one group of files) of a restore set into result
// records for its delegate, the restore list creator, one search at a time:
//   - online restores: the storage tool (or, for the older account type, the
//     rsync-style client) runs in its search mode with an argument file, as
//     the profile's Linux user; its output is parsed while it runs. A search
//     of a deduplicated account that meets a retry error before any result
//     runs once more with the retry arguments;
//   - local restores: the destination's local backup database
//     (KavoraLocalRestoreDatabase) is asked for named files, a folder, a
//     folder version or a search key below a root.
//
// Set-up order: constructor, setDelegate, setIsStova, setExecutorPath,
// setMKVSupportFileManger, setProxyDetails, setSearchKey, [setIsFolderVersion
// Restore, setFolderVersion], setMIsLocalSearch, setOpType; before each
// search setPathRoot, [setParentFolderPath], setSearchKey, [setOpType].
//
// Threads: the tool runner lives on the main thread (the application's
// thread, which runs an event loop): start online searches there; its
// reports and the delegate's callbacks come there. Local searches answer on a
// thread of their own. cancelSearch may come from any thread. Destroy the
// controller on the main thread, or let it go through deleteOnMainThread.
class KavoraRestoreSearchController : public KavoraProcessLibController, public KavoraUniversalErrorParserProtocol
{
public:
    // The size of an rsync-style listing line without its digit grouping.
    static QString listedSize(const QString &printed);
    // Local search kinds (opType).
    enum LocalSearchType { FolderSearch = 1, FileGroupSearch = 2 };

    explicit KavoraRestoreSearchController(std::shared_ptr<KavoraUserData> user);
    ~KavoraRestoreSearchController() override;
    KavoraRestoreSearchController(const KavoraRestoreSearchController &) = delete;
    KavoraRestoreSearchController &operator=(const KavoraRestoreSearchController &) = delete;

    // Deletes the controller on the main thread (at once when called there).
    static void deleteOnMainThread(KavoraRestoreSearchController *search);

    // ---- searches
    void startSearchWithProcessLib();
    // {folder path: [names of the wanted files in it]}
    void startSearchForFiles(const QVariantMap &fileRequest);
    void startLocalSearch();
    void cancelSearch();
    // The destination's database object is not needed any more.
    void closeFileSearchDBQuery();

    // The argument list of the online search, tool path first.
    QStringList searchArguments() const;
    // The work files of the online search in the profile's user folder.
    QString searchWorkFolder() const;
    // The local backup database of the destination.
    QString localDatabasePath() const;
    // Runner read interval (tests), in milliseconds.
    void setProcessTimingMsecs(int readInterval);
    // Bytes of the listing read at a time (tests; kListingReadBytes).
    void setListingReadBytes(qint64 bytes);

    // ---- state
    qint64 FileCount() const { return mFileCount; }
    QString rootPath() const { return mRootPath; }
    QString parentFolder() const { return mParentFolder; }
    QString searchKey() const { return mSearchkey; }
    QString searchFolderPath() const { return mSearchFolderPath; }
    bool isRunning() const { return mIsRunning; }
    int opType() const { return mOpType; }
    qint64 folderVersion() const { return mFolderVersion; }
    bool isFolderVersionRestore() const { return mIsFolderVersionRestore; }
    bool shouldRetrySearch() const { return mShouldRetrySearch; }
    bool shouldUseNewArguments() const { return mShouldUseNewArguments; }
    bool isOutputReceived() const { return mIsOutputReceived; }
    bool isSearchFailedWithError() const { return mIsSearchFailedWithError; }
    bool searchWasCancelled() const { return mSearchWasCancelled; }
    KavoraUniversalErrorParserController &errorParser() { return *mErrorParser; }

    // ---- settings
    void setDelegate(KavoraSearchControllerDelegateProtocol *delegate) { mDelegateObj = delegate; }
    void setIsStova(bool isStova) { mIsStova = isStova; }
    void setExecutorPath(const QString &path) { mKVSExecutorPath = path; }
    void setMKVSupportFileManger(const KVSupportFileManager &manager) { mKVSupportFileManger = manager; }
    // The storage tool's proxy option ("--proxy=" or empty: none in use).
    void setProxyDetails(const QString &proxyArgument) { mProxyArgument = proxyArgument; }
    void setPathRoot(const QString &path) { mRootPath = path; }
    void setSearchKey(const QString &key)
    {
        mSearchkey = key;
        mSearchPattern = KVStringExtensions::searchExpression(key);
    }
    void setParentFolderPath(const QString &path) { mParentFolder = path; }
    void setSearchFolderPath(const QString &path) { mSearchFolderPath = path; }
    void setRunningState(bool running) { mIsRunning = running; }
    void setOpType(int type) { mOpType = type; }
    void setMIsLocalSearch(bool local) { mIsLocalSearch = local; }
    // The older type's listing: folders are records too ("FileType" "D",
    // their path with a trailing "/"), for a page that finds folders by
    // name. A restore's own search takes files only.
    void setReportsFolders(bool value) { mReportsFolders = value; }
    void setIsFolderVersionRestore(bool value) { mIsFolderVersionRestore = value; }
    void setFolderVersion(qint64 version) { mFolderVersion = version; }
    void setShouldRetrySearch(bool value) { mShouldRetrySearch = value; }
    void setShouldUseNewArguments(bool value) { mShouldUseNewArguments = value; }
    void setIsOutputReceived(bool value) { mIsOutputReceived = value; }

    // ---- output parsing (also for tests)
    // Storage-tool lines: one batch of records to the delegate.
    void parseSearchOutput(const QStringList &lines);
    // rsync-style lines: one batch of records to the delegate.
    void searchFileInOutput(const QStringList &lines);
    // Whether a text holds one of the texts that end a search.
    static bool containsFatalSearchText(const QString &text);
    // Result lines handed to the delegate at a time: two lists' worth. The
    // list creator splits what it is handed into two lists that close at 999
    // paths and writes the rest of each as a short list, so a piece that is
    // not a multiple of 1,998 paths would cost extra runs of the tool. A
    // piece is held three times over while it is parsed (lines, decoded
    // names, records), so it is kept to one pair of lists.
    static constexpr qsizetype kLinesPerHandOver = 1998;
    // The longest line a listing holds: a path of 4,096 bytes, each of its
    // characters escaped as an entity of up to six, with the line's other
    // fields, stays under 25 Ki characters.
    static constexpr qsizetype kMaxListingLineChars = 64 * 1024;
    // Bytes of the tool's listing read at a time (about a thousand lines):
    // the listing is parsed and handed on as it is read, so the daemon holds
    // a bounded part of it however many files the folder has. The text of
    // a read is held a few times over (bytes, decoded text, its lines).
    static constexpr qint64 kListingReadBytes = 256 * 1024;

    // ---- the runner's reports (main thread)
    void updateProgress(const QString &output, KavoraProcessLib *engine) override;
    void getError(const QString &error, KavoraProcessLib *engine) override;
    void processFinishedOfEngine(KavoraProcessLib *engine) override;
    // ---- the local database's answer, handed to the delegate as next reads
    // it a piece at a time (false at its end, or with *error when the read
    // failed); letGo lets the answer go before the delegate hears how the
    // search ended.
    void queryFinishedWithOutput(const std::function<bool(QVariantList *piece, QString *error)> &next,
                                 const std::function<void()> &letGo);

private:
    bool isDedupAccount() const;
    int detailedType() const;
    QString remoteArgument() const;
    QStringList storageSearchArguments() const;
    QStringList rsyncSearchArguments() const;
    // Runs the argument list through the runner; false (failure reported)
    // when the search may not run.
    bool launchSearch(const QStringList &arguments);
    bool meetsRetryRule(const QString &lowerText);
    void scheduleRetry(const QString &traceFormat, const QString &lowerText);
    void failSearch(const QString &text);
    void stopRunner(bool cancelled);
    void runLocalQuery(const QVariantMap &request);
    bool matchesSearchKey(const QString &path) const;
    void onRunnerThread(std::function<void()> work) const;
    // The lines read and not yet handed on, to the parser of the tool in use.
    void handOverPendingLines();
    void trace(const QString &text) const;
    void removeOwnSecretFiles();

    KavoraProcessLib *mCommandExeOfProccessLib = nullptr;
    // Set while this search's secret files may be on disk.
    std::atomic<bool> mHoldsSecretFiles{false};
    QString mProxyArgument;
    QString mKVSExecutorPath;
    std::atomic<KavoraSearchControllerDelegateProtocol *> mDelegateObj{nullptr};
    std::atomic<bool> mIsRunning{false};
    std::atomic<bool> mSearchWasCancelled{false};
    QString mRootPath = QStringLiteral("/");
    QString mSearchkey;
    // The key as a pattern, built once for all the listing's lines.
    std::optional<ShellPattern> mSearchPattern;
    QString mSearchFolderPath;
    bool mIsStova = true;
    QString mParentFolder;
    bool mIsFolderVersionRestore = false;
    qint64 mFolderVersion = 0;
    int mOpType = 0;
    bool mIsLocalSearch = false;
    bool mReportsFolders = false;
    std::shared_ptr<KavoraUserData> mUser;
    KVSupportFileManager mKVSupportFileManger;
    std::atomic<qint64> mFileCount{0};
    std::atomic<bool> mIsSearchFailedWithError{false};
    bool mShouldRetrySearch = false;
    bool mShouldUseNewArguments = false;
    bool mIsOutputReceived = false;
    // Records and connection or account errors of the current tool run.
    qint64 mRecordsThisRun = 0;
    // Result lines read since the last piece was handed on (fewer than a piece).
    QStringList mPendingLines;
    // Whether this search has left out a line too long to be a listing's.
    bool mDroppedLongLine = false;
    QString mUnclassifiedError;
    std::unique_ptr<KavoraUniversalErrorParserController> mErrorParser;
    QMutex mRunningLock;
};
