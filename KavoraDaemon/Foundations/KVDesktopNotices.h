#pragma once
#include <QString>
#include <QVariantMap>

// The daemon's desktop notices: the details dictionary every notice starts
// from, and their delivery to a profile's user. A notice shows on the
// user's own session bus (DesktopNotice), sent with the user's rights; the
// title names the product and the kind of operation, the body is the
// notice's error text or its file counts.
class KVDesktopNotices
{
public:
    KVDesktopNotices() = delete;

    // {"Username", "UsedQuota", "TotalQuota", "PercentageQuota" and, for a
    // known plan, "AccountType"} from the account's quota record and plan.
    static QVariantMap constructDetailsforDesktopNotificationWindowForUser(const QString &account);
    // 1 when the plan file reads "Business" or the account-type file
    // "true"; 2 when the plan reads "Personal"; 3 otherwise.
    static int isBusinessUser(const QString &account);
    // The notices the profile's user wants for the account (the settings
    // file in the user's home); empty when there is none or it cannot be
    // read.
    static QVariantMap notificationSettings(const QString &profile, const QString &account);

    static QString title(const QVariantMap &details);
    static QString body(const QVariantMap &details);
    // Shows the notice to the profile's user on a thread of its own; the
    // outcome goes to the daemon trace.
    static void send(const QString &profile, const QVariantMap &details);
};
