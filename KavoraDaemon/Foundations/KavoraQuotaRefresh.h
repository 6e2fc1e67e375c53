#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

// The account questions an older-type account asks of the maker's web
// services before a scheduled backup: whether the account has expired or
// been cancelled, and fresh quota figures for its quota record.
//
// The account status and the linked-account page are asked of the main web
// server (KVDaemonWebService); the used-space recalculation of the
// account's quota server ("quotaServername" of its login details, a host
// with an optional port, always over verified TLS). The password travels in
// the request body only, never in an address or a trace. Nothing is asked
// without a password, and nothing when the proxy check fails.
class KavoraQuotaRefresh
{
public:
    // The account user and the home folder of the profile whose login
    // details hold its password and quota server.
    KavoraQuotaRefresh(const QString &user, const QString &home);

    enum AccountStatus { Usable = 0, Expired = 1, Cancelled = 2 };
    // Usable also when the question could not be asked or answered.
    AccountStatus isAccountExpiredForUser() const;
    static AccountStatus accountStatusFromReply(const QByteArray &reply);

    // Recalculates when the record is missing or its total is 0 or less.
    void updateQuota() const;
    // Used space from the quota server, then the total from the linked
    // account.
    void recalculateQuota() const;
    // Asks for a new total when 10 MB or less are left.
    void checkForTotalQuota() const;

    // The linked account of the older service: its user name, password and
    // quota in bytes; an empty list when the stored details answer and the
    // quota still has room; nothing when the service refuses.
    std::optional<QStringList> getTravineUsernamePasswordFromKavoraUsername(const QString &user,
                                                                           const QString &password) const;
    // The reply of the linked-account page: [user, password, quota bytes]
    // for a "travine" reply of five parts (the last, the plan, is not kept:
    // nothing in the daemon reads it), else nothing.
    static std::optional<QStringList> linkedAccountFromReply(const QString &reply);
    // The two figures of a recalculation reply ("<first>:<second>" in its
    // first word), nothing for anything else.
    static std::optional<std::pair<QString, QString>> quotaFigures(const QString &reply);
    // https://<server><path> for a host name with an optional port; an
    // invalid address for anything else.
    static QUrl quotaServerURL(const QString &server, const QString &path);

private:
    std::optional<QByteArray> askMainServer(const QString &path, const QString &userField, const QString &passwordField,
                                            const QString &user, const QString &password) const;
    std::optional<QByteArray> askQuotaServer(const QString &password, QString *error) const;
    void storeTotal(double megabytes) const;

    QString mUser;
    QString mPassword;
    QString mQuotaServer;
    QString mHome;
};
