#pragma once
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Transfer/User.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <optional>

// What the listing tells the sync cycle.
class SynListingDelegate
{
public:
    virtual ~SynListingDelegate() = default;
    // One listed item with its operation code: "4" present (download), "2"
    // deleted, "3" renamed from its "fnameOld".
    virtual void validateFiles(const QVariantMap &item, const QString &operation) = 0;
    // The same item of a reference-id listing: the listed copy's id is
    // taken where this computer holds that copy; nothing is fetched.
    virtual void updateRefID(const QVariantMap &item, const QString &operation)
    {
        Q_UNUSED(item);
        Q_UNUSED(operation);
    }
    virtual void listingDidFailWithError(const QString &message) { Q_UNUSED(message); }
    virtual void PerformLoginAgainDueToAccountMaintanence() {}
    // The count line says the listing found changes; listingCompleted
    // follows once it has been read.
    virtual void listingGotEventsOccurred() {}
    virtual void listingCompleted() {}
    // Whether the listing under way is the periodic one of a push
    // subscriber; a periodic listing that finds changes clears that mark.
    virtual bool isTenMinutesListingCalled() { return false; }
    virtual void resetTenminutesListing() {}
};

// Lists every change of the account after a file-index row: one blocking run
// of the storage tool whose output file is read line by line; each item goes
// to the delegate as a dictionary of the keys "mod_time", "size", "file_ver",
// "in_trash", "index", "fname", "fnameOld", "ref_id", "rc_id", "chksum" (built
// in that order and cut at the first key the line did not carry). Folders
// that are present go to foldersFromServer, deleted folders (in the trash)
// to deletedFoldersFromServer instead of the delegate.
class SynListingController
{
public:
    enum class Outcome { Done, NoData, Failed, Cancelled };

    SynListingController() = default;

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    void setDelegate(SynListingDelegate *delegate) { mDelegate = delegate; }
    // The reference-id mode: each item goes to the delegate's updateRefID
    // instead of validateFiles.
    void setforRefIDUpdate(bool forRefIDUpdate) { mForRefIDUpdate = forRefIDUpdate; }
    bool forRefIDUpdate() const { return mForRefIDUpdate; }
    kavora::sync::User &userInfo() { return mUser; }
    // The listing folder (its parent holds the cancel file name) and the
    // output and error files of the run.
    void setFiles(const QString &listingFolder, const QString &outputFile, const QString &errorFile);
    // The dictionary file whose "IP" names the server by address, and the
    // marker that asks for one listing by address.
    void setAddressFiles(const QString &detailsFile, const QString &byIpMarker);

    // Runs one listing from index n and returns when it has been read.
    Outcome startListingWithIndexNumber(quint64 n);

    // The tool's run of a listing from index n, made ready on the owner's
    // thread to run on another one before the listing is read: its output
    // goes to a file of its own, beside the listing's.
    struct RunAhead
    {
        quint64 index = 0;
        QString executable;
        QStringList arguments;
        QString outputFile;
    };
    // None while the listing has to go by the server's address (after a
    // failed name look-up, or when the marker asks): that one runs when due.
    std::optional<RunAhead> prepareRunAhead(quint64 n) const;
    // The listing from index n read from the output of a run made ahead,
    // as startListingWithIndexNumber reads its own run's.
    Outcome listingFromRunAhead(quint64 n, const RunAhead &run, const SyncToolInvocation::Result &result);
    // Ends the listing under way, and refuses every later one until the
    // owner's next pass clears it.
    void cancel() { mListingCancel = true; }
    void clearCancel() { mListingCancel = false; }
    bool isCanceled() const { return mListingCancel; }

    quint64 latestIndex() const { return mLatestIndex; }
    int fileChangeCount() const { return mFileChangeCount; }
    QVariantList deletedFoldersFromServer() const { return mDeletedFolders; }
    QVariantList foldersFromServer() const { return mFolders; }
    bool IsRetryListingCalledForNoData() const { return mRetryForNoData; }
    // The server said it could not answer ("failed to retrieve the
    // information"): no data, but not because nothing changed.
    bool serverCouldNotAnswer() const { return mCouldNotAnswer; }
    bool isDNSError() const { return mIsDNSError; }
    // The last run's output file was larger than one piece: its count line
    // was read from its last piece, before the items.
    bool isDataMorethan30KB() const { return mIsDataMorethan30KB; }
    // The last piece of a large output file (where the tool's count line
    // stands), read before the file is read from its start.
    void readItemFoundOutput(const QString &lastPiece);
    // The count line among the lines (the first that starts with
    // "<item files_found="): its last value above 0 says the listing found
    // changes, else the listing is tried again for no data. Fewer than two
    // lines say nothing.
    void ListingGotEvents(const QStringList &lines);
    QString lastError() const { return mLastError; }
    // Tells the delegate listingCompleted once when the listing found changes.
    void listingCompleted();

    // The item dictionary of one output line; empty when it is no item.
    static QVariantMap itemForLine(const QString &line);
    // The quoted values of a count line (<item files_found="..."), else none.
    static QList<qint64> countValues(const QString &line);
    // Whether a listed name is the account's session-log folder or in it.
    static bool isLogsFolderItem(const QString &name);

private:
    QStringList arguments(quint64 n);
    QStringList toolArguments(const kavora::sync::User &user, quint64 n, const QString &output, const QString &error) const;
    // A new listing from index n: what the last one found is forgotten.
    void startOver(quint64 n);
    Outcome readRun(const SyncToolInvocation::Result &run, const QString &outputFile);
    void processLine(const QString &line);
    void classifyError(const QString &error);
    void noteCounts(const QList<qint64> &counts, const QString &line);

    QString mExecutorPath;
    SynListingDelegate *mDelegate = nullptr;
    kavora::sync::User mUser;
    QString mListingFolder;
    QString mOutputFile;
    QString mErrorFile;
    QString mDetailsFile;
    QString mByIpMarker;

    std::atomic<bool> mListingCancel{false};
    quint64 mLatestIndex = 0;
    int mFileChangeCount = 0;
    QVariantList mDeletedFolders;
    QVariantList mFolders;
    bool mRetryForNoData = false;
    bool mCouldNotAnswer = false;
    bool mIsDNSError = false;
    bool mMaintenance = false;
    bool mIsDataMorethan30KB = false;
    bool mForRefIDUpdate = false;
    // The count line reported changes; listingCompleted reports it once.
    bool mListingGotEventsOccurred = false;
    QString mLastError;
};
