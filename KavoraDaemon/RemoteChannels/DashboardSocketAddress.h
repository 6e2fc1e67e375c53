#pragma once
#include <QString>
#include <QUrl>

// Where the dashboard's WebSocket connections go. Names in the path are in
// their path form: standard Base64 of the UTF-8 text, each "/" replaced by a
// token of twelve upper-case hexadecimal characters that the dashboard
// shares, as it shares the "client" header value that names this program.
// Both are settings ("DashboardSlashToken", "DashboardClientId" of the
// daemon's preferences); a value of the wrong form keeps the default.
class DashboardSocketAddress
{
public:
    DashboardSocketAddress() = delete;

    static constexpr const char *kDefaultSlashToken = "5F2A9C3E7B10";
    static constexpr const char *kDefaultClientId = "6b1f0c9e2d47";

    // Set before any dashboard work starts.
    static void setSharedValues(const QString &slashToken, const QString &clientId);
    static QString slashToken();
    static QString clientId();

    static QString pathForm(const QString &text);
    // The account's path levels (user and parent lower-cased): the user's
    // form without a parent, the parent's when it is the user, else the
    // parent's then the user's.
    static QString accountSegment(const QString &user, const QString &parent);
    // The account name the dashboard files the computer under.
    static QString accountName(const QString &user, const QString &parent);
    // The live channel of one computer and profile.
    static QUrl channelUrl(const QString &host, const QString &port, const QString &user, const QString &parent,
                           const QString &macId, const QString &profile);
    // The dashboard store of the account.
    static QUrl storeUrl(const QString &host, const QString &port, const QString &user, const QString &parent);
};
