#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// What the account's answers make the cycle do, and the state that goes
// with it: a rest while the account is under maintenance or blocked, then
// a new request for the account's details (stored, they send every runner
// to the account's server, or start the process over when a listing asked
// for them); the end of sync for a cancelled account or a password changed
// on the web; the computer unlinked on the web; and whether the account's
// quota is full. On the cycle's thread; what the reactions change of the
// cycle goes through its Cycle.
class SyncAccountReactions
{
public:
    enum class Reaction {
        None,
        WaitForAccount,   // under maintenance or blocked: rest, then ask again
        AccountCancelled, // cancelled or expired
        PasswordChanged,
    };
    // The error text of a quick run or a request: only the account's end
    // and a changed password stop sync from there.
    static Reaction toErrorText(const QString &text);
    // The account error code a transfer run failed with.
    static Reaction toTransferError(int code);

    static constexpr int kComputerUnlinked = 507;
    static constexpr int kPasswordChanged = 509;

    class Cycle
    {
    public:
        virtual ~Cycle() = default;
        // Sync ends for the account: the monitor's tool tip (none: left as
        // it is), the desktop notice, and the messages of these types with
        // the text.
        virtual void disableSync(const QString &toolTip, const QString &notice, const QList<int> &types, const QString &text) = 0;
        virtual bool isSyncDisabled() const = 0;
        virtual void setMonitorToolTip(const QString &id) = 0;
        virtual void showDesktopPushNotification(const QString &id) = 0;
        virtual void sendToMonitor(const QString &payload, int type) = 0;
        // The account's server is this one from now on, for every runner.
        virtual void takeServer(const QString &server) = 0;
        // The quota's state changed (full or not any more).
        virtual void quotaFull(bool full) = 0;
        // Runs the work on the cycle's thread after the time.
        virtual void after(int ms, std::function<void()> work) = 0;
    };

    struct Setup
    {
        QString syncUser;
        QString syncDetailsFile;  // the account's sync details
        QString loginDetailsFile; // the login details the next start reads
        int maintenanceWaitMs = 120000;
        int restartWaitMs = 60000;
    };

    explicit SyncAccountReactions(Cycle &cycle) : mCycle(cycle) {}
    // Before the cycle starts.
    void setUp(Setup setup) { mSetup = std::move(setup); }
    // Asks the account web service for the storage details (blocking;
    // empty without an answer).
    void setDetailsRequester(std::function<QVariantMap()> requester) { mRequestDetails = std::move(requester); }
    // Asks the account web service for the account's server address
    // (blocking; the reply's attributes, empty without an answer).
    void setServerAddressRequester(std::function<QVariantMap()> requester) { mRequestAddress = std::move(requester); }
    // Ends the process so that it starts again.
    void setRestart(std::function<void()> restart) { mRestart = std::move(restart); }

    // A run's failure text: a changed password or the account's end stop sync.
    void reactToAccountError(const QString &text);
    // A transfer run ended failed with this account error code: the monitor's
    // tool tip names the account's state, and the run's reaction follows.
    void transferFailed(int errorCode);
    void passwordChangedFromWeb();
    void accountCancelledFromWeb();
    // Under maintenance or blocked: sync rests for the maintenance wait,
    // then asks for the account's details again.
    void HandleAccountUnderMaintainence();
    // A listing found the account under maintenance: the details are asked
    // for once the listing under way has ended, and the process starts over
    // once they are stored.
    void PerformLoginAgainDueToAccountMaintanence();
    void getLoginDetailForKavoraSyncUser();
    // A run lost its connection: the account's server address is asked
    // for; a server in the answer sends every runner there and is kept in
    // the sync and login details (and the login details' "serverName") for
    // the next start. No answer, or a refusal, keeps the server the runners
    // have.
    void askServerAddress();
    // The server of a server-address reply: its address when it has one of
    // two characters or more and it is a plain host address or name, else
    // its name when that is one; empty unless it says SUCCESS.
    static QString serverOfAddressReply(const QVariantMap &reply);
    // Stores fresh details and sends every runner to their server; the
    // process starts over instead when a listing asked for them.
    void didScriptControllerFinishedSuccessfully(const QVariantMap &result);
    // The account's web service says this computer is no longer linked: the
    // monitor hears it (sync goes on until the application unlinks).
    void reportComputerUnlinked();
    // A quota reading of the account (bytes; a total of 0 or less is no
    // reading): the cycle hears when the account became full or no longer is.
    void quotaRead(qint64 used, qint64 total);
    bool isQuotaFull() const { return mSyncQuotaFull; }

    // The details are being asked for again: no pass transfers meanwhile.
    bool isWaiting() const { return mWaiting; }
    // Begins a wait; false, with nothing changed, while one goes already.
    // restartAfter: the process starts over once the details are in (also
    // when they come only at a later wait).
    bool beginWait(bool restartAfter);
    // The details are stored. True when the process is to start over (the
    // wait lasts until it does); else the wait is over.
    bool detailsIn();
    void endWait() { mWaiting = false; }

private:
    // The reply's server name and address, each empty unless it is a plain
    // host name or address (the address also of two characters or more).
    static QString nameOfReply(const QVariantMap &reply);
    static QString addressOfReply(const QVariantMap &reply);
    Cycle &mCycle;
    Setup mSetup;
    std::function<QVariantMap()> mRequestDetails;
    std::function<QVariantMap()> mRequestAddress;
    std::function<void()> mRestart;
    bool mWaiting = false;
    bool mRestartAfter = false;
    bool mSyncQuotaFull = false;
};
