#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class KVLDBDetailsUpdate;

// Builds an account's listing database afresh from a listing its server
// makes, for an account of the older server type: the account's web host is
// asked to write the listing into two files of the account
// ("filelist.ldb", then "filelist_final.ldb"), the final file is fetched
// with the rsync-style client once the host says it is there, it is read
// into a new listing database, and that database takes the place of the
// account's after the backup marks of the old one have been carried over.
// The listing files are removed from the server before and after, and their
// own rows from the listing by a journal. A storage-tool account gets a
// listing database without rows.
//
// The account comes from its local-database details list (root's own):
// "User Name", "Password", "WebDAVServer" (the web host, name or address
// with an optional port) and "Server IP" (the rsync server). Values that do
// not have their form refuse the listing before anything is sent. The
// password travels in request bodies only, never in an address or a trace.
//
// A listing that ends early, or whose final file never comes, leaves the
// account's listing database as it was.
class KVServerListing
{
public:
    struct Account
    {
        QString user;
        QString moduleUser;
        QString password;
        QString webHost;
        QString serverIP;
    };
    // Leaves the server's "filelist_final.ldb" in the folder; false with
    // the reason when the client could not fetch it.
    using Fetch = std::function<bool(const Account &, const QString &folder, QString *error)>;
    using ShouldStop = std::function<bool()>;

    struct Waits
    {
        int startRoundSecs = 300;
        int finalAskSecs = 300;
        int fetchRetrySecs = 180;
        int requestRetrySecs = 180;
        // Every wait the same length (tests).
        static Waits allOf(int seconds) { return {seconds, seconds, seconds, seconds}; }
    };

    static constexpr int kStartRounds = 3;
    static constexpr int kFinalAsks = 25;
    static constexpr int kFetchRuns = 4;
    static constexpr int kRequestRetries = 6;

    KVServerListing(Fetch fetch, ShouldStop shouldStop, Waits waits);

    // The whole listing of the update's account; true when its listing
    // database was replaced. The listing's marks in the details list ("Is
    // listing done for recalculate", "Login Date") go into the update's one
    // write.
    bool performListingUsingCGIScript(KVLDBDetailsUpdate &details);

    // "https://<host>/cgi-bin/<script>" of an account's web host; nothing
    // when the host is no host name or address with an optional port.
    static std::optional<QString> scriptURL(const QString &host, const QString &script);

    // The older service's two public web hosts do not run its scripts: a
    // listing asks its WebDAV host, and the start check its application
    // host, instead. Any other web host is asked itself.
    enum class HostRole { WebDAV, Application };
    static QString serviceHost(const QString &webHost, HostRole role);

private:
    bool accountFromDetails(const KVLDBDetailsUpdate &details, Account *account) const;
    void deleteListingFilesFromServer(const Account &account) const;
    // False when the host called the account invalid or never answered.
    bool sendListingRequest(const Account &account);
    bool checkForListingInitiation(const Account &account) const;
    bool isPresent(const QString &host, const Account &account, int number) const;
    bool performListingUsingRSync(const Account &account, const QString &workFolder, KVLDBDetailsUpdate &details);
    bool parseAndCreateLDBFile(const QString &listingFile, const QString &newDatabase);
    bool mergeFinalLDBtoLocalLDB(KVLDBDetailsUpdate &details, const QString &newDatabase, const QString &workFolder);
    bool StovaBasedLDBUpdate(KVLDBDetailsUpdate &details, const QString &workFolder);
    // Sleeps, waking to end early when the daemon stops; false then.
    bool pause(int seconds) const;

    Fetch mFetch;
    ShouldStop mShouldStop;
    Waits mWaits;
    bool mIsInvalidAccount = false;
};
