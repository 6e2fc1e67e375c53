#pragma once
#include "KavoraDaemon/RemoteSession/DashboardExchanges.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "KavoraDaemon/RemoteChannels/DashboardTokenClock.h"
#include "KavoraDaemon/RemoteSession/RemoteSessionSettings.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTimer;
struct DashboardReply;

// The channel of an administrator ("parent") account in the polling flow:
// one per parent whose sub-accounts (or the parent itself) are signed in
// on this computer. It keeps a token of its own, registers every
// sub-account profile with the administrator's console (at start, on a
// timer, and at once when an operation of one of them reports), and
// long-polls the parent's group for the settings and locks the
// administrator sends (AdminPropagation). Like the hubs it lives on the
// remote-management thread with timers and asynchronous exchanges, and has
// no thread of its own.
//
// Which sub-accounts and profiles it serves is the daemon's registry, made
// from each profile's own sign-in; nothing the dashboard sends names them.
class AdminConsoleChannel : public QObject, public std::enable_shared_from_this<AdminConsoleChannel>
{
    Q_OBJECT
public:
    struct Params
    {
        QString parentAccountName;
        // The administrator's dashboard host.
        QString serverIP;
        // The signed-in account whose credentials renew the token (the
        // parent itself, or a sub-account with the parent named).
        QString loginUser;
        QString scrambledPassword;
        QString token;
    };
    // The channel on the remote-management thread, started; released there.
    static std::shared_ptr<AdminConsoleChannel> create(const Params &params);
    // Sub-account -> its profiles, of a parent (the daemon sets it at start).
    using Registry = std::function<QHash<QString, QStringList>(const QString &parent)>;
    static void setRegistry(Registry registry);

    // The administrator's data for one sub-account profile, pulled from the
    // parent's group and applied (with skip set: ids and locks only).
    // Any thread.
    void pullAdminPropagationData(const QString &user, const QString &profile, bool skip);
    // The same data once, for every sub-account profile the channel
    // serves (after the network or a wake). Any thread.
    void pullAdminPropagationDataForAllSubAccounts();
    // Registers one sub-account profile at once, as a report of last
    // activity. Any thread.
    void registerLastActivity(const QString &user, const QString &profile);

    void setStopOperation(bool stop);
    bool stopOperation() const { return mStopOperation; }
    QString parentAccountName() const { return mParams.parentAccountName; }
    QString serverIP() const { return mParams.serverIP; }
    QString serverTime() const;

private:
    explicit AdminConsoleChannel(const Params &params);
    void start();
    void stopNow();
    void tempServerTime();
    void resetServerTime();
    void registerAdminUser();
    // The alerts of settings each sub-account profile that has run nothing
    // since installation leaves off.
    void sendAlertStatusOnOverInstallation();
    void registerAdminForUser(const QString &user, const QString &profile, bool isLastActivity);
    void logOperationStatus(const QVariantMap &info);
    void startPolling();
    // One pull of the parent's complete data; apply gets its content.
    void pullServerData(const QString &what, std::function<void(const QString &content)> apply);
    void pollAnswered(const DashboardReply &reply);
    // One exchange with the administrator's dashboard; done gets the reply
    // on this thread.
    void exchange(const QString &operation, const QString &body, const QString &what,
                  std::function<void(const DashboardReply &)> done = {}, int timeoutMs = DashboardNetwork::kExchangeTimeoutMs);
    QHash<QString, QStringList> subAccounts() const;
    void trace(const QString &line) const;

    const Params mParams;
    RemoteSessionSettings mSettings;
    std::atomic_bool mStopOperation{false};
    mutable QMutex mLock;
    QString mMachineName;
    DashboardTokenClock mClockTime;
    qint64 mSequence = 0;
    int mAuthenticationFailures = 0;
    bool mRefreshing = false;
    QTimer *mClock = nullptr;
    QTimer *mRegister = nullptr;
    QTimer *mPoll = nullptr;
    DashboardExchanges mExchanges;
};
