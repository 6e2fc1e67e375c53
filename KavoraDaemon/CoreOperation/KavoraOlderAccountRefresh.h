#pragma once
#include <QString>
#include <QVariantMap>

// The refresh of an older-type account's server data from the account web
// service ("user-details"): the account status (active, cancelled, expired,
// under maintenance), its type and its storage and quota servers, which go
// into the account's login details ("serverName", "quotaServername",
// "UserAtServer") and its jobs of the schedule archive, and the status into
// its user-info file when it has one.
//
// The service's address and the authority its certificate is checked
// against come from the daemon preferences "AccountServiceURL" and
// "TrustedCertificateFile" (the application's settings of the same names),
// else the maker's service and the system's authorities. The password goes
// in the request body only, never into a trace.
class KavoraOlderAccountRefresh
{
public:
    // The request and its bookkeeping; true when the account is usable and
    // its servers were taken over.
    static bool getTravineDetailsForUser(const QString &user, const QString &profile);
    // At most once a day per account user: a refresh that is due runs;
    // false only when one ran and failed.
    static bool makeScriptCallPerDay(const QString &user, const QString &profile);
    // A refresh after a failed login attempt, unless one ran in the last
    // minute.
    static void refreshAfterFailedLogin(const QString &user, const QString &profile);
    static void updateUserInfoWthAccountStatus(const QString &user, const QString &status);

    // What a reply's first item means for the login details (tests):
    // the entries to set, or the trace line of a refusal in refusal.
    static QVariantMap loginDetailsFromReply(const QVariantMap &item, const QString &moduleUser, bool tunnel,
                                             QString *refusal);

    // Gives the account's jobs of the schedule archive the module address and
    // servers of the details; false when the archive could not be written.
    static bool updateSchedulesWithServers(const QString &user, const QVariantMap &details);

private:
    // Runs the request unless the last one for the user is at most seconds
    // old (then true); the trace line names the user.
    static bool refreshIfOlderThan(const QString &user, const QString &profile, qint64 seconds, const QString &traceLine);
};
