#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class KVAccountToolRun;
class KVServerDatabaseController;

// One result line of the storage tool's deduplication search.
class DedupSearchData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override;
    // The record for the mirror: "FILE_PATH", "CHECKSUM", "VERSION",
    // "REPO_NUMBER", "REF_ID", "SOFT_LINK", "FULLPATH_SEEKID" of the
    // attributes the line carried.
    QVariantMap pageRecord() const;
    bool isComplete() const;
    QString description() const;

private:
    QVariantMap mFields; // attribute name -> value
};

// Lets a download's file writes and its cancel exclude each other: once
// cancel() has returned no write of the download runs any more, and a write
// that had begun before it is over. The download's end cannot overtake the
// cancel and leave its files behind after whoever cancelled has removed them.
class KVDownloadCancelGate
{
public:
    void cancel()
    {
        const std::lock_guard lock(mMutex);
        mCancelled = true;
    }
    // Runs write unless the download was cancelled; false when it was.
    bool write(const std::function<void()> &write)
    {
        const std::lock_guard lock(mMutex);
        if (mCancelled)
            return false;
        write();
        return true;
    }

private:
    std::mutex mMutex;
    bool mCancelled = false;
};

// Told when a download of an account mirror failed, so that it is tried
// again later.
class AccountDatabaseDownloadFailedProtocol
{
public:
    virtual ~AccountDatabaseDownloadFailedProtocol() = default;
    virtual void startAccountDBDownlaodInFailureForUser(const QString &userName, const QString &profileName) = 0;
};

// Downloads the file index of a deduplicated account into its account
// mirror, page by page: each run of the storage tool asks for at most 4000
// rows after the last row id reached, and the pages go on until the tool
// says no item is left ('item items_found="0"'). Only that answer completes
// the download: its marker file ("AccountDBTempTextFile") is removed then and
// never before, so a download cut off by an error, a refusal or a run that
// said nothing never counts as a complete mirror. The row id reached is kept
// in "AccountDBLastRowIDDetails" after every page; the next download goes on
// from it.
//
// main() runs the whole download on the calling thread (a thread of the
// daemon's server-database queue). The tool runs with the profile user's
// rights in a work folder of the profile's home (KVAccountToolRun), and the
// password and the private key reach it through files, never on its command
// line.
class KVServerDatabaseDownloader
{
public:
    static constexpr int kPageLimit = 4000;

    enum class Outcome { Complete, Failed, Refused, NotStarted, Cancelled };
    // The account mirror, or the repository mirror ("--dedup-search2", its
    // own marker, row-id file and run folder). A complete repository
    // download keeps its row id, so the next one fetches only newer rows; a
    // failed one is tried again by the next start rather than on a timer.
    enum class Mirror { Account, Repository };

    KVServerDatabaseDownloader(const QString &userName, const QString &profileName,
                               std::shared_ptr<KVServerDatabaseController> mirror, Mirror kind = Mirror::Account);
    ~KVServerDatabaseDownloader();

    void setDelegate(AccountDatabaseDownloadFailedProtocol *delegate) { mDelegate = delegate; }
    // The storage server's port of the profile ("443" when not set).
    void setPort(const QString &port) { mPort = port; }
    // The home folder of the profile, which holds the account's last-login details.
    void setProfileHome(const QString &home) { mProfileHome = home; }

    Outcome main();
    // Ends the download: a page the tool is still reading is not taken, and
    // once this returns the download writes none of its files.
    void cancel() { mGate.cancel(); }

    QString accountDBRowID() const { return mAccountDBRowID; }
    // The tool's arguments for the next page (the secrets go to files of the run).
    QStringList argumentsForAccountDedupSearch(KVAccountToolRun &run) const;
    // The records of a chunk of output lines (lines under 101 characters and
    // lines without a name or checksum are skipped).
    static QVariantList parseDedupSearchData(const QString &chunk);

    QString serverOperationFolderpath() const;

private:
    enum class PageEnd { Records, NoItemsLeft, Failed, Refused, Silent, Cancelled };

    PageEnd runPage(const QVariantMap &login);
    void writeRowId() const;
    void removeFilesPostCompletion(bool complete);
    void removeRunFolder() const;
    Outcome cancelled() const;
    void recordFailureTime(const char *key) const;
    void trace(const QString &text) const;
    bool isRepository() const { return mKind == Mirror::Repository; }
    const char *markerKey() const { return isRepository() ? "RepoDBTempTextFile" : "AccountDBTempTextFile"; }
    const char *rowIdKey() const { return isRepository() ? "RepoDBLastRowIDDetails" : "AccountDBLastRowIDDetails"; }

    QString mUserName;
    QString mProfileName;
    QString mProfileHome;
    QString mPort = QStringLiteral("443");
    QString mAccountDBRowID = QStringLiteral("0");
    Mirror mKind = Mirror::Account;
    std::shared_ptr<KVServerDatabaseController> mMirror;
    AccountDatabaseDownloadFailedProtocol *mDelegate = nullptr;
    KVDownloadCancelGate mGate;
    bool mIsArgumentsWritten = false;
};
