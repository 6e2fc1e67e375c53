#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The daily refresh of an account's details before a scheduled operation
// starts: at most once a day per account (never in the daemon's first five
// minutes) the account web service's "user-details" script is asked, over
// TLS that verifies the service's certificate, and its answer updates the
// account status, the quota, the deduplication setting, root's record of
// the account's encryption type and the server fields of the account's
// scheduled jobs and login details. A reply that
// cannot be read, or a refused login, changes nothing but the stored status.
// A changed remote-management address is copied into the account's login
// details and information and handed to the daemon, whose dashboard
// channels move to it; a changed deduplication setting is stored and
// handed to the daemon, whose handling of the account follows it.
//
// The service's address and an extra certificate authority come from the
// daemon's own settings ("AccountServiceURL", "TrustedCertificateFile"),
// which only root can change.
class KavoraAccountDetailsRefresh
{
public:
    // dedupChanged receives {"Profile", "UserName", "Deduplication",
    // "DeviceId"} when the refresh changed the deduplication setting.
    using DedupHandler = std::function<void(const QVariantMap &details)>;
    // dashboardMoved receives the profile's last-login details as the
    // refresh rewrote them with a changed dashboard address, and the
    // profile.
    using DashboardMovedHandler = std::function<void(const QVariantMap &login, const QString &profile)>;
    explicit KavoraAccountDetailsRefresh(const QDateTime &daemonStart = QDateTime::currentDateTime(),
                                         DedupHandler dedupChanged = {}, DashboardMovedHandler dashboardMoved = {});

    // Whether a refresh that ran succeeded; true when none was due.
    bool makeScriptCallPerDay(const QString &user, const QString &profile, const QDateTime &now);
    bool callUserScriptAndUpdateUserDetails(const QString &user, const QString &profile);

    // The attributes of the first element of the reply that has any;
    // nothing when the reply is no XML or has none.
    static std::optional<QVariantMap> detailsFromReply(const QByteArray &reply);
    // Stores what the details say; false for a refused login.
    bool updateUserDetails(const QString &user, const QString &profile, QVariantMap details);

private:
    std::optional<QByteArray> post(const QString &user, const QString &password, QString *error) const;
    bool isAccountLoggedInSuccessfully(const QString &user, const QVariantMap &details) const;
    void updateQuotaPostScriptCall(const QString &user, const QVariantMap &details) const;
    void writeDeduplicationFlowValueIfItIsEnabledInLogin(const QString &user, const QString &profile,
                                                         const QVariantMap &details) const;
    void sendDedupMessageToDaemonNew(const QString &user, const QString &profile, bool enabled) const;
    void writeChangedRemoteManageIPToLoginPlistForUser(const QString &user, const QString &profile,
                                                       const QVariantMap &details) const;
    void updateServerFields(const QString &user, const QString &profile, const QVariantMap &details) const;
    static void storeStatus(const QString &user, const char *key, const QString &value);
    static void trace(const QString &text);

    QDateTime mDaemonStart;
    DedupHandler mDedupChanged;
    DashboardMovedHandler mDashboardMoved;
    QMutex mLock;
    QHash<QString, QDateTime> mScriptCalledUserDictPerday;
};
